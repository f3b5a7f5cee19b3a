#pragma once
// The calls of named functions in a C or C++ source, with their string-literal arguments
// as the compiler reads them: what translation needs of a program's code. Comments and
// preprocessor lines are passed over; a literal may carry any encoding prefix (none, u8,
// u, U, L) and a user-defined suffix ("Hello"sv), be raw (R"x(...)x"), or be several
// literals in a row, which are joined; escapes are undone. Texts are given in UTF-8, and
// places as line and column (characters, from 1).

#include <cstddef>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace LANGTOOL_Quorvel {

struct SourcePlace {
    size_t line = 0;
    size_t column = 0;
};

// One argument of a call.
struct CallArgument {
    enum class Kind {
        Literal,      // string literals only: `strings` holds their joined text
        LiteralList,  // a braced list of such: {"A", "B"}, one string each
        Other,
    };
    Kind kind = Kind::Other;
    std::vector<std::string> strings;
    SourcePlace place;    // of its first token
    std::string problem;  // why a literal of it cannot be read (not UTF-8...), if so
};

// A call NAME(...), also as x.NAME(...), p->NAME(...) or A::NAME(...).
struct SourceCall {
    std::string name;
    SourcePlace place;  // of the name
    std::vector<CallArgument> arguments;
};

// Every call in `source` of a function whose name is in `names`, in the order of the
// source; calls inside the arguments of another are found too.
std::vector<SourceCall> FindCalls(std::string_view source, const std::set<std::string>& names);

}  // namespace LANGTOOL_Quorvel
