#include "desktop/fd.hpp"
#include "desktop/process.hpp"

#include <array>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "desktop/text.hpp"

extern char** environ;

namespace desktop {

namespace detail {

// What the reader thread, the handle and the receiver share.
struct ProcessShared {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<ProcessEvent> events;
    bool over = false;          // the last event has been queued
    bool receiver_gone = false; // nobody will read: drop events
    pid_t pid = -1;
    bool reaped = false; // the process id may belong to someone else now

    void push(ProcessEvent event) {
        std::lock_guard lock(mutex);
        if (!receiver_gone)
            events.push_back(std::move(event));
        changed.notify_all();
    }
    void finish() {
        std::lock_guard lock(mutex);
        over = true;
        changed.notify_all();
    }
};

} // namespace detail

namespace {

using detail::ProcessShared;


struct Pipe {
    Fd read;
    Fd write;
};

// Our descriptors must not sit on 0, 1 or 2 (possible when the shell runs with
// a standard stream closed): the child's dup2 onto those numbers would then
// clobber one pipe with another.
Result<void> lift_above_stdio(Fd& fd) {
    if (fd.get() > STDERR_FILENO)
        return {};
    int lifted = ::fcntl(fd.get(), F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    if (lifted < 0)
        return fail(os_error_text(errno));
    fd = Fd(lifted);
    return {};
}

Result<Pipe> make_pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return fail(os_error_text(errno));
    Pipe pipe{Fd(fds[0]), Fd(fds[1])};
    TRY(lift_above_stdio(pipe.read));
    TRY(lift_above_stdio(pipe.write));
    return pipe;
}

// Strings kept alive for a null-terminated array of C strings.
struct CStrings {
    std::vector<std::string> strings;
    std::vector<char*> pointers;

    void seal() {
        pointers.clear();
        for (auto& text : strings)
            pointers.push_back(text.data());
        pointers.push_back(nullptr);
    }
};

// Everything the child needs, prepared before the fork: after it, the child
// may only make system calls (no allocation, no locks).
struct LaunchPlan {
    CStrings candidates; // the paths to try for the program, in order
    CStrings argv;
    CStrings envp;
    std::optional<std::string> working_directory;
    Pipe stdin_pipe;
    Pipe stdout_pipe;
    Pipe stderr_pipe;
    Pipe report_pipe; // the child writes its errno here when it cannot exec
    pid_t parent = -1;
    int open_max = 1024;
};

bool has_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

Result<void> check_command(const ProcessCommand& command) {
    bool nul = has_nul(command.program);
    for (const auto& arg : command.args)
        nul = nul || has_nul(arg);
    for (const auto& [name, value] : command.added_env) {
        nul = nul || has_nul(name) || has_nul(value);
        if (name.empty() || name.find('=') != std::string::npos)
            return fail("invalid environment variable name {:?}", to_utf8_lossy(name));
    }
    if (command.working_directory)
        nul = nul || has_nul(command.working_directory->native());
    if (nul)
        return fail("the command holds a NUL byte");
    return {};
}

// The shell's environment with the added variables on top.
std::vector<std::string> child_environment(const ProcessCommand& command) {
    std::vector<std::string> entries;
    for (char** entry = environ; entry && *entry; ++entry)
        entries.emplace_back(*entry);
    for (const auto& [name, value] : command.added_env) {
        std::string prefix = name + "=";
        std::erase_if(entries, [&](const std::string& entry) { return entry.starts_with(prefix); });
        entries.push_back(prefix + value);
    }
    return entries;
}

// A program named without a "/" is looked for in each PATH entry, as execvp
// would, but the list is made here so that the child only has to try it.
std::vector<std::string> program_candidates(const std::string& program, const std::vector<std::string>& env) {
    if (program.empty() || program.find('/') != std::string::npos)
        return {program};
    std::string search = "/bin:/usr/bin";
    for (const auto& entry : env)
        if (entry.starts_with("PATH="))
            search = entry.substr(5);
    std::vector<std::string> candidates;
    std::string_view rest = search;
    while (true) {
        auto colon = rest.find(':');
        std::string_view directory = rest.substr(0, colon);
        candidates.push_back(directory.empty() ? program : fmt::format("{}/{}", directory, program));
        if (colon == std::string_view::npos)
            break;
        rest.remove_prefix(colon + 1);
    }
    return candidates;
}

// ---- in the child, between fork and exec: system calls only ----

[[noreturn]] void child_fail(int report_fd, int error) {
    ssize_t written;
    do
        written = ::write(report_fd, &error, sizeof error);
    while (written < 0 && errno == EINTR);
    ::_exit(127);
}

void close_from(unsigned first, int open_max) {
    if (::close_range(first, ~0U, 0) == 0)
        return;
    for (int fd = static_cast<int>(first); fd < open_max; ++fd)
        ::close(fd);
}

[[noreturn]] void run_child(const LaunchPlan& plan) {
    int report_fd = plan.report_pipe.write.get();
    // Die with the thread that forked us, which lives exactly as long as we
    // do unless the shell dies; if it already died, the signal was missed.
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0)
        child_fail(report_fd, errno);
    if (::getppid() != plan.parent)
        ::_exit(127);
    if (::setpgid(0, 0) != 0)
        child_fail(report_fd, errno);

    if (::dup2(plan.stdin_pipe.read.get(), STDIN_FILENO) < 0 ||
        ::dup2(plan.stdout_pipe.write.get(), STDOUT_FILENO) < 0 ||
        ::dup2(plan.stderr_pipe.write.get(), STDERR_FILENO) < 0)
        child_fail(report_fd, errno);
    // Keep only the report pipe (on 3, closed by the exec) beyond the three.
    if (report_fd != 3) {
        if (::dup3(report_fd, 3, O_CLOEXEC) < 0)
            child_fail(report_fd, errno);
        report_fd = 3;
    }
    close_from(4, plan.open_max);

    if (plan.working_directory && ::chdir(plan.working_directory->c_str()) != 0)
        child_fail(report_fd, errno);

    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    ::sigaction(SIGPIPE, &action, nullptr);

    int error = ENOENT;
    bool denied = false;
    for (std::size_t i = 0; i + 1 < plan.candidates.pointers.size(); ++i) {
        ::execve(plan.candidates.pointers[i], plan.argv.pointers.data(), plan.envp.pointers.data());
        error = errno;
        if (error == EACCES)
            denied = true;
        else if (error != ENOENT && error != ENOTDIR)
            break;
    }
    child_fail(report_fd, denied && (error == ENOENT || error == ENOTDIR) ? EACCES : error);
}

// ---- on the reader thread ----

// Cuts a stream's bytes into lines, each with its line feed.
class LineSplitter {
public:
    template <class Emit>
    void feed(std::string_view bytes, Emit&& emit) {
        m_pending.append(bytes);
        std::size_t start = 0;
        for (auto end = m_pending.find('\n', m_scanned); end != std::string::npos;
             end = m_pending.find('\n', start)) {
            emit(m_pending.substr(start, end + 1 - start));
            start = end + 1;
        }
        m_pending.erase(0, start);
        m_scanned = m_pending.size();
    }
    template <class Emit>
    void flush(Emit&& emit) {
        if (!m_pending.empty())
            emit(std::move(m_pending));
        m_pending.clear();
        m_scanned = 0;
    }

private:
    std::string m_pending;
    std::size_t m_scanned = 0; // bytes of m_pending known to hold no line feed
};

struct OutputStream {
    Fd fd;
    bool is_stdout;
    LineSplitter lines;
};

void emit_line(ProcessShared& shared, bool is_stdout, std::string bytes) {
    if (is_stdout)
        shared.push(StdoutLine{std::move(bytes)});
    else
        shared.push(StderrLine{std::move(bytes)});
}

void close_stream(ProcessShared& shared, OutputStream& stream) {
    stream.lines.flush([&](std::string line) { emit_line(shared, stream.is_stdout, std::move(line)); });
    stream.fd.reset();
}

void read_output(ProcessShared& shared, Fd out, Fd err) {
    std::array<OutputStream, 2> streams{OutputStream{std::move(out), true, {}},
                                        OutputStream{std::move(err), false, {}}};
    std::array<char, 65536> buffer;
    while (streams[0].fd || streams[1].fd) {
        std::array<pollfd, 2> polled{};
        std::array<OutputStream*, 2> owners{};
        nfds_t count = 0;
        for (auto& stream : streams) {
            if (!stream.fd)
                continue;
            polled[count] = pollfd{stream.fd.get(), POLLIN, 0};
            owners[count++] = &stream;
        }
        if (::poll(polled.data(), count, -1) < 0) {
            if (errno == EINTR)
                continue;
            std::string message = os_error_text(errno);
            for (nfds_t i = 0; i < count; ++i) {
                close_stream(shared, *owners[i]);
                shared.push(ReadError{message});
            }
            continue;
        }
        for (nfds_t i = 0; i < count; ++i) {
            if (polled[i].revents == 0)
                continue;
            OutputStream& stream = *owners[i];
            ssize_t got = ::read(stream.fd.get(), buffer.data(), buffer.size());
            if (got > 0) {
                stream.lines.feed(std::string_view(buffer.data(), static_cast<std::size_t>(got)),
                                  [&](std::string line) { emit_line(shared, stream.is_stdout, std::move(line)); });
            } else if (got == 0) {
                close_stream(shared, stream);
            } else if (errno != EINTR && errno != EAGAIN) {
                std::string message = os_error_text(errno);
                close_stream(shared, stream);
                shared.push(ReadError{std::move(message)});
            }
        }
    }
}

// Waits for the child to end, then reaps it while holding the lock that kill()
// takes, so that a kill never reaches a process id that was given out again.
Terminated reap(ProcessShared& shared) {
    siginfo_t info{};
    int waited;
    do
        waited = ::waitid(P_PID, static_cast<id_t>(shared.pid), &info, WEXITED | WNOWAIT);
    while (waited != 0 && errno == EINTR);
    {
        std::lock_guard lock(shared.mutex);
        int status = 0;
        ::waitpid(shared.pid, &status, WNOHANG);
        shared.reaped = true;
    }
    Terminated end;
    if (waited != 0)
        return end; // reaped behind our back (SIGCHLD ignored): the status is lost
    if (info.si_code == CLD_EXITED)
        end.code = info.si_status;
    else if (info.si_code == CLD_KILLED || info.si_code == CLD_DUMPED)
        end.signal = info.si_status;
    return end;
}

// The child's own thread: it forks the child (the parent-death signal follows
// the forking thread, so this thread must outlive the child), reports whether
// the exec worked, then reads both outputs until they end and reaps the child.
void child_thread(std::shared_ptr<ProcessShared> shared, LaunchPlan plan, std::promise<int> started) {
    plan.candidates.seal();
    plan.argv.seal();
    plan.envp.seal();
    pid_t pid = ::fork();
    if (pid < 0) {
        started.set_value(errno);
        return;
    }
    if (pid == 0)
        run_child(plan);

    plan.report_pipe.write.reset();
    plan.stdin_pipe.read.reset();
    plan.stdout_pipe.write.reset();
    plan.stderr_pipe.write.reset();
    ::setpgid(pid, pid); // also from this side, so that the group exists before we return

    int error = 0;
    ssize_t got;
    do
        got = ::read(plan.report_pipe.read.get(), &error, sizeof error);
    while (got < 0 && errno == EINTR);
    if (got != 0) {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        started.set_value(got == sizeof error ? error : EIO);
        return;
    }
    plan.report_pipe.read.reset();

    shared->pid = pid;
    started.set_value(0);

    read_output(*shared, std::move(plan.stdout_pipe.read), std::move(plan.stderr_pipe.read));
    shared->push(reap(*shared));
    shared->finish();
}

} // namespace

std::string StdoutLine::text() const { return to_utf8_lossy(bytes); }
std::string StderrLine::text() const { return to_utf8_lossy(bytes); }

// ---- the receiver ----

ProcessEvents::ProcessEvents(std::shared_ptr<detail::ProcessShared> shared) : m_shared(std::move(shared)) {}
ProcessEvents::ProcessEvents(ProcessEvents&&) noexcept = default;

ProcessEvents& ProcessEvents::operator=(ProcessEvents&& other) noexcept {
    if (this != &other) {
        ProcessEvents dropped(std::move(*this));
        m_shared = std::move(other.m_shared);
    }
    return *this;
}

ProcessEvents::~ProcessEvents() {
    if (!m_shared)
        return;
    std::lock_guard lock(m_shared->mutex);
    m_shared->receiver_gone = true;
    m_shared->events.clear();
}

std::optional<ProcessEvent> ProcessEvents::next_event() {
    if (!m_shared)
        return std::nullopt;
    std::unique_lock lock(m_shared->mutex);
    m_shared->changed.wait(lock, [&] { return !m_shared->events.empty() || m_shared->over; });
    if (m_shared->events.empty())
        return std::nullopt;
    ProcessEvent event = std::move(m_shared->events.front());
    m_shared->events.pop_front();
    return event;
}

// ---- the handle ----

struct ChildProcess::Impl {
    std::shared_ptr<ProcessShared> shared;
    pid_t pid;
    Fd stdin_fd;
};

ChildProcess::ChildProcess(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
ChildProcess::ChildProcess(ChildProcess&&) noexcept = default;
ChildProcess& ChildProcess::operator=(ChildProcess&&) noexcept = default;
ChildProcess::~ChildProcess() = default;

ChildProcess::Impl& ChildProcess::live() const {
    if (!m_impl)
        throw std::logic_error("use of a moved-from child process handle");
    return *m_impl;
}

pid_t ChildProcess::pid() const { return live().pid; }

Result<void> ChildProcess::kill() {
    auto& impl = live();
    std::lock_guard lock(impl.shared->mutex);
    if (impl.shared->reaped)
        return {};
    if (::kill(impl.pid, SIGKILL) != 0)
        return fail(os_error_text(errno));
    return {};
}

namespace {

// Keeps a write to a closed pipe from raising SIGPIPE, which would end the
// whole shell: the signal is blocked on this thread for the write, and one
// that the write raised is taken off again before unblocking.
class SigpipeBlock {
public:
    SigpipeBlock() {
        ::sigemptyset(&m_pipe);
        ::sigaddset(&m_pipe, SIGPIPE);
        ::pthread_sigmask(SIG_BLOCK, &m_pipe, &m_previous);
        sigset_t pending;
        ::sigpending(&pending);
        m_was_pending = ::sigismember(&pending, SIGPIPE) == 1;
    }
    ~SigpipeBlock() { ::pthread_sigmask(SIG_SETMASK, &m_previous, nullptr); }

    void discard_raised() {
        if (m_was_pending)
            return;
        timespec no_wait{};
        while (::sigtimedwait(&m_pipe, nullptr, &no_wait) < 0 && errno == EINTR) {
        }
    }

private:
    sigset_t m_pipe;
    sigset_t m_previous;
    bool m_was_pending = false;
};

} // namespace

Result<void> ChildProcess::write(std::string_view bytes) {
    auto& impl = live();
    SigpipeBlock block;
    while (!bytes.empty()) {
        ssize_t written = ::write(impl.stdin_fd.get(), bytes.data(), bytes.size());
        if (written < 0) {
            int error = errno;
            if (error == EINTR)
                continue;
            if (error == EPIPE)
                block.discard_raised();
            return fail(os_error_text(error));
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

// ---- starting ----

Result<SpawnedProcess> spawn_process(const ProcessCommand& command) {
    TRY(check_command(command));

    LaunchPlan plan;
    plan.envp.strings = child_environment(command);
    plan.candidates.strings = program_candidates(command.program, plan.envp.strings);
    plan.argv.strings.push_back(command.program);
    plan.argv.strings.insert(plan.argv.strings.end(), command.args.begin(), command.args.end());
    if (command.working_directory)
        plan.working_directory = command.working_directory->native();
    plan.stdin_pipe = TRY(make_pipe());
    plan.stdout_pipe = TRY(make_pipe());
    plan.stderr_pipe = TRY(make_pipe());
    plan.report_pipe = TRY(make_pipe());
    plan.parent = ::getpid();
    long open_max = ::sysconf(_SC_OPEN_MAX);
    plan.open_max = open_max > 0 && open_max < (1 << 20) ? static_cast<int>(open_max) : 1 << 20;

    Fd stdin_fd = std::move(plan.stdin_pipe.write);
    auto shared = std::make_shared<ProcessShared>();
    std::promise<int> started;
    std::future<int> start_result = started.get_future();
    std::thread reader;
    try {
        reader = std::thread(child_thread, shared, std::move(plan), std::move(started));
    } catch (const std::system_error& error) {
        return fail(os_error_text(error.code()));
    }
    if (int error = start_result.get(); error != 0) {
        reader.join();
        return fail(os_error_text(error));
    }
    reader.detach();

    pid_t pid = shared->pid;
    return SpawnedProcess{ChildProcess(std::make_unique<ChildProcess::Impl>(shared, pid, std::move(stdin_fd))),
                          ProcessEvents(shared)};
}

} // namespace desktop
