#pragma once
// What the library's own tests observe inside a Translator. Not for programs.

#include <cstddef>
#include <string_view>

#include <quorvel/translator.h>

namespace quorvel::detail {

struct TranslatorProbe {
    // The messages the loaded language `code` keeps made ready to format, and the patterns
    // it keeps parsed by ICU's MessageFormat; 0 when it is not loaded.
    static size_t MessagesKept(const Translator& tr, std::string_view code);
    static size_t PatternsKept(const Translator& tr, std::string_view code);
    // Whether the loaded language `code` serves its texts from a compiled file.
    static bool ServedCompiled(const Translator& tr, std::string_view code);
};

}  // namespace quorvel::detail
