#pragma once

// Runs the document-server double (or any helper program) as a child process
// and talks HTTP to it, for the double's tests.

#include <arpa/inet.h>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fmt/format.h>
#include <fstream>
#include <map>
#include <netinet/in.h>
#include <nlohmann/json.hpp>
#include <optional>
#include <poll.h>
#include <regex>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace doubles::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

inline const fs::path k_jar = QPDF_DOCUMENT_SERVER_DOUBLE_JAR;
inline const std::string k_java = QPDF_TEST_JAVA;
inline const std::regex k_port_line("running on port: ([0-9]+)");
inline constexpr const char* k_started_line = "Started QVPDFApplication in 0.1 seconds";

class TempDir {
  public:
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "qpdf-double-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        path_ = fs::canonical(pattern);
    }
    ~TempDir() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

// One end of a child's output pipe, read line by line with a deadline.
class LineReader {
  public:
    explicit LineReader(int fd) : fd_(fd) {}
    ~LineReader() { ::close(fd_); }
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;

    // The next line without its line feed; nothing at the end of the stream or
    // when the deadline passes first.
    std::optional<std::string> next(Clock::time_point deadline) {
        for (;;) {
            if (auto end = buffer_.find('\n'); end != std::string::npos) {
                std::string line = buffer_.substr(0, end);
                buffer_.erase(0, end + 1);
                return line;
            }
            if (eof_) {
                if (buffer_.empty())
                    return std::nullopt;
                return std::exchange(buffer_, {});
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left <= 0ms)
                return std::nullopt;
            pollfd pfd{fd_, POLLIN, 0};
            if (::poll(&pfd, 1, static_cast<int>(left.count())) <= 0)
                continue;
            char chunk[4096];
            ssize_t got = ::read(fd_, chunk, sizeof chunk);
            if (got <= 0)
                eof_ = true;
            else
                buffer_.append(chunk, static_cast<size_t>(got));
        }
    }

    std::vector<std::string> rest(Clock::time_point deadline) {
        std::vector<std::string> lines;
        while (auto line = next(deadline))
            lines.push_back(*line);
        return lines;
    }

  private:
    int fd_;
    std::string buffer_;
    bool eof_ = false;
};

struct Launch {
    std::string program = k_java;
    std::vector<std::string> args{};
    std::map<std::string, std::string> env{}; // added to this process's environment
    fs::path cwd{};                           // empty: this process's
};

// A started JVM with standard input on /dev/null (already at its end) and its
// two outputs on pipes. Killed and reaped when it goes out of scope.
class Child {
  public:
    explicit Child(const Launch& launch) {
        int out[2], err[2];
        if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe2 failed");

        std::vector<std::string> argv_text{launch.program};
        argv_text.insert(argv_text.end(), launch.args.begin(), launch.args.end());
        std::vector<std::string> env_text;
        for (char** entry = environ; *entry != nullptr; ++entry) {
            std::string_view item(*entry);
            std::string name(item.substr(0, item.find('=')));
            // Options the launcher would add to the JVM's arguments, and
            // knobs from an outer run, would spoil what the tests compare.
            if (name.starts_with("QPDF_DOUBLE_") || name == "JDK_JAVA_OPTIONS" ||
                name == "JAVA_TOOL_OPTIONS" || name == "_JAVA_OPTIONS" || launch.env.contains(name))
                continue;
            env_text.emplace_back(item);
        }
        for (const auto& [name, value] : launch.env)
            env_text.push_back(name + "=" + value);

        auto pointers = [](std::vector<std::string>& texts) {
            std::vector<char*> result;
            for (auto& text : texts)
                result.push_back(text.data());
            result.push_back(nullptr);
            return result;
        };
        auto argv = pointers(argv_text);
        auto envp = pointers(env_text);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
        if (!launch.cwd.empty())
            posix_spawn_file_actions_addchdir_np(&actions, launch.cwd.c_str());
        int failed =
            ::posix_spawn(&pid_, launch.program.c_str(), &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        ::close(err[1]);
        out_.emplace(out[0]);
        err_.emplace(err[0]);
        if (failed != 0)
            throw std::runtime_error(fmt::format("posix_spawn {}: error {}", launch.program, failed));
    }

    ~Child() {
        if (pid_ > 0 && !status_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return pid_; }
    LineReader& out() { return *out_; }
    LineReader& err() { return *err_; }

    // Reads standard output up to the port line and answers the port.
    int port(std::chrono::seconds limit = 120s) {
        auto deadline = Clock::now() + limit;
        while (auto line = out_->next(deadline)) {
            std::smatch match;
            if (std::regex_match(*line, match, k_port_line))
                return std::stoi(match[1]);
        }
        throw std::runtime_error("the double announced no port");
    }

    // The exit code, or nothing when the child did not end in time or ended
    // by a signal.
    std::optional<int> exit_code(std::chrono::seconds limit = 120s) {
        auto deadline = Clock::now() + limit;
        while (!status_ && Clock::now() < deadline) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_)
                status_ = status;
            else
                std::this_thread::sleep_for(10ms);
        }
        if (!status_ || !WIFEXITED(*status_))
            return std::nullopt;
        return WEXITSTATUS(*status_);
    }

  private:
    pid_t pid_ = -1;
    std::optional<int> status_;
    std::optional<LineReader> out_;
    std::optional<LineReader> err_;
};

struct HttpAnswer {
    int status = 0;
    std::string head;
    std::string body;
};

// One HTTP/1.0 exchange on a fresh loopback connection, read to its end.
inline HttpAnswer http(int port, std::string_view method, std::string_view target, std::string_view body = {},
                       std::string_view content_type = {}) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw std::runtime_error("socket failed");
    // Only a bound against a double that never answers: rendering work on a
    // loaded machine can take far longer than on a quiet one.
    timeval timeout{120, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        throw std::runtime_error(fmt::format("cannot connect to port {}", port));
    }
    std::string type = content_type.empty() ? "" : fmt::format("Content-Type: {}\r\n", content_type);
    std::string request =
        fmt::format("{} {} HTTP/1.0\r\nHost: 127.0.0.1:{}\r\n{}Content-Length: {}\r\n\r\n{}", method, target,
                    port, type, body.size(), body);
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
        ::close(fd);
        throw std::runtime_error("send failed");
    }
    std::string raw;
    char chunk[4096];
    ssize_t got;
    while ((got = ::recv(fd, chunk, sizeof chunk, 0)) > 0)
        raw.append(chunk, static_cast<size_t>(got));
    ::close(fd);

    HttpAnswer answer;
    auto split = raw.find("\r\n\r\n");
    if (split == std::string::npos)
        throw std::runtime_error("no complete HTTP answer: " + raw);
    answer.head = raw.substr(0, split);
    answer.body = raw.substr(split + 4);
    std::istringstream status_line(answer.head);
    std::string version;
    status_line >> version >> answer.status;
    return answer;
}

inline json read_json(const fs::path& file) {
    std::ifstream in(file);
    return json::parse(in);
}

inline std::vector<json> read_json_lines(const fs::path& file) {
    std::ifstream in(file);
    std::vector<json> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(json::parse(line));
    return lines;
}

inline std::string read_text(const fs::path& file) {
    std::ifstream in(file);
    return {std::istreambuf_iterator<char>(in), {}};
}

} // namespace doubles::test
