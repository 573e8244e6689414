#pragma once

// How a bridge call is answered: the answer serialised the way the page
// receives it, and the responder that sends it, once.

#include "desktop/commands.hpp"
#include "desktop/result.hpp"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace desktop {

// What goes back to the page: an HTTP status, a content type and the body.
struct BridgeAnswer {
    int status = 200;
    std::string content_type;
    std::string body;
    // Or, in place of the body, the first `file_size` bytes of an open file.
    std::shared_ptr<Fd> file = {};
    std::uint64_t file_size = 0;
    // Or the `stream_size` bytes of a stream, sent as they are made.
    std::shared_ptr<AnswerStream> stream = {};
    std::uint64_t stream_size = 0;

    bool operator==(const BridgeAnswer&) const = default;
};

inline constexpr std::string_view k_json_type = "application/json";
inline constexpr std::string_view k_bytes_type = "application/octet-stream";
inline constexpr std::string_view k_text_type = "text/plain; charset=utf-8";

// A command's answer as the page receives it: 200 with the JSON text, or 400
// with the failure's message. Total: an answer that cannot be written as JSON
// (text in it that is not UTF-8) becomes the failure "internal error: …" and
// is logged as the programmer fault it is.
BridgeAnswer encode_answer(const Result<Answer>& answer, std::string_view command);

// Raw bytes, which reach the page as an ArrayBuffer.
BridgeAnswer encode_bytes(std::string bytes);

// Answers one bridge call from any thread. The answer is serialised on the
// answering thread and the result handed to `send` (which carries it to the
// page). The first answer counts; a later one is a programmer fault, logged
// and dropped. A call dropped without an answer is answered with a failure.
class BridgeResponder final : public Responder {
  public:
    using Send = std::function<void(BridgeAnswer)>;

    // `files`: the sender takes an open file or a stream as an answer
    // (BridgeAnswer::file, BridgeAnswer::stream).
    BridgeResponder(std::string command, Send send, bool files = false);
    ~BridgeResponder() override;
    BridgeResponder(const BridgeResponder&) = delete;
    BridgeResponder& operator=(const BridgeResponder&) = delete;

    void respond(Result<Answer> answer) override;
    void respond_bytes(std::string bytes) override;
    bool takes_files() const override { return m_files; }
    void respond_file(std::shared_ptr<Fd> file, std::uint64_t size) override;
    bool takes_streams() const override { return m_files; }
    void respond_stream(std::shared_ptr<AnswerStream> stream, std::uint64_t size) override;

  private:
    bool take_turn();
    void send(BridgeAnswer answer) noexcept;

    std::string m_command;
    Send m_send;
    bool m_files = false;
    std::atomic<bool> m_answered = false;
};

} // namespace desktop
