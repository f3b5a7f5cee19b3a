/*
 * Turns a message text into a plan for formatting: a text whose top level holds only literal text
 * and plain "{name}" arguments is split into pieces that FormatPlain writes directly, while any
 * other pattern is left for ICU's MessageFormat. NumberFormats writes the numbers for those pieces
 * through ICU formatters for one locale, spread over a few lazily made slots that each have a
 * mutex, and skips ICU for small non-negative integers when the locale writes them as plain ASCII
 * digits.
 */
#include "internal/prepared_text.h"

#include <quorvel/messages/plural.h>

#include <unicode/fmtable.h>
#include <unicode/locid.h>
#include <unicode/messagepattern.h>
#include <unicode/numfmt.h>
#include <unicode/unistr.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <type_traits>
#include <utility>
#include <variant>

namespace quorvel::detail {

namespace {

// At most this many formatters are made per locale; further threads share them.
constexpr size_t kNumberSlots = 4;

icu::UnicodeString FromUtf8(std::string_view text) {
    return icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

// The value as ICU's MessageFormat takes a number; false for a string or a time.
bool AsNumber(const MessageValue& value, icu::Formattable& number, UErrorCode& status) {
    // int64 and double are taken directly; ICU's Formattable has no unsigned 64-bit form, so a
    // uint64 goes in as a decimal string, whose failure the caller reads from `status`.
    return std::visit(
        [&](const auto& v) {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, std::int64_t> || std::is_same_v<V, double>) {
                number = icu::Formattable(v);
                return true;
            } else if constexpr (std::is_same_v<V, std::uint64_t>) {
                std::string digits = std::to_string(v);  // beyond int64: a decimal number
                number = icu::Formattable(
                    icu::StringPiece(digits.data(), static_cast<int32_t>(digits.size())), status);
                return true;
            } else {
                return false;
            }
        },
        value.get());
}

// A linear search over the arguments; null lets FormatPlain hand the text to MessageFormat.
const MessageValue* Named(const MessageArgs& args, std::string_view name) {
    for (const MessageArg& arg : args.items()) {
        if (arg.name == name) {
            return &arg.value;  // the first of that name, as MessageFormat takes it
        }
    }
    return nullptr;
}

}  // namespace

// ---- NumberFormats ------------------------------------------------------------------

struct NumberFormats::Slot {
    std::mutex lock;
    std::unique_ptr<icu::NumberFormat> format;  // under lock; made at the first use
};

NumberFormats::NumberFormats(std::string_view locale)
    : bcp47(to_bcp47(locale)), slots(new Slot[kNumberSlots]) {}

NumberFormats::~NumberFormats() = default;

// Checked once per NumberFormats; any failure or any sample written differently (as by a locale
// with other digits) leaves the answer false, so every number goes through ICU.
bool NumberFormats::SmallIntegersPlain() const {
    std::call_once(plainChecked, [this] {
        UErrorCode status = U_ZERO_ERROR;
        const icu::Locale locale = icu::Locale::forLanguageTag(bcp47, status);
        std::unique_ptr<icu::NumberFormat> format(
            icu::NumberFormat::createInstance(locale, status));
        if (U_FAILURE(status) || format == nullptr) {
            return;
        }
        // Digits are positional: samples with every digit in each place stand for all.
        for (int64_t sample : {0, 1, 10, 100, 234, 567, 890, 999}) {
            icu::UnicodeString text;
            std::string written;
            format->format(sample, text, status);
            if (U_FAILURE(status) || text.toUTF8String(written) != std::to_string(sample)) {
                return;
            }
        }
        smallIntegersPlain = true;
    });
    return smallIntegersPlain;
}

// The shortcut stops below 1000 because a locale may write 1000 with a grouping separator.
bool NumberFormats::Append(const MessageValue& value, std::string& out) const {
    if (const auto* integer = std::get_if<std::int64_t>(&value.get());
        integer != nullptr && *integer >= 0 && *integer < 1000 && SmallIntegersPlain()) {
        out += std::to_string(*integer);
        return true;
    }
    UErrorCode status = U_ZERO_ERROR;
    icu::Formattable number;
    if (!AsNumber(value, number, status) || U_FAILURE(status)) {
        return false;
    }
    // A slot of this thread's own choosing, else the next free one, else wait for it.
    const size_t first = std::hash<std::thread::id>{}(std::this_thread::get_id()) % kNumberSlots;
    size_t chosen = first;
    std::unique_lock<std::mutex> hold(slots[first].lock, std::try_to_lock);
    for (size_t k = 1; k < kNumberSlots && !hold.owns_lock(); ++k) {
        chosen = (first + k) % kNumberSlots;
        hold = std::unique_lock<std::mutex>(slots[chosen].lock, std::try_to_lock);
    }
    if (!hold.owns_lock()) {
        chosen = first;
        hold = std::unique_lock<std::mutex>(slots[first].lock);
    }
    Slot& slot = slots[chosen];
    // Each slot's formatter is made at its first use under the slot's lock; on failure it is reset
    // so a later call tries again.
    if (slot.format == nullptr) {
        slot.format.reset(
            icu::NumberFormat::createInstance(icu::Locale::forLanguageTag(bcp47, status), status));
        if (U_FAILURE(status) || slot.format == nullptr) {
            slot.format.reset();
            return false;
        }
    }
    icu::UnicodeString text;
    slot.format->format(number, text, status);
    if (U_FAILURE(status)) {
        return false;
    }
    // toUTF8String appends, so the pieces already written stay in `out`.
    text.toUTF8String(out);
    return true;
}

// ---- PreparedText -------------------------------------------------------------------

PreparedText::PreparedText(std::string text) : original(std::move(text)) {
    // Only a brace or an apostrophe can make a pattern differ from its literal text; the plan is
    // "other" unless Split completes.
    if (original.find_first_of("{'") != std::string::npos) {
        plan = Plan::other;
        Split();
    }
}

// Walks the top-level parts from ICU's MessagePattern, part 0 being the message start, copying the
// text between them. Example: "Hi {name}!" gives a literal "Hi ", an argument "name" and a literal
// "!". Any complex argument or other part returns early with the plan left at "other".
void PreparedText::Split() {
    icu::UnicodeString pattern = FromUtf8(original);
    UErrorCode status = U_ZERO_ERROR;
    icu::MessagePattern parsed(status);
    parsed.parse(pattern, nullptr, status);
    if (U_FAILURE(status) || parsed.countParts() < 2) {
        return;  // MessageFormat reports it
    }
    std::string split;
    icu::UnicodeString literal;
    auto flush = [&] {
        if (!literal.isEmpty()) {
            std::string text;
            AddPiece(split, kLiteral, literal.toUTF8String(text));
            literal.remove();
        }
    };
    // The top-level message: text between its parts, quoting syntax skipped, and its
    // arguments.
    int32_t copied = parsed.getPart(0).getLimit();
    for (int32_t k = 1; k < parsed.countParts(); ++k) {
        const icu::MessagePattern::Part& part = parsed.getPart(k);
        // The text between the end of the previous part and the start of this one.
        literal.append(pattern, copied, part.getIndex() - copied);
        copied = part.getLimit();
        switch (part.getType()) {
            case UMSGPAT_PART_TYPE_MSG_LIMIT:
                flush();
                pieces = std::move(split);
                plan = Plan::plain;
                return;
            case UMSGPAT_PART_TYPE_SKIP_SYNTAX:  // a quoting apostrophe: not shown
            case UMSGPAT_PART_TYPE_INSERT_CHAR:  // for quoting the pattern again: none here
                break;
            case UMSGPAT_PART_TYPE_ARG_START: {
                // Only a bare argument such as "{name}"; "{n, number}" and others stay with
                // MessageFormat.
                if (part.getArgType() != UMSGPAT_ARG_TYPE_NONE) {
                    return;
                }
                flush();
                std::string name;
                // The part after ARG_START names the argument; its text is what Named later looks
                // up.
                AddPiece(split, kArgument,
                         parsed.getSubstring(parsed.getPart(k + 1)).toUTF8String(name));
                // Jumps to the argument's limit part, so copying resumes after the closing brace.
                k = parsed.getLimitPartIndex(k);
                copied = parsed.getPart(k).getLimit();
                break;
            }
            default:
                return;
        }
    }
}

// Each piece is its kind byte, its length as a 4-byte unsigned integer in host order, then its
// bytes. Example: "Hi " becomes the kind, 3, and "Hi ".
void PreparedText::AddPiece(std::string& to, char kind, std::string_view text) {
    const auto length = static_cast<uint32_t>(text.size());
    to += kind;
    to.append(reinterpret_cast<const char*>(&length), sizeof length);
    to += text;
}

// Reads the pieces back in order, copying each length with memcpy because it may sit at any
// offset. On false, `out` may hold part of the text; Format then replaces the whole result through
// MessageFormat.
bool PreparedText::FormatPlain(const MessageArgs& args, const NumberFormats& numbers,
                               std::string& out) const {
    if (plan != Plan::plain) {
        return false;
    }
    out.clear();
    out.reserve(pieces.size() + 16);
    for (size_t at = 0; at < pieces.size();) {
        const char kind = pieces[at];
        uint32_t length = 0;
        std::memcpy(&length, pieces.data() + at + 1, sizeof length);
        const std::string_view piece(pieces.data() + at + 1 + sizeof length, length);
        at += 1 + sizeof length + length;
        if (kind == kLiteral) {
            out += piece;
            continue;
        }
        const MessageValue* value = Named(args, piece);
        if (value == nullptr) {
            return false;  // MessageFormat writes "{name}" for it
        }
        // Strings go in as they are; other values go through numbers.Append, which declines a
        // time.
        if (const std::string* text = std::get_if<std::string>(&value->get())) {
            out += *text;
        } else if (!numbers.Append(*value, out)) {
            return false;
        }
    }
    return true;
}

}  // namespace quorvel::detail
