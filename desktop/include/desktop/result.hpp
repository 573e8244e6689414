#pragma once

#include <expected>
#include <string>
#include <utility>

#include <fmt/format.h>

namespace desktop {

// A value or the message that says why there is none. The message is the text
// that reaches the user (or the web UI) unchanged, so it is written with care.
template <class T>
using Result = std::expected<T, std::string>;

using Failure = std::unexpected<std::string>;

inline Failure fail(std::string message) { return Failure(std::move(message)); }

template <class... Args>
Failure fail(fmt::format_string<Args...> format, Args&&... args) {
    return Failure(fmt::format(format, std::forward<Args>(args)...));
}

// The failure message of a result, or "" when it holds a value. (g++ 12's
// std::expected has neither error_or nor the monadic members.)
template <class T>
std::string error_of(const Result<T>& result) {
    return result ? std::string() : result.error();
}

} // namespace desktop

// Unwraps a Result inside a function that itself returns a Result: the value
// when there is one, else an early return of the failure message.
#define TRY(expression)                                                                                      \
    ({                                                                                                       \
        auto&& _try_result = (expression);                                                                   \
        if (!_try_result)                                                                                    \
            return ::desktop::Failure(std::move(_try_result).error());                                      \
        std::move(_try_result).value();                                                                      \
    })
