#pragma once
// What the library's own tests observe inside a Translator. Not for programs.

#include <cstddef>
#include <string_view>

#include <quorvel/translator.h>

namespace quorvel::detail {

struct TranslatorProbe {
    // The patterns the loaded language `code` keeps parsed; 0 when it is not loaded.
    static size_t PatternsKept(const Translator& tr, std::string_view code);
};

}  // namespace quorvel::detail
