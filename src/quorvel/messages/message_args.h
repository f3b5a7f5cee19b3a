#pragma once
// The arguments of a message pattern (see message_format.h), apart so that an interface
// taking them stays light to include: standard headers only, none of <memory>.
//
//   quorvel::MessageArgs args = {{"name", "Anna"}, {"count", 2}, {"when", now}};
//
// Thread-safety: plain values; a MessageArgs refers to arguments it does not own.

#include <chrono>
#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

namespace quorvel {

// One argument's value: an integer of any width, a floating-point number, a UTF-8 string
// or a time point. Implicit from each, so that {"count", 2} and {"name", "Anna"} read well.
class MessageValue {
  public:
    using Time = std::chrono::system_clock::time_point;
    using Variant = std::variant<std::int64_t, std::uint64_t, double, std::string, Time>;

    template <std::integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, char> && !std::same_as<T, wchar_t> &&
             !std::same_as<T, char8_t> && !std::same_as<T, char16_t> && !std::same_as<T, char32_t>)
        MessageValue(T n)
        : value_(from_integer(n)) {}
    MessageValue(double x) : value_(x) {}
    MessageValue(float x) : value_(static_cast<double>(x)) {}
    MessageValue(const char* text) : value_(std::string(text != nullptr ? text : "")) {}
    MessageValue(std::string text) : value_(std::move(text)) {}
    MessageValue(std::string_view text) : value_(std::string(text)) {}
    MessageValue(Time time) : value_(time) {}

    const Variant& get() const { return value_; }

  private:
    template <std::integral T>
    static Variant from_integer(T n) {
        if constexpr (std::signed_integral<T>) {
            return static_cast<std::int64_t>(n);
        } else if (n <= static_cast<std::uint64_t>(INT64_MAX)) {
            return static_cast<std::int64_t>(n);  // one kind for every integer that fits
        } else {
            return static_cast<std::uint64_t>(n);
        }
    }

    Variant value_;
};

// A named argument; a numbered one ({0}) is named by its number ("0").
struct MessageArg {
    std::string name;
    MessageValue value;
};

// The arguments of one call: a view of a braced list, an array or a vector of MessageArg.
// It refers to them; they must outlive the call (a braced list in the call does).
class MessageArgs {
  public:
    MessageArgs() = default;
    MessageArgs(std::initializer_list<MessageArg> list) : items_(list.begin(), list.size()) {}
    MessageArgs(std::span<const MessageArg> items) : items_(items) {}
    template <typename Container>
    requires std::is_convertible_v<const Container&, std::span<const MessageArg>> MessageArgs(
        const Container& items)
        : items_(std::span<const MessageArg>(items)) {}

    std::span<const MessageArg> items() const { return items_; }

  private:
    std::span<const MessageArg> items_;
};

}  // namespace quorvel
