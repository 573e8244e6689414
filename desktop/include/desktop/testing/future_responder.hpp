#pragma once

#include <future>

#include "desktop/commands.hpp"

namespace desktop::testing {

// A responder whose answer a test waits for.
class FutureResponder final : public Responder {
public:
    void respond(Result<Answer> answer) override { m_promise.set_value(std::move(answer)); }
    std::future<Result<Answer>> future() { return m_promise.get_future(); }

private:
    std::promise<Result<Answer>> m_promise;
};

} // namespace desktop::testing
