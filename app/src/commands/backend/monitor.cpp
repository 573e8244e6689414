/*
 * Follows one server process from its first output line to its end and keeps the shared slots in
 * step with it. The monitor loop takes events in order, strips the line ending and hands each to
 * its handler: standard output can publish the port, error output feeds a count local to the loop,
 * and termination empties the slots. The process id given at the start decides whether a slot
 * still belongs to this server.
 */
#include <unistd.h>

#include <fmt/format.h>

#include "commands/backend/backend.hpp"
#include "utils/logging.hpp"

namespace app {

namespace {

// The trailing space is part of the marker, so the digits must start right after it.
constexpr std::string_view k_port_marker = "running on port: ";

// Standard output alone, not the shell log; its failures are ignored.
void print_line(const std::string& text) {
    // Text and line feed go out in a single write call rather than two.
    std::string line = text + "\n";
    [[maybe_unused]] auto ignored = ::write(1, line.data(), line.size());
}

// The line's bytes as text, without the one line feed that ends it.
std::string prepare_line(std::string text) {
    // Only one line feed goes: "a\n\n" becomes "a\n", and a carriage return stays.
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

std::string exit_code_line(int code) {
    switch (code) {
    case 0:
        return "✅ Process terminated normally";
    case 1:
        return "❌ Process terminated with generic error";
    case 2:
        return "❌ Process terminated due to misuse";
    case 126:
        return "❌ Command invoked cannot execute";
    case 127:
        return "❌ Command not found";
    case 128:
        return "❌ Invalid exit argument";
    case 130:
        return "❌ Process terminated by Ctrl+C";
    default:
        return fmt::format("❌ Process terminated with code: {}", code);
    }
}

// The looser text test here only picks lines worth parsing; a line without a usable port number
// leaves the slot untouched.
void on_stdout(const std::string& line, pid_t child) {
    log_to_file(fmt::format("📤 Backend: {}", line));
    if (line.find("running on port:") != std::string::npos) {
        if (auto port = parse_port_from_line(line)) {
            // Port and owner change under one lock, because on_terminated relies on the owner to
            // tell whose port it is.
            std::lock_guard lock(BACKEND_PORT.mutex);
            BACKEND_PORT.port = *port;
            BACKEND_PORT.owner = child;
            log_to_file(fmt::format("🎉 Backend started on port: {}", *port));
            log_to_file(fmt::format("🔌 Navigate to: http://localhost:{}/", *port));
        }
    }
    if (line.find("Started QVPDFApplication") != std::string::npos)
        log_to_file(fmt::format("🎉 Backend startup completed: {}", line));
}

// The count belongs to the caller and grows by at most one for each line: "ERROR: Exception in
// main" matches two words but adds 1, because the loop stops at the first match.
void on_stderr(const std::string& line, int& errors) {
    log_to_file(fmt::format("📥 Backend Error: {}", line));
    for (std::string_view word : {"ERROR", "Exception", "FATAL"}) {
        if (line.find(word) != std::string::npos) {
            ++errors;
            log_to_file(fmt::format("⚠️ Backend error #{}: {}", errors, line));
            break;
        }
    }
    if (line.find("Address already in use") != std::string::npos)
        log_to_file("🚨 CRITICAL: Port 8080 is already in use by another process!");
    if (line.find("java.lang.ClassNotFoundException") != std::string::npos)
        log_to_file("🚨 CRITICAL: Missing Java dependencies!");
    if (line.find("java.io.FileNotFoundException") != std::string::npos)
        log_to_file("🚨 CRITICAL: Required file not found!");
}

void on_terminated(const desktop::Terminated& end, pid_t child) {
    log_to_file(fmt::format("💀 Backend terminated with code: {}",
                            end.code ? fmt::format("Some({})", *end.code) : std::string("None")));
    // This asks whether a code exists, not whether it is nonzero, so code 0 prints its line too.
    // An end without a code is only logged.
    if (end.code)
        print_line(exit_code_line(*end.code));
    // Only this monitor's own server is forgotten: a slot that already holds a
    // newer server (or none) is left as it is.
    {
        // The inner block releases this lock before the port lock is taken, so the two are never
        // held together here.
        std::lock_guard lock(BACKEND_PROCESS.mutex);
        if (BACKEND_PROCESS.child && BACKEND_PROCESS.child->pid() == child)
            BACKEND_PROCESS.child.reset();
    }
    // The port of a server that has ended is no one's to use any more.
    std::lock_guard lock(BACKEND_PORT.mutex);
    if (BACKEND_PORT.owner == child) {
        BACKEND_PORT.port.reset();
        BACKEND_PORT.owner = 0;
    }
}

} // namespace

std::string take_leading_digits(std::string_view text) {
    std::size_t length = 0;
    while (length < text.size() && text[length] >= '0' && text[length] <= '9')
        ++length;
    return std::string(text.substr(0, length));
}

// Takes the first marker in the line and the digits after it: "running on port: 8081 (http)" gives
// 8081. No marker, no digits or a number above 65535 gives nothing.
std::optional<std::uint16_t> parse_port_from_line(std::string_view line) {
    auto marker = line.find(k_port_marker);
    if (marker == std::string_view::npos)
        return std::nullopt;
    auto digits = take_leading_digits(line.substr(marker + k_port_marker.size()));
    if (digits.empty())
        return std::nullopt;
    std::uint32_t value = 0;
    for (char digit : digits) {
        value = value * 10 + static_cast<std::uint32_t>(digit - '0');
        // Testing after each digit keeps the sum small: the value is at most 65535 before the next
        // step, so it reaches at most 655359 and cannot overflow 32 bits. For 70000 the fifth
        // digit ends the parse.
        if (value > 65535)
            return std::nullopt;
    }
    return static_cast<std::uint16_t>(value);
}

void monitor_backend_output(desktop::ProcessEvents events, pid_t child) {
    int errors = 0;
    // The loop ends when the stream gives no further event, not at the termination event, so
    // output arriving after that is still handled.
    while (auto event = events.next_event()) {
        if (auto* out = std::get_if<desktop::StdoutLine>(&*event))
            on_stdout(prepare_line(out->text()), child);
        else if (auto* err = std::get_if<desktop::StderrLine>(&*event))
            on_stderr(prepare_line(err->text()), errors);
        else if (auto* failure = std::get_if<desktop::ReadError>(&*event))
            log_to_file(fmt::format("❌ Backend process error: {}", failure->message));
        else if (auto* end = std::get_if<desktop::Terminated>(&*event))
            on_terminated(*end, child);
    }
    if (errors > 0)
        print_line(fmt::format("⚠️ Backend process ended with {} errors detected", errors));
}

} // namespace app
