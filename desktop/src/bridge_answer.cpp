/*
 * Turns a command's outcome into a status, content type and body, and hands it to the Send
 * callback at most once. The respond methods compete for a single turn held in m_answered; the
 * first wins and later ones are logged and dropped. If none came, the destructor takes the turn
 * and sends a failure, so the caller is not left waiting.
 */
#include "desktop/bridge_answer.hpp"

#include "desktop/log.hpp"

#include <exception>
#include <utility>

namespace desktop {

namespace {

constexpr std::string_view k_target = "desktop::bridge";

BridgeAnswer failure(std::string message) {
    return {400, std::string(k_text_type), std::move(message)};
}

} // namespace

BridgeAnswer encode_answer(const Result<Answer>& answer, std::string_view command) {
    if (!answer)
        return failure(answer.error());
    // An answer that cannot be serialized becomes a 400 with the reason, instead of an exception
    // thrown into the handler that responded.
    try {
        return {200, std::string(k_json_type), answer->dump()};
    } catch (const std::exception& error) {
        log::record(log::Level::Error, k_target, "the answer of {} cannot be sent: {}", command,
                    error.what());
        return failure(fmt::format("internal error: the answer cannot be sent: {}", error.what()));
    } catch (...) {
        log::record(log::Level::Error, k_target, "the answer of {} cannot be sent", command);
        return failure("internal error: the answer cannot be sent");
    }
}

BridgeAnswer encode_bytes(std::string bytes) {
    return {200, std::string(k_bytes_type), std::move(bytes)};
}

BridgeResponder::BridgeResponder(std::string command, Send send, bool files)
    : m_command(std::move(command)), m_send(std::move(send)), m_files(files) {}

BridgeResponder::~BridgeResponder() {
    // A handler that dropped the call without answering.
    if (!m_answered.exchange(true))
        send(failure("the call was dropped without an answer"));
}

void BridgeResponder::respond(Result<Answer> answer) {
    if (take_turn())
        send(encode_answer(answer, m_command));
}

void BridgeResponder::respond_bytes(std::string bytes) {
    if (take_turn())
        send(encode_bytes(std::move(bytes)));
}

void BridgeResponder::respond_file(std::shared_ptr<Fd> file, std::uint64_t size) {
    // Handing over to the base class leaves the turn untaken, so an answer it makes through this
    // object can still go out.
    if (!m_files)
        return Responder::respond_file(std::move(file), size);
    if (take_turn())
        send({200, std::string(k_bytes_type), {}, std::move(file), size});
}

void BridgeResponder::respond_stream(std::shared_ptr<AnswerStream> stream, std::uint64_t size) {
    if (!m_files)
        return Responder::respond_stream(std::move(stream), size);
    // The stream is moved from only when the turn is won, so the losing branch still holds it and
    // can abandon it.
    if (take_turn())
        send({200, std::string(k_bytes_type), {}, {}, 0, std::move(stream), size});
    else
        stream->abandon();
}

// The exchange sets the flag and returns its old value in one step, so of two threads answering
// together only one sees false.
bool BridgeResponder::take_turn() {
    if (!m_answered.exchange(true))
        return true;
    log::record(log::Level::Error, k_target, "{} was answered twice; the later answer is dropped", m_command);
    return false;
}

// Also runs from the destructor, where an escaping exception would end the program, so a throwing
// callback is only logged.
void BridgeResponder::send(BridgeAnswer answer) noexcept {
    try {
        m_send(std::move(answer));
    } catch (const std::exception& error) {
        log::record(log::Level::Error, k_target, "the answer of {} was not sent: {}", m_command,
                    error.what());
    } catch (...) {
        log::record(log::Level::Error, k_target, "the answer of {} was not sent", m_command);
    }
}

} // namespace desktop
