// Runs the two benchmarks and prints each against its peer, measured in the
// same run:
//   first paint: bench_shell showing page/paint.html from its own executable,
//     against MiniBrowser showing the same page from this program's loopback
//     HTTP server; wall time from the process start until the page's request
//     for /painted arrives here, several runs of each in alternation;
//   bridge round trip: bench_shell's page/bridge.html sending the same bytes
//     through the "echo" command and through this server's /echo, and posting
//     the times to /result;
//   facilities: bench_shell's page/facilities.html reading a file of this
//     program's through "plugin:fs|read_file" against a GET of the same bytes
//     from this server's /file, and sending those bytes through the HTTP
//     facility to this server's /echo and reading them back against the
//     page's own POST to /echo;
//   client upload: bench_shell's page/upload.html posting the bytes of /file
//     as the form field "fileInput" to this server's /upload through the web
//     UI's ShellHttpClient against the page's own fetch of the same form data;
//     /upload reads each form to its end, comparing the file's bytes as they
//     pass without keeping them, and answers a small JSON tally;
//   bulk: bench_shell's page/bulk.html (the web UI's bridge client) reading
//     a file through "plugin:fs|read_file", writing a Blob through
//     "plugin:fs|write_file" (against a POST of the same Blob to /sink) and
//     sending bytes through the HTTP facility to /echo and back, each against
//     the page's own fetch of the same bytes; the same read through the ipc:
//     scheme alone; 1,000 small calls through the client, the scheme and the
//     bulk endpoint; and calls of growing sizes on the scheme and the bulk
//     endpoint;
//   memory: the web process's peak memory while the page reads the file
//     once through "plugin:fs|read_file", above what it held just before;
//   files: bench_shell's page/files.html (the web UI's PDF engines) on a PDF
//     of 1,000 pages and --size bytes, linearized and not, against the
//     system's pdftoppm and pdfinfo on the same file: the file thumbnail,
//     the page metadata of every page, PDFium opening the file and drawing
//     page 1, and the first ten page thumbnails; then page/filestore.html
//     storing a file in the browser database through the web UI's file store
//     and reading it back, against the file-system facility writing and
//     reading the same bytes, and extracting an archive of 200 PDFs through
//     the web UI's ZIP service, against `unzip -p` of the same archive.
//   workbench: bench_shell's page/workbench.html (the web UI's page editor
//     in its providers) on the same kind of 1,000-page PDF: from choosing
//     the page editor until the first 8 page pictures show, and from jumping
//     to the last page until the cards then in view have pictures, each
//     against the rendering library drawing the same pages from the same
//     bytes in the same page; Export PDF with a split after page 500 and
//     pages 1-10 turned until the ZIP's bytes exist, against qpdf making the
//     same two parts.
//
//     bench_driver --shell PATH --minibrowser PATH --pages DIR [--runs N]
//                  [--rounds N] [--size BYTES] [--log FILE]
//                  [--only first-paint|bridge|facilities|client-upload|bulk|memory|files|workbench|
//                          file-store]
//
//     --only file-store runs only the file store and the ZIP service of "files".

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <optional>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <arpa/inet.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Thrown, not exited with, so that every program started is ended on the way out.
[[noreturn]] void die(const std::string& message) { throw std::runtime_error(message); }

// ---- Following a multipart/form-data body as it streams in ----

// Notes the field names of the parts and compares the bytes of the part
// "fileInput" with the expected file as they pass; keeps nothing but a
// possible delimiter cut across two pieces and an unfinished part header.
class FormTally {
  public:
    FormTally(std::string_view boundary, std::string_view expected)
        // The body's first delimiter has no line break before it: one is
        // supplied, so that every delimiter looks the same.
        : m_delimiter("\r\n--" + std::string(boundary)), m_expected(expected), m_pending("\r\n") {}

    void feed(std::string_view bytes) {
        m_pending.append(bytes);
        std::size_t at = 0;
        while (step(at)) {
        }
        m_pending.erase(0, at);
    }

    // The closing delimiter came and every part before it was well formed.
    bool complete() const { return m_state == State::done && !m_malformed; }
    bool intact() const { return complete() && m_file_matches && m_file_bytes == m_expected.size(); }
    std::size_t file_bytes() const { return m_file_bytes; }

  private:
    enum class State { preamble, after_delimiter, head, content, done };

    // Goes one step on from `at`; false when it needs more bytes.
    bool step(std::size_t& at) {
        switch (m_state) {
        case State::preamble:
        case State::content: {
            auto found = m_pending.find(m_delimiter, at);
            // Short of a delimiter, all but a tail that may be its beginning.
            std::size_t end =
                found != std::string::npos
                    ? found
                    : m_pending.size() - std::min(m_pending.size() - at, m_delimiter.size() - 1);
            if (m_state == State::content)
                take(std::string_view(m_pending).substr(at, end - at));
            at = end;
            if (found == std::string::npos)
                return false;
            at += m_delimiter.size();
            m_state = State::after_delimiter;
            return true;
        }
        case State::after_delimiter: {
            if (m_pending.size() - at < 2)
                return false;
            auto next = std::string_view(m_pending).substr(at, 2);
            at += 2;
            m_state = next == "--" ? State::done : next == "\r\n" ? State::head : fail();
            return m_state != State::done;
        }
        case State::head: {
            auto end = m_pending.find("\r\n\r\n", at);
            if (end == std::string::npos) {
                if (m_pending.size() - at > 16384)
                    m_state = fail();
                return false;
            }
            m_part = field_name(std::string_view(m_pending).substr(at, end - at));
            at = end + 4;
            m_state = State::content;
            return true;
        }
        case State::done:
            at = m_pending.size(); // the epilogue
            return false;
        }
        return false;
    }

    State fail() {
        m_malformed = true;
        return State::done;
    }

    // The name="…" of the part's Content-Disposition.
    static std::string field_name(std::string_view head) {
        static constexpr std::string_view k_name = "name=\"";
        for (std::size_t at = head.find(k_name); at != std::string_view::npos;
             at = head.find(k_name, at + 1)) {
            if (at > 0 && head[at - 1] != ' ' && head[at - 1] != ';')
                continue; // "filename="
            auto value = head.substr(at + k_name.size());
            return std::string(value.substr(0, value.find('"')));
        }
        return {};
    }

    void take(std::string_view bytes) {
        if (m_part != "fileInput" || bytes.empty())
            return;
        if (m_file_bytes > m_expected.size() || bytes.size() > m_expected.size() - m_file_bytes ||
            std::memcmp(bytes.data(), m_expected.data() + m_file_bytes, bytes.size()) != 0)
            m_file_matches = false;
        m_file_bytes += bytes.size();
    }

    std::string m_delimiter;
    std::string_view m_expected;
    std::string m_pending;
    State m_state = State::preamble;
    std::string m_part;
    std::size_t m_file_bytes = 0;
    bool m_file_matches = true;
    bool m_malformed = false;
};

// The boundary parameter of a multipart Content-Type, quoted or not.
std::string boundary_of(std::string_view type) {
    auto at = type.find("boundary=");
    if (at == std::string_view::npos)
        return {};
    auto value = type.substr(at + 9);
    if (value.starts_with('"')) {
        value.remove_prefix(1);
        return std::string(value.substr(0, value.find('"')));
    }
    value = value.substr(0, value.find(';'));
    while (!value.empty() && value.back() == ' ')
        value.remove_suffix(1);
    return std::string(value);
}

// ---- The loopback HTTP server: one thread per connection, keep-alive ----

struct Request {
    std::string method;
    std::string path; // without the query
    std::map<std::string, std::string> headers; // names in lower case
    std::string body;
};

class Server {
public:
    explicit Server(std::filesystem::path pages) : m_pages(std::move(pages)) {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(m_listener, 64) != 0 ||
            ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            die("cannot listen on loopback");
        m_port = ntohs(address.sin_port);
        std::thread([this] { accept_loop(); }).detach();
    }

    int port() const { return m_port; }

    // The bytes of GET /file; set before any page asks for them.
    void set_file(std::string bytes) { m_file = std::move(bytes); }

    // Forgets the last signals and uploads, before a program starts.
    void reset() {
        std::lock_guard lock(m_mutex);
        m_marked = false;
        m_painted.reset();
        m_result.reset();
        m_uploads = {};
    }

    // The forms /upload has read since the last reset: those that brought the
    // whole of /file's bytes in "fileInput", and all others.
    struct Uploads {
        int intact = 0;
        int broken = 0;
    };
    Uploads uploads() {
        std::lock_guard lock(m_mutex);
        return m_uploads;
    }
    std::optional<Clock::time_point> wait_painted(std::chrono::seconds timeout) {
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, timeout, [&] { return m_painted.has_value(); });
        return m_painted;
    }
    bool wait_marked(std::chrono::seconds timeout) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, timeout, [&] { return m_marked; });
    }
    std::optional<std::string> wait_result(std::chrono::seconds timeout) {
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, timeout, [&] { return m_result.has_value(); });
        return m_result;
    }

private:
    void accept_loop() {
        for (;;) {
            int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0)
                std::thread([this, client] { serve(client); }).detach();
        }
    }

    void serve(int client) {
        std::string buffer;
        for (;;) {
            auto request = read_head(client, buffer);
            if (!request)
                break;
            if (request->method == "POST" && request->path == "/upload") {
                if (!take_upload(client, *request, buffer))
                    break;
            } else if (!read_body(client, *request, buffer) || !answer(client, *request))
                break;
        }
        ::close(client);
    }

    // The head of one request off the connection; `buffer` keeps what was
    // read past it.
    static std::optional<Request> read_head(int client, std::string& buffer) {
        std::size_t end;
        while ((end = buffer.find("\r\n\r\n")) == std::string::npos) {
            if (!read_more(client, buffer, 65536))
                return std::nullopt;
        }
        Request request;
        std::istringstream head(buffer.substr(0, end));
        std::string line, target;
        std::getline(head, line);
        std::istringstream(line) >> request.method >> target;
        request.path = target.substr(0, target.find('?'));
        while (std::getline(head, line)) {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            auto colon = line.find(':');
            if (colon == std::string::npos)
                continue;
            std::string name = line.substr(0, colon);
            std::ranges::transform(name, name.begin(), [](unsigned char c) { return std::tolower(c); });
            auto value = line.substr(colon + 1);
            value.erase(0, value.find_first_not_of(' '));
            request.headers[name] = value;
        }
        buffer.erase(0, end + 4);
        return request;
    }

    // The length the request gives its body; none for a chunked one, which
    // the pages never send.
    static std::optional<std::size_t> body_length(const Request& request) {
        if (auto found = request.headers.find("content-length"); found != request.headers.end())
            return std::stoull(found->second);
        if (request.headers.contains("transfer-encoding"))
            return std::nullopt;
        return 0;
    }

    // The body of `request` into its own string: no copy through the buffer.
    static bool read_body(int client, Request& request, std::string& buffer) {
        auto known = body_length(request);
        if (!known)
            return false;
        std::size_t length = *known;
        request.body = std::move(buffer);
        buffer.clear();
        if (request.body.size() > length) {
            buffer = request.body.substr(length);
            request.body.resize(length);
        }
        request.body.reserve(length);
        while (request.body.size() < length)
            if (!read_more(client, request.body, length - request.body.size()))
                return false;
        return true;
    }

    // Reads a multipart form to its end through a FormTally, a piece at a
    // time, and answers what it found: {"field", "bytes", "intact"}.
    bool take_upload(int client, Request& request, std::string& buffer) {
        auto length = body_length(request);
        if (!length) {
            respond(client, 411, "text/plain", "a length is required");
            return false;
        }
        FormTally tally(boundary_of(request.headers["content-type"]), m_file);
        std::size_t left = *length;
        std::size_t buffered = std::min(left, buffer.size());
        tally.feed(std::string_view(buffer).substr(0, buffered));
        buffer.erase(0, buffered);
        left -= buffered;
        std::string piece;
        while (left > 0) {
            if (!read_more(client, piece, left))
                return false;
            tally.feed(piece);
            left -= piece.size();
            piece.clear();
        }
        {
            std::lock_guard lock(m_mutex);
            ++(tally.intact() ? m_uploads.intact : m_uploads.broken);
        }
        nlohmann::json answer{
            {"field", "fileInput"}, {"bytes", tally.file_bytes()}, {"intact", tally.intact()}};
        return respond(client, tally.complete() ? 200 : 400, "application/json", answer.dump());
    }

    static bool read_more(int client, std::string& into, std::size_t most) {
        std::size_t old = into.size();
        into.resize(old + std::min<std::size_t>(most, 1 << 20));
        ssize_t got = ::recv(client, into.data() + old, into.size() - old, 0);
        into.resize(old + static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
        return got > 0;
    }

    static bool send_all(int client, std::string_view bytes) {
        while (!bytes.empty()) {
            ssize_t sent = ::send(client, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (sent <= 0)
                return false;
            bytes.remove_prefix(static_cast<std::size_t>(sent));
        }
        return true;
    }

    static bool respond(int client, int status, std::string_view type, std::string_view body,
                        std::string_view extra_headers = "") {
        std::string head = fmt::format("HTTP/1.1 {} {}\r\nContent-Length: {}\r\nCache-Control: no-store\r\n"
                                       "Access-Control-Allow-Origin: *\r\n{}",
                                       status, status < 300 ? "OK" : "Error", body.size(), extra_headers);
        if (!type.empty())
            head += fmt::format("Content-Type: {}\r\n", type);
        head += "\r\n";
        return send_all(client, head) && send_all(client, body);
    }

    bool answer(int client, Request& request) {
        if (request.method == "OPTIONS")
            return respond(client, 204, "", "",
                           "Access-Control-Allow-Methods: GET, POST\r\n"
                           "Access-Control-Allow-Headers: Content-Type\r\nAccess-Control-Max-Age: 600\r\n");
        if (request.path == "/echo" && request.method == "POST")
            return respond(client, 200, "application/octet-stream", request.body);
        if (request.path == "/file" && request.method == "GET")
            return respond(client, 200, "application/octet-stream", m_file);
        if (request.path == "/sink" && request.method == "POST")
            return respond(client, 200, "application/json", fmt::format(R"({{"bytes":{}}})", request.body.size()));
        if (request.path == "/mark") {
            {
                std::lock_guard lock(m_mutex);
                m_marked = true;
            }
            m_changed.notify_all();
            return respond(client, 204, "", "");
        }
        if (request.path == "/painted" || request.path == "/result") {
            {
                std::lock_guard lock(m_mutex);
                if (request.path == "/painted")
                    m_painted = m_painted.value_or(Clock::now());
                else
                    m_result = request.body;
            }
            m_changed.notify_all();
            return respond(client, 204, "", "");
        }
        // The pages themselves, for MiniBrowser.
        auto name = std::filesystem::path(request.path).filename();
        std::ifstream file(m_pages / name, std::ios::binary);
        if (name.empty() || !file)
            return respond(client, 404, "text/plain", "not found");
        std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        return respond(client, 200, "text/html; charset=utf-8", bytes);
    }

    std::filesystem::path m_pages;
    int m_listener = -1;
    int m_port = 0;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::optional<Clock::time_point> m_painted;
    bool m_marked = false;
    std::optional<std::string> m_result;
    Uploads m_uploads;
    std::string m_file;
};

// ---- The programs under measure ----

class Child {
public:
    // Starts the program in a process group of its own, so that it and the
    // engine's processes it starts can be ended together.
    Child(const std::vector<std::string>& argv, const std::string& log) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attributes, 0);
        std::vector<char*> raw;
        for (const auto& arg : argv)
            raw.push_back(const_cast<char*>(arg.c_str()));
        raw.push_back(nullptr);
        int error = ::posix_spawn(&m_pid, raw[0], &actions, &attributes, raw.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        if (error != 0)
            die(fmt::format("cannot start {}: {}", argv[0], std::strerror(error)));
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return m_pid; }

    // Ends the program and whatever it started, and waits until all are gone.
    ~Child() {
        ::kill(-m_pid, SIGTERM);
        ::waitpid(m_pid, nullptr, 0);
        auto deadline = Clock::now() + std::chrono::seconds(5);
        while (::kill(-m_pid, 0) == 0 && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ::kill(-m_pid, SIGKILL);
    }

private:
    pid_t m_pid = -1;
};

double median(std::vector<double> values) {
    std::ranges::sort(values);
    std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::string list(const std::vector<double>& values) {
    std::string out;
    for (double value : values)
        out += fmt::format("{}{:.0f}", out.empty() ? "" : " ", value);
    return out;
}

struct Options {
    std::string shell;
    std::string minibrowser;
    std::string pages;
    std::string log = "/dev/null";
    int runs = 7;
    int rounds = 5;
    std::size_t size = 50 * 1000 * 1000;
    std::string only; // one benchmark, else all
};

Options parse(int argc, char** argv) {
    Options options;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string name = argv[i], value = argv[i + 1];
        if (name == "--shell")
            options.shell = value;
        else if (name == "--minibrowser")
            options.minibrowser = value;
        else if (name == "--pages")
            options.pages = value;
        else if (name == "--log")
            options.log = value;
        else if (name == "--runs")
            options.runs = std::stoi(value);
        else if (name == "--rounds")
            options.rounds = std::stoi(value);
        else if (name == "--size")
            options.size = std::stoull(value);
        else if (name == "--only")
            options.only = value;
        else
            die("unknown option " + name);
    }
    if (argc % 2 == 0 || options.shell.empty() || options.minibrowser.empty() || options.pages.empty() ||
        options.runs < 1 || options.rounds < 1 ||
        (!options.only.empty() && options.only != "first-paint" && options.only != "bridge" &&
         options.only != "facilities" && options.only != "client-upload" && options.only != "bulk" &&
         options.only != "memory" && options.only != "files" && options.only != "file-store" &&
         options.only != "workbench"))
        die("usage: bench_driver --shell PATH --minibrowser PATH --pages DIR [--runs N] [--rounds N] "
            "[--size BYTES] [--log FILE] "
            "[--only first-paint|bridge|facilities|client-upload|bulk|memory|files|file-store|workbench]");
    return options;
}

// Milliseconds from the program's start until its page said it painted.
double time_to_paint(Server& server, const std::vector<std::string>& argv, const std::string& log) {
    server.reset();
    auto start = Clock::now();
    Child child(argv, log);
    auto painted = server.wait_painted(std::chrono::seconds(60));
    if (!painted)
        die(fmt::format("{} did not paint within 60 s (its output: {})", argv[0], log));
    return std::chrono::duration<double, std::milli>(*painted - start).count();
}

void first_paint(Server& server, const Options& options) {
    std::string query = fmt::format("paint.html?port={}", server.port());
    std::vector<std::string> shell{options.shell, query};
    std::vector<std::string> minibrowser{options.minibrowser, fmt::format("http://127.0.0.1:{}/{}", server.port(), query)};
    auto settle = [] { std::this_thread::sleep_for(std::chrono::milliseconds(300)); };

    // One untimed start each: the file system's caches warm for both.
    time_to_paint(server, shell, options.log);
    settle();
    time_to_paint(server, minibrowser, options.log);
    settle();
    std::vector<double> shell_ms, minibrowser_ms;
    for (int run = 0; run < options.runs; ++run) {
        bool shell_first = run % 2 == 0;
        for (int turn = 0; turn < 2; ++turn) {
            if ((turn == 0) == shell_first)
                shell_ms.push_back(time_to_paint(server, shell, options.log));
            else
                minibrowser_ms.push_back(time_to_paint(server, minibrowser, options.log));
            settle();
        }
    }
    std::printf("first-paint runs (ms): shell %s; MiniBrowser %s\n", list(shell_ms).c_str(),
                list(minibrowser_ms).c_str());
    double a = median(shell_ms), b = median(minibrowser_ms);
    std::printf("first-paint: shell %.0f ms, MiniBrowser %.0f ms, ratio %.2f\n", a, b, a / b);
    std::fflush(stdout);
}

// Runs bench_shell with `argv` (a page and its query first) until the page
// posts its report, and answers the report.
// Prints each stage's median over the runs of every list (a run: [name, ms]
// pairs), in the order the page took them.
void print_stage_medians(const char* what, std::initializer_list<const nlohmann::json*> run_lists) {
    std::vector<std::string> order;
    std::map<std::string, std::vector<double>> stages;
    for (const auto* runs : run_lists)
        for (const auto& run : *runs)
            for (const auto& pair : run) {
                auto name = pair.at(0).get<std::string>();
                if (!stages.contains(name))
                    order.push_back(name);
                stages[name].push_back(pair.at(1).get<double>());
            }
    std::string line;
    for (const auto& name : order)
        line += fmt::format("{}{} {:.0f}", line.empty() ? "" : ", ", name, median(stages[name]));
    std::printf("  %s stages (median ms): %s\n", what, line.c_str());
}

nlohmann::json page_report(Server& server, const Options& options, std::vector<std::string> argv,
                           std::string_view what) {
    server.reset();
    argv.insert(argv.begin(), options.shell);
    std::string result;
    {
        Child child(argv, options.log);
        // Ten minutes, and two seconds more for every megabyte past the default 50.
        auto limit = std::chrono::seconds(600 + 2 * (std::max<std::size_t>(options.size, 50'000'000) - 50'000'000) / 1'000'000);
        auto posted = server.wait_result(limit);
        if (!posted)
            die(fmt::format("the {} page posted no result within {} s (the shell's output: {})", what,
                            limit.count(), options.log));
        result = *posted;
    }
    auto report = nlohmann::json::parse(result, nullptr, false);
    if (report.is_discarded() || !report.is_object())
        die(fmt::format("the {} page posted no report: {}", what, result));
    if (report.contains("error"))
        die(fmt::format("the {} page failed: {}", what, report["error"].get<std::string>()));
    return report;
}

void bridge_round_trip(Server& server, const Options& options) {
    auto report = page_report(
        server, options,
        {fmt::format("bridge.html?port={}&size={}&rounds={}", server.port(), options.size, options.rounds)},
        "bridge");
    auto bridge = report.at("bridge").get<std::vector<double>>();
    auto http = report.at("http").get<std::vector<double>>();
    std::printf("bridge round trip runs (ms): bridge %s; loopback HTTP %s\n", list(bridge).c_str(),
                list(http).c_str());
    double a = median(bridge), b = median(http);
    std::printf("bridge %.0f MB round trip: bridge %.0f ms, loopback HTTP %.0f ms, ratio %.2f\n",
                static_cast<double>(options.size) / 1e6, a, b, a / b);
    std::fflush(stdout);
}

// `size` incompressible bytes (xorshift32), the same in every run.
std::string make_bytes(std::size_t size) {
    std::string bytes(size, '\0');
    std::uint32_t x = 0x9e3779b9;
    for (std::size_t i = 0; i < size; i += 4) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        std::memcpy(bytes.data() + i, &x, std::min<std::size_t>(4, size - i));
    }
    return bytes;
}

// A folder of its own for the file the page reads, gone with it.
class DataFolder {
  public:
    DataFolder() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "quorvane-bench-data.XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            die(fmt::format("cannot make a folder for the data: {}", std::strerror(errno)));
        m_path = pattern;
    }
    DataFolder(const DataFolder&) = delete;
    DataFolder& operator=(const DataFolder&) = delete;
    ~DataFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    const std::filesystem::path& path() const { return m_path; }

  private:
    std::filesystem::path m_path;
};

std::string percent_encoded(std::string_view text) {
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~' || c == '/')
            out += static_cast<char>(c);
        else
            out += fmt::format("%{:02X}", c);
    }
    return out;
}

void print_ratio(const nlohmann::json& times, std::string_view name, std::string_view facility_side,
                 double megabytes) {
    auto facility = times.at("facility").get<std::vector<double>>();
    auto http = times.at("http").get<std::vector<double>>();
    std::printf("%s runs (ms): %s %s; loopback HTTP %s\n", std::string(name).c_str(),
                std::string(facility_side).c_str(), list(facility).c_str(), list(http).c_str());
    double a = median(facility), b = median(http);
    std::printf("%s %.0f MB: %s %.0f ms, loopback HTTP %.0f ms, ratio %.2f\n", std::string(name).c_str(),
                megabytes, std::string(facility_side).c_str(), a, b, a / b);
}

void facilities(Server& server, const Options& options) {
    DataFolder folder;
    auto file = folder.path() / "data.bin";
    std::string bytes = make_bytes(options.size);
    {
        std::ofstream out(file, std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out.flush())
            die(fmt::format("cannot write {}", file.string()));
    }
    server.set_file(std::move(bytes));
    auto report = page_report(server, options,
                              {fmt::format("facilities.html?port={}&rounds={}&file={}", server.port(),
                                           options.rounds, percent_encoded(file.string())),
                               folder.path().string()},
                              "facilities");
    double megabytes = static_cast<double>(options.size) / 1e6;
    print_ratio(report.at("read"), "fs read_file", "read_file", megabytes);
    print_ratio(report.at("upload"), "http facility upload + download", "facility", megabytes);
    std::fflush(stdout);
}

void client_upload(Server& server, const Options& options) {
    server.set_file(make_bytes(options.size));
    auto report = page_report(server, options,
                              {fmt::format("upload.html?port={}&rounds={}", server.port(), options.rounds)},
                              "client upload");
    // Each side's untimed turn and its timed rounds, every one of them whole.
    auto uploads = server.uploads();
    int expected = 2 * (options.rounds + 1);
    if (uploads.intact != expected || uploads.broken != 0)
        die(fmt::format("/upload read {} intact forms and {} broken ones, not {} intact", uploads.intact,
                        uploads.broken, expected));
    print_ratio(report.at("upload"), "ShellHttpClient form upload", "ShellHttpClient",
                static_cast<double>(options.size) / 1e6);
    std::fflush(stdout);
}

// The file the bulk pages read, in a folder of their own that they may also write to.
struct BulkData {
    DataFolder folder;
    std::filesystem::path file = folder.path() / "data.bin";

    BulkData(Server& server, std::size_t size) {
        std::string bytes = make_bytes(size);
        std::ofstream out(file, std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out.flush())
            die(fmt::format("cannot write {}", file.string()));
        server.set_file(std::move(bytes));
    }
};

void print_sides(const nlohmann::json& times, std::string_view name, std::string_view side,
                 std::string_view peer, std::string_view side_label, std::string_view peer_label,
                 std::string_view unit) {
    auto a_runs = times.at(std::string(side)).get<std::vector<double>>();
    auto b_runs = times.at(std::string(peer)).get<std::vector<double>>();
    double a = median(a_runs), b = median(b_runs);
    std::printf("%s runs (ms): %s %s; %s %s\n", std::string(name).c_str(), std::string(side_label).c_str(),
                list(a_runs).c_str(), std::string(peer_label).c_str(), list(b_runs).c_str());
    std::printf("%s%s: %s %.0f ms, %s %.0f ms, ratio %.2f\n", std::string(name).c_str(), std::string(unit).c_str(),
                std::string(side_label).c_str(), a, std::string(peer_label).c_str(), b, a / b);
}

void bulk(Server& server, const Options& options) {
    BulkData data(server, options.size);
    auto written = data.folder.path() / "written.bin";
    // Past 100 MB only the product's paths and their peers: the scheme alone
    // takes minutes for such a read, and the small calls do not depend on the size.
    bool large = options.size > 100'000'000;
    auto report = page_report(server, options,
                              {fmt::format("bulk.html?port={}&rounds={}&file={}&written={}{}", server.port(),
                                           options.rounds, percent_encoded(data.file.string()),
                                           percent_encoded(written.string()), large ? "&mode=large" : ""),
                               data.folder.path().string()},
                              "bulk");
    std::string mb = fmt::format(" {:.0f} MB", static_cast<double>(options.size) / 1e6);
    print_sides(report.at("read"), "bulk: fs read_file", "facility", "http", "read_file", "loopback HTTP", mb);
    if (report.at("read").contains("scheme"))
        print_sides(report.at("read"), "bulk: fs read_file on the ipc: scheme", "scheme", "http", "read_file",
                    "loopback HTTP", mb);
    print_sides(report.at("write"), "bulk: fs write_file from a Blob", "facility", "http", "write_file",
                "loopback HTTP", mb);
    print_sides(report.at("http"), "bulk: http facility upload + download", "facility", "http", "facility",
                "loopback HTTP", mb);
    if (report.contains("httpStages"))
        print_stage_medians("http facility", {&report.at("httpStages")});
    if (report.contains("small")) {
        print_sides(report.at("small"), "bulk: 1,000 small calls, client against today's scheme calls", "client",
                    "scheme", "client", "scheme", "");
        print_sides(report.at("small"), "bulk: 1,000 small calls, bulk endpoint against the scheme", "bulk",
                    "scheme", "bulk", "scheme", "");
        std::printf("bulk: per call (ms) by body size:");
        for (const auto& [size, sides] : report.at("sizes").items())
            std::printf(" %s B scheme %.2f bulk %.2f;", size.c_str(), sides.at("scheme").get<double>(),
                        sides.at("bulk").get<double>());
        std::printf("\n");
    }
    std::fflush(stdout);
}

// The resident memory (kB) of the web processes the program started: the
// current one and the peak, summed over them.
std::pair<long, long> web_process_memory(pid_t group) {
    long rss = 0, peak = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        auto name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        std::getline(stat, line);
        auto close = line.rfind(')');
        auto open = line.find('(');
        if (close == std::string::npos || open == std::string::npos)
            continue;
        std::string comm = line.substr(open + 1, close - open - 1);
        std::istringstream rest(line.substr(close + 2));
        std::string state;
        long parent = 0, process_group = 0;
        rest >> state >> parent >> process_group;
        if (process_group != group || !comm.starts_with("WebKitWebProces"))
            continue;
        std::ifstream status(entry.path() / "status");
        while (std::getline(status, line)) {
            if (line.starts_with("VmRSS:"))
                rss += std::stol(line.substr(6));
            else if (line.starts_with("VmHWM:"))
                peak += std::stol(line.substr(6));
        }
    }
    return {rss, peak};
}

void memory(Server& server, const Options& options) {
    BulkData data(server, options.size);
    server.reset();
    std::vector<std::string> argv{options.shell,
                                  fmt::format("bulk.html?port={}&mode=memory&file={}", server.port(),
                                              percent_encoded(data.file.string())),
                                  data.folder.path().string()};
    Child child(argv, options.log);
    if (!server.wait_marked(std::chrono::seconds(120)))
        die("the memory page did not start its read");
    auto [before, peak_before] = web_process_memory(child.pid());
    auto posted = server.wait_result(std::chrono::seconds(600));
    if (!posted)
        die("the memory page posted no result");
    auto report = nlohmann::json::parse(*posted, nullptr, false);
    if (report.is_discarded() || report.contains("error"))
        die(fmt::format("the memory page failed: {}", *posted));
    auto [after, peak] = web_process_memory(child.pid());
    double file_mb = static_cast<double>(options.size) / 1e6;
    double grown_mb = static_cast<double>(peak - before) * 1024 / 1e6;
    std::printf("memory: web process before the read %.0f MB (peak so far %.0f MB), peak %.0f MB, after %.0f MB; "
                "read %.0f MB in %.0f ms; peak growth %.0f MB = %.2f x the file\n",
                static_cast<double>(before) * 1024 / 1e6, static_cast<double>(peak_before) * 1024 / 1e6,
                static_cast<double>(peak) * 1024 / 1e6, static_cast<double>(after) * 1024 / 1e6, file_mb,
                report.at("ms").get<double>(), grown_mb, grown_mb / file_mb);
    std::fflush(stdout);
}

// ---- The PDF engines against the system's PDF tools ----

// Runs a tool to its end with its output discarded; answers the wall time (ms).
double run_tool(const std::vector<std::string>& argv) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<char*> raw;
    for (const auto& arg : argv)
        raw.push_back(const_cast<char*>(arg.c_str()));
    raw.push_back(nullptr);
    auto start = Clock::now();
    pid_t pid = -1;
    int error = ::posix_spawnp(&pid, raw[0], &actions, nullptr, raw.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0)
        die(fmt::format("cannot start {}: {}", argv[0], std::strerror(error)));
    int status = 0;
    ::waitpid(pid, &status, 0);
    double elapsed = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        die(fmt::format("{} failed (status {})", argv[0], status));
    return elapsed;
}

// A PDF of `pages` A4 pages (a multiple of 10) of about `size` bytes in all:
// each page a line of text over an incompressible grey picture of its own,
// uncompressed; the page tree two levels deep, ten pages a node, as document
// producers lay it out.
std::string make_pdf(std::size_t size, int pages) {
    const int width = 250;
    const int height = static_cast<int>(std::max<std::size_t>(1, size / static_cast<std::size_t>(pages) / width));
    const int nodes = pages / 10;
    const int first_page = 4 + nodes;
    std::string pdf = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
    std::vector<std::size_t> offsets;
    auto object = [&](const std::string& body) {
        offsets.push_back(pdf.size());
        pdf += fmt::format("{} 0 obj\n", offsets.size());
        pdf += body;
        pdf += "\nendobj\n";
    };
    std::string kids;
    for (int node = 0; node < nodes; ++node)
        kids += fmt::format("{} 0 R ", 4 + node);
    object("<< /Type /Catalog /Pages 2 0 R >>");
    object(fmt::format("<< /Type /Pages /Count {} /Kids [{}] >>", pages, kids));
    object("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    for (int node = 0; node < nodes; ++node) {
        std::string pages_of_node;
        for (int page = 10 * node; page < 10 * node + 10; ++page)
            pages_of_node += fmt::format("{} 0 R ", first_page + 3 * page);
        object(fmt::format("<< /Type /Pages /Parent 2 0 R /Count 10 /Kids [{}] >>", pages_of_node));
    }
    std::uint32_t x = 0x2545f491;
    for (int page = 0; page < pages; ++page) {
        int self = first_page + 3 * page;
        object(fmt::format("<< /Type /Page /Parent {} 0 R /MediaBox [0 0 595 842] /Contents {} 0 R "
                           "/Resources << /Font << /F1 3 0 R >> /XObject << /Im1 {} 0 R >> >> >>",
                           4 + page / 10, self + 1, self + 2));
        std::string content =
            fmt::format("BT /F1 24 Tf 72 780 Td (Page {}) Tj ET q 451 0 0 600 72 120 cm /Im1 Do Q", page + 1);
        object(fmt::format("<< /Length {} >>\nstream\n{}\nendstream", content.size(), content));
        std::string pixels(static_cast<std::size_t>(width) * height, '\0');
        for (auto& pixel : pixels) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            pixel = static_cast<char>(x);
        }
        object(fmt::format("<< /Type /XObject /Subtype /Image /Width {} /Height {} /ColorSpace /DeviceGray "
                           "/BitsPerComponent 8 /Length {} >>\nstream\n",
                           width, height, pixels.size()) +
               pixels + "\nendstream");
    }
    std::size_t xref = pdf.size();
    pdf += fmt::format("xref\n0 {}\n0000000000 65535 f \n", offsets.size() + 1);
    for (std::size_t offset : offsets)
        pdf += fmt::format("{:010} 00000 n \n", offset);
    pdf += fmt::format("trailer\n<< /Size {} /Root 1 0 R >>\nstartxref\n{}\n%%EOF\n", offsets.size() + 1, xref);
    return pdf;
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    if (!in && !in.eof())
        die(fmt::format("cannot read {}", path.string()));
    return bytes.str();
}

void files(Server& server, const Options& options) {
    constexpr int k_pages = 1000;
    DataFolder folder;
    auto plain = folder.path() / "plain.pdf";
    auto linearized = folder.path() / "linearized.pdf";
    {
        std::ofstream out(plain, std::ios::binary);
        std::string pdf = make_pdf(options.size, k_pages);
        out.write(pdf.data(), static_cast<std::streamsize>(pdf.size()));
        if (!out.flush())
            die(fmt::format("cannot write {}", plain.string()));
    }
    run_tool({"qpdf", "--linearize", plain.string(), linearized.string()});
    auto out = (folder.path() / "page").string();

    for (const auto& [variant, pdf] : {std::pair{"not linearized", plain}, std::pair{"linearized", linearized}}) {
        std::string bytes = read_file(pdf);
        double megabytes = static_cast<double>(bytes.size()) / 1e6;
        server.set_file(std::move(bytes));
        // The peers: page 1 as the file thumbnail draws it (at its scale, as
        // PNG), every page's size and rotation, the first ten pages as the
        // page thumbnails draw them (scale 1, JPEG at 80), and page 1 at scale 1.
        auto scale_dpi = [](double scale) { return fmt::format("{:.1f}", 72.0 * scale); };
        auto peers = [&](double scale) {
            return std::vector<std::pair<std::string, std::vector<std::string>>>{
                {"thumbnail", {"pdftoppm", "-f", "1", "-l", "1", "-r", scale_dpi(scale), "-png", pdf.string(), out}},
                {"metadata", {"pdfinfo", "-l", std::to_string(k_pages), pdf.string()}},
                {"pageThumbnails",
                 {"pdftoppm", "-f", "1", "-l", "10", "-r", "72", "-jpeg", "-jpegopt", "quality=80", pdf.string(), out}},
                {"pdfium", {"pdftoppm", "-f", "1", "-l", "1", "-r", "72", "-png", pdf.string(), out}},
            };
        };
        std::map<std::string, std::vector<double>> peer_ms;
        auto run_peers = [&](double scale, int rounds) {
            for (int round = 0; round < rounds; ++round)
                for (const auto& [name, argv] : peers(scale))
                    peer_ms[name].push_back(run_tool(argv));
        };
        // One untimed turn of the tools: the file is in the page cache for both sides.
        for (const auto& [name, argv] : peers(0.8))
            run_tool(argv);
        auto report = page_report(server, options,
                                  {fmt::format("files.html?port={}&rounds={}&pages={}", server.port(),
                                               options.rounds, k_pages)},
                                  "files");
        double scale = report.at("scale").get<double>();
        // The page's rounds and the tools' in alternation, so that both
        // sides see the machine in the same moods.
        run_peers(scale, options.rounds);
        auto page_again = page_report(server, options,
                                      {fmt::format("files.html?port={}&rounds={}&pages={}", server.port(),
                                                   options.rounds, k_pages)},
                                      "files");
        run_peers(scale, options.rounds);

        struct Item {
            const char* key;
            const char* what;
            const char* peer;
            double goal;
        };
        const Item items[] = {
            {"thumbnail", "file thumbnail (page 1 at the size's scale)", "pdftoppm page 1", 1.5},
            {"metadata", "page metadata of every page", "pdfinfo -l 1000", 2},
            {"pdfium", "PDFium open + page 1", "pdftoppm page 1", 2},
            {"pageThumbnails", "first 10 page thumbnails", "pdftoppm -l 10", 2},
        };
        std::printf("files, %.0f MB, %d pages, %s:\n", megabytes, k_pages, variant);
        for (const Item& item : items) {
            auto engine = report.at(item.key).get<std::vector<double>>();
            auto more = page_again.at(item.key).get<std::vector<double>>();
            engine.insert(engine.end(), more.begin(), more.end());
            const auto& peer = peer_ms.at(item.key);
            double a = median(engine), b = median(peer);
            std::printf("  %s runs (ms): web UI %s; %s %s\n", item.what, list(engine).c_str(), item.peer,
                        list(peer).c_str());
            std::printf("  %s: web UI %.0f ms, %s %.0f ms, ratio %.2f (goal at most %.1f)\n", item.what, a, item.peer,
                        b, a / b, item.goal);
        }
        std::printf("  PDFium engine start: %.0f ms\n", report.at("pdfiumStart").get<double>());
        print_stage_medians("PDFium", {&report.at("pdfiumStages"), &page_again.at("pdfiumStages")});
        print_stage_medians("PDFium, a scattered page at the viewer's zoom",
                            {&report.at("pageStages"), &page_again.at("pageStages")});
        print_stage_medians("rendering library", {&report.at("pdfjsStages"), &page_again.at("pdfjsStages")});
        std::fflush(stdout);
    }
}
// The same file `count` times in a row: a PDF head, a little text and mostly
// incompressible bytes, as the streams of real PDFs are.
void write_pdfs(const std::filesystem::path& folder, int count, std::size_t size) {
    std::filesystem::create_directories(folder);
    std::string noise = make_bytes(size);
    for (int i = 0; i < count; ++i) {
        std::string head = fmt::format("%PDF-1.7\n% file {}\n", i);
        for (int line = 0; head.size() < size / 10; ++line)
            head += fmt::format("BT /F1 12 Tf 72 {} Td (Line {} of file {}) Tj ET\n", 700 - line % 60, line, i);
        std::ofstream out(folder / fmt::format("doc-{:03}.pdf", i), std::ios::binary);
        out << head;
        out.write(noise.data() + i % 1024, static_cast<std::streamsize>(size - head.size()));
    }
}

double run_ms(const std::string& command) {
    auto start = Clock::now();
    if (std::system(command.c_str()) != 0)
        die(fmt::format("the peer failed: {}", command));
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void file_store(Server& server, const Options& options) {
    DataFolder folder;
    {
        std::string bytes = make_bytes(options.size);
        std::ofstream out(folder.path() / "data.bin", std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    // 200 PDFs of a fiftieth of --size each (50 MB in all by default), zipped at zip's default level.
    write_pdfs(folder.path() / "pdfs", 200, options.size / 200);
    auto zip = folder.path() / "files.zip";
    run_ms(fmt::format("cd '{}' && zip -q -r '{}' pdfs", folder.path().string(), zip.string()));
    std::filesystem::remove_all(folder.path() / "pdfs");

    auto report = page_report(server, options,
                              {fmt::format("filestore.html?port={}&rounds={}&folder={}", server.port(), options.rounds,
                                           percent_encoded(folder.path().string())),
                               folder.path().string()},
                              "file store");
    std::string unzip = fmt::format("unzip -p '{}' > /dev/null", zip.string());
    run_ms(unzip);
    std::vector<double> peer;
    for (int round = 0; round < options.rounds; ++round)
        peer.push_back(run_ms(unzip));

    auto store = report.at("store");
    auto idb = store.at("store").get<std::vector<double>>();
    auto fs = store.at("fs").get<std::vector<double>>();
    double megabytes = static_cast<double>(options.size) / 1e6;
    std::printf("IndexedDB store + read runs (ms): file store %s; fs write_file + read_file %s\n", list(idb).c_str(),
                list(fs).c_str());
    std::printf("IndexedDB store + read %.0f MB: file store %.0f ms, fs write_file + read_file %.0f ms, ratio %.2f\n",
                megabytes, median(idb), median(fs), median(idb) / median(fs));
    auto extract = report.at("zip").get<std::vector<double>>();
    double zip_mb = report.at("zipSize").get<double>() / 1e6;
    std::printf("ZIP extract runs (ms): ZIP service %s; unzip -p %s\n", list(extract).c_str(), list(peer).c_str());
    std::printf("ZIP extract %.0f MB of 200 PDFs: ZIP service %.0f ms, unzip -p %.0f ms, ratio %.2f\n", zip_mb,
                median(extract), median(peer), median(extract) / median(peer));
    print_stage_medians("file store", {&report.at("storeStages")});
    print_stage_medians("ZIP service", {&report.at("zipStages")});
    std::fflush(stdout);
}

// ---- The page editor against the rendering library and qpdf ----

void workbench(Server& server, const Options& options) {
    constexpr int k_pages = 1000;
    DataFolder folder;
    auto pdf = folder.path() / "document.pdf";
    {
        std::ofstream out(pdf, std::ios::binary);
        std::string bytes = make_pdf(options.size, k_pages);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out.flush())
            die(fmt::format("cannot write {}", pdf.string()));
    }
    std::string bytes = read_file(pdf);
    double megabytes = static_cast<double>(bytes.size()) / 1e6;
    server.set_file(std::move(bytes));

    // The peer of the export: qpdf writing the same two parts, the first with pages 1-10 turned right.
    auto part1 = (folder.path() / "part1.pdf").string();
    auto part2 = (folder.path() / "part2.pdf").string();
    auto qpdf_parts = [&] {
        return run_tool({"qpdf", "--empty", "--pages", pdf.string(), "1-500", "--", "--rotate=+90:1-10", part1}) +
               run_tool({"qpdf", "--empty", "--pages", pdf.string(), "501-1000", "--", part2});
    };
    qpdf_parts(); // untimed: the file is in the page cache
    std::vector<double> qpdf_ms;
    auto url = fmt::format("workbench.html?port={}&rounds={}&pages={}", server.port(), options.rounds, k_pages);
    auto report = page_report(server, options, {url}, "workbench");
    for (int round = 0; round < options.rounds; ++round)
        qpdf_ms.push_back(qpdf_parts());
    auto again = page_report(server, options, {url}, "workbench");
    for (int round = 0; round < options.rounds; ++round)
        qpdf_ms.push_back(qpdf_parts());

    auto both = [&](const char* key) {
        auto values = report.at(key).get<std::vector<double>>();
        auto more = again.at(key).get<std::vector<double>>();
        values.insert(values.end(), more.begin(), more.end());
        return values;
    };
    std::printf("workbench, %.0f MB, %d pages:\n", megabytes, k_pages);
    struct Item {
        const char* what;
        std::vector<double> editor;
        const char* peer_name;
        std::vector<double> peer;
        double goal;
    };
    const Item items[] = {
        {"(a) page editor chosen until the first 8 pictures show", both("firstPictures"),
         "rendering library, same 8 pages", both("firstPeer"), 1.5},
        {"(b) jump to page 1000 until the cards in view have pictures", both("jump"),
         "rendering library, same pages", both("jumpPeer"), 1.5},
        {"(c) Export PDF, split at 500, 10 pages turned, until the ZIP exists", both("export"),
         "qpdf, same two parts", qpdf_ms, 8},
    };
    for (const Item& item : items) {
        double a = median(item.editor), b = median(item.peer);
        std::printf("  %s runs (ms): page editor %s; %s %s\n", item.what, list(item.editor).c_str(), item.peer_name,
                    list(item.peer).c_str());
        std::printf("  %s: page editor %.0f ms, %s %.0f ms, ratio %.2f (goal at most %.1f)\n", item.what, a,
                    item.peer_name, b, a / b, item.goal);
    }
    std::printf("  (b) cards in view at page 1000: %s\n", report.at("jumpCards").dump().c_str());
    print_stage_medians("(c) export", {&report.at("exportStages"), &again.at("exportStages")});
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    try {
        Options options = parse(argc, argv);
        // Its threads serve until the process ends, so it is never destroyed.
        Server& server = *new Server(options.pages);
        if (options.only.empty() || options.only == "first-paint")
            first_paint(server, options);
        if (options.only.empty() || options.only == "bridge")
            bridge_round_trip(server, options);
        if (options.only.empty() || options.only == "facilities")
            facilities(server, options);
        if (options.only.empty() || options.only == "client-upload")
            client_upload(server, options);
        if (options.only.empty() || options.only == "bulk")
            bulk(server, options);
        if (options.only.empty() || options.only == "memory")
            memory(server, options);
        if (options.only.empty() || options.only == "files")
            files(server, options);
        if (options.only.empty() || options.only == "files" || options.only == "file-store")
            file_store(server, options);
        if (options.only.empty() || options.only == "workbench")
            workbench(server, options);
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench_driver: %s\n", error.what());
        return 1;
    }
}
