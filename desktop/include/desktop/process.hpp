#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <sys/types.h>

#include "desktop/result.hpp"

namespace desktop {

struct SpawnedProcess;
struct ProcessCommand;

// Starts the command with its three standard streams on pipes, in a process
// group of its own, with no descriptor of ours but those pipes, and set to be
// killed when the shell ends. A child that cannot be started is reported as the
// system's error text ("No such file or directory (os error 2)"), never as a
// child that exits at once.
Result<SpawnedProcess> spawn_process(const ProcessCommand& command);

// What to start: a program, its arguments, a working directory and variables
// added on top of the shell's own environment (an added variable replaces an
// inherited one of the same name). A program name without a "/" is looked up
// in PATH (the added PATH when one is added); nothing ever goes through a shell.
struct ProcessCommand {
    explicit ProcessCommand(std::string program_) : program(std::move(program_)) {}

    ProcessCommand& arg(std::string value) {
        args.push_back(std::move(value));
        return *this;
    }
    ProcessCommand& current_dir(std::filesystem::path directory) {
        working_directory = std::move(directory);
        return *this;
    }
    ProcessCommand& env(std::string name, std::string value) {
        added_env.emplace_back(std::move(name), std::move(value));
        return *this;
    }

    std::string program;
    std::vector<std::string> args;
    std::optional<std::filesystem::path> working_directory; // the shell's own when absent
    std::vector<std::pair<std::string, std::string>> added_env;
};

// One line of the child's standard output or standard error, as raw bytes
// with its line feed ("\r" and everything else kept as sent). Only the last
// line of a stream can lack the line feed, when the child ended without one.
struct StdoutLine {
    std::string bytes;
    std::string text() const; // the bytes as UTF-8, ill-formed sequences replaced by U+FFFD
};
struct StderrLine {
    std::string bytes;
    std::string text() const;
};
// Reading one of the child's output pipes failed; that stream ends here.
struct ReadError {
    std::string message;
};
// The child has ended and was reaped: its exit code, or the signal that ended it.
struct Terminated {
    std::optional<int> code;
    std::optional<int> signal;
};

using ProcessEvent = std::variant<StdoutLine, StderrLine, ReadError, Terminated>;

namespace detail {
struct ProcessShared;
}

// The receiving end of a child's events, in the order they happened on each
// stream. Exactly one Terminated comes last, after both output streams have
// ended and the child was reaped; then the stream is over. Events wait in an
// unbounded queue until read; one thread reads, any thread may be that one.
class ProcessEvents {
public:
    ProcessEvents(ProcessEvents&&) noexcept;
    ProcessEvents& operator=(ProcessEvents&&) noexcept;
    ~ProcessEvents(); // later events are read from the child and dropped

    // Blocks until the next event; nothing once the stream is over.
    std::optional<ProcessEvent> next_event();

private:
    friend Result<SpawnedProcess> spawn_process(const ProcessCommand& command);
    explicit ProcessEvents(std::shared_ptr<detail::ProcessShared> shared);
    std::shared_ptr<detail::ProcessShared> m_shared;
};

// The handle of a started child. Destroying it closes the child's standard
// input but neither kills nor waits for the child: a facility thread keeps
// reading its output and reaps it when it ends.
class ChildProcess {
public:
    ChildProcess(ChildProcess&&) noexcept;
    ChildProcess& operator=(ChildProcess&&) noexcept;
    ~ChildProcess();

    pid_t pid() const;

    // Sends SIGKILL to the child and does not wait for it to end. Once the
    // child has been reaped there is nothing left to kill and this succeeds
    // without sending anything, so a recycled process id is never hit.
    Result<void> kill();

    // Writes all the bytes to the child's standard input (blocking while the
    // pipe is full). A child that closed its input gives "Broken pipe (os error 32)".
    Result<void> write(std::string_view bytes);

private:
    friend Result<SpawnedProcess> spawn_process(const ProcessCommand& command);
    struct Impl;
    explicit ChildProcess(std::unique_ptr<Impl> impl);
    Impl& live() const;
    std::unique_ptr<Impl> m_impl;
};

struct SpawnedProcess {
    ChildProcess child;
    ProcessEvents events;
};

} // namespace desktop
