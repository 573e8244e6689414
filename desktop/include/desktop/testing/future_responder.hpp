#pragma once

#include "desktop/bridge_answer.hpp"
#include "desktop/commands.hpp"

#include <cstdint>
#include <future>
#include <vector>

namespace desktop::testing {

// A responder whose answer a test waits for. It answers the way the bridge
// does: the answer is serialised as the page would receive it, once (a later
// answer is logged and dropped), so an answer the page could never get shows
// as the failure the page gets. The test reads the answer back: JSON parsed
// again, a failure's message, or raw bytes as an array of numbers.
class FutureResponder final : public Responder {
  public:
    FutureResponder()
        : m_bridge("a test's call", [this](BridgeAnswer answer) { m_promise.set_value(read_back(answer)); }) {
    }

    void respond(Result<Answer> answer) override { m_bridge.respond(std::move(answer)); }
    void respond_bytes(std::string bytes) override { m_bridge.respond_bytes(std::move(bytes)); }
    std::future<Result<Answer>> future() { return m_promise.get_future(); }

  private:
    static Result<Answer> read_back(const BridgeAnswer& answer) {
        if (answer.status != 200)
            return Failure(answer.body);
        if (answer.content_type == k_bytes_type)
            return Answer(std::vector<std::uint8_t>(answer.body.begin(), answer.body.end()));
        return Answer::parse(answer.body);
    }

    std::promise<Result<Answer>> m_promise; // declared first: the responder answers into it as it ends
    BridgeResponder m_bridge;
};

} // namespace desktop::testing
