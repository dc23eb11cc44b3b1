#pragma once
// The project-wide error and result types. Shaped like std::expected (which clang 14 cannot
// compile from libstdc++), so the two can be swapped later.

#include <cerrno>
#include <string>
#include <utility>
#include <variant>

#include <fmt/format.h>

namespace gvx {

// An error is a message text, optionally carrying the errno value of the operating-system
// failure at its root so that callers can tell "does not exist" from other failures.
class Error {
public:
    Error() = default;
    explicit Error(std::string message, int errnum = 0) : message_(std::move(message)), errnum_(errnum) {}

    const std::string& message() const { return message_; }
    const char* what() const { return message_.c_str(); }
    int errnum() const { return errnum_; }

    bool IsNotExist() const { return errnum_ == ENOENT; }
    bool IsExist() const { return errnum_ == EEXIST; }

    // A new error whose text is made by a format that embeds this error's text (the %w of the
    // message tables); the errno travels along.
    template <typename... Args>
    Error Wrap(fmt::format_string<Args...> format, Args&&... args) const {
        return Error(fmt::format(format, std::forward<Args>(args)...), errnum_);
    }

private:
    std::string message_;
    int errnum_ = 0;
};

template <typename... Args>
Error Errorf(fmt::format_string<Args...> format, Args&&... args) {
    return Error(fmt::format(format, std::forward<Args>(args)...));
}

// An error built from errno, in the form "<op> <path>: <system text>".
Error SystemError(const std::string& op, const std::string& path, int errnum);

template <typename T>
class [[nodiscard]] Result {
public:
    using value_type = T;

    Result(T value) : data_(std::in_place_index<0>, std::move(value)) {}      // NOLINT: implicit by design
    Result(Error error) : data_(std::in_place_index<1>, std::move(error)) {}  // NOLINT

    bool has_value() const { return data_.index() == 0; }
    explicit operator bool() const { return has_value(); }

    T& value() & { return std::get<0>(data_); }
    const T& value() const& { return std::get<0>(data_); }
    T&& value() && { return std::get<0>(std::move(data_)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T&& operator*() && { return std::move(*this).value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    const Error& error() const { return std::get<1>(data_); }

    template <typename U>
    T value_or(U&& fallback) const& {
        return has_value() ? value() : static_cast<T>(std::forward<U>(fallback));
    }

private:
    std::variant<T, Error> data_;
};

template <>
class [[nodiscard]] Result<void> {
public:
    using value_type = void;

    Result() = default;
    Result(Error error) : error_(std::move(error)), failed_(true) {}  // NOLINT

    bool has_value() const { return !failed_; }
    explicit operator bool() const { return has_value(); }
    const Error& error() const { return error_; }

private:
    Error error_;
    bool failed_ = false;
};

using Status = Result<void>;

inline Status Ok() { return {}; }

}  // namespace gvx
