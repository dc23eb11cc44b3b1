#pragma once
// Messages made from several operands without a format: the operands' texts run together, with
// a blank between two neighbours only when neither of them is a string.
//   Sprint("took ", 3, "s")  -> "took 3s"
//   Sprint(1, 2, "x", 3)     -> "1 2x3"

#include <string>
#include <string_view>
#include <type_traits>

#include <fmt/format.h>

namespace gvx::logging {

namespace detail {

template <typename T>
inline constexpr bool isString = std::is_convertible_v<const T&, std::string_view>;

template <typename T>
concept HasMessage = requires(const T& v) {
    { v.message() } -> std::convertible_to<std::string_view>;
};

template <typename T>
std::string operandText(const T& v) {
    if constexpr (isString<T>) {
        return std::string(std::string_view(v));
    } else if constexpr (HasMessage<T>) {
        return std::string(v.message());  // errors print their message text
    } else {
        return fmt::format("{}", v);
    }
}

}  // namespace detail

template <typename... Ops>
std::string Sprint(const Ops&... ops) {
    std::string out;
    bool previousIsString = true;  // no blank before the first operand
    bool first = true;
    auto add = [&]<typename T>(const T& op) {
        constexpr bool string = detail::isString<T>;
        if (!first && !string && !previousIsString) out += ' ';
        out += detail::operandText(op);
        previousIsString = string;
        first = false;
    };
    (add(ops), ...);
    (void)add;  // unused for an empty operand list
    return out;
}

}  // namespace gvx::logging
