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
