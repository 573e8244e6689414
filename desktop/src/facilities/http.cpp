#include "http.hpp"

#include "../http_transport.hpp"
#include "desktop/text.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <curl/curl.h>
#include <deque>
#include <fmt/format.h>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

namespace desktop {

namespace {

// One read answers at most this many bytes of the body; the transfer waits
// while this many bytes are received but not read yet. Each read is a call of
// the page's with a cost of its own, so reads are large: the transfer fills
// the buffer again while the page takes a chunk.
constexpr std::size_t k_chunk_bytes = 8u << 20;
constexpr std::size_t k_buffered_bytes = 16u << 20;
constexpr long k_default_redirections = 10;
constexpr std::string_view k_cancelled = "Request cancelled";

using Headers = std::vector<std::pair<std::string, std::string>>;

// ---------------------------------------------------------------------------
// The request as the web UI configures it

struct ProxyChoice {
    std::string url;
    std::optional<std::pair<std::string, std::string>> basic_auth;
    std::optional<std::string> no_proxy;
};

struct ProxyConfig {
    std::optional<ProxyChoice> all;
    std::optional<ProxyChoice> http;
    std::optional<ProxyChoice> https;
};

struct ClientConfig {
    std::string method = "GET";
    std::string url;
    Headers headers;
    std::optional<std::string> body;
    long max_redirections = k_default_redirections;
    std::optional<long> connect_timeout_ms;
    ProxyConfig proxy;
};

Result<long> read_count(const Json& value, std::string_view member) {
    if (!value.is_number_integer() && !value.is_number_unsigned())
        return fail("`{}` must be a whole number or null", member);
    if (value.is_number_integer() && value.get<std::int64_t>() < 0)
        return fail("`{}` must not be negative", member);
    auto number = value.get<std::uint64_t>();
    return static_cast<long>(std::min<std::uint64_t>(number, std::numeric_limits<long>::max()));
}

Result<ProxyChoice> read_proxy_choice(const Json& value, std::string_view member) {
    ProxyChoice choice;
    if (value.is_string()) {
        choice.url = value.get<std::string>();
        return choice;
    }
    if (!value.is_object() || !value.contains("url") || !value["url"].is_string())
        return fail("`proxy.{}` must be a URL or an object with a `url`", member);
    choice.url = value["url"].get<std::string>();
    if (auto auth = value.find("basicAuth"); auth != value.end() && !auth->is_null()) {
        if (!auth->is_object() || !auth->contains("username") || !(*auth)["username"].is_string() ||
            !auth->contains("password") || !(*auth)["password"].is_string())
            return fail("`proxy.{}.basicAuth` must hold a `username` and a `password`", member);
        choice.basic_auth.emplace((*auth)["username"].get<std::string>(),
                                  (*auth)["password"].get<std::string>());
    }
    if (auto no_proxy = value.find("noProxy"); no_proxy != value.end() && !no_proxy->is_null()) {
        if (!no_proxy->is_string())
            return fail("`proxy.{}.noProxy` must be text", member);
        choice.no_proxy = no_proxy->get<std::string>();
    }
    return choice;
}

Result<ClientConfig> read_config(const Json& value, const std::optional<std::string>& raw_body) {
    if (!value.is_object())
        return fail("expected an object");
    ClientConfig config;
    auto member = [&](const char* key) -> const Json* {
        auto found = value.find(key);
        return found == value.end() || found->is_null() ? nullptr : &*found;
    };
    if (const Json* method = member("method")) {
        if (!method->is_string())
            return fail("`method` must be text");
        config.method = method->get<std::string>();
        std::transform(config.method.begin(), config.method.end(), config.method.begin(),
                       [](unsigned char c) { return static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c); });
    }
    const Json* url = member("url");
    if (!url || !url->is_string())
        return fail("`url` must be text");
    config.url = url->get<std::string>();
    if (const Json* headers = member("headers")) {
        if (!headers->is_array())
            return fail("`headers` must be a list of name and value pairs");
        for (const Json& pair : *headers) {
            if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string())
                return fail("`headers` must be a list of name and value pairs");
            config.headers.emplace_back(pair[0].get<std::string>(), pair[1].get<std::string>());
        }
    }
    if (raw_body) {
        config.body = *raw_body;
    } else if (const Json* data = member("data")) {
        if (!data->is_array())
            return fail("`data` must be a list of bytes or null");
        std::string bytes;
        bytes.reserve(data->size());
        for (const Json& byte : *data) {
            if (!byte.is_number_integer() || byte.get<std::int64_t>() < 0 || byte.get<std::int64_t>() > 255)
                return fail("`data` must be a list of bytes or null");
            bytes += static_cast<char>(byte.get<std::int64_t>());
        }
        config.body = std::move(bytes);
    }
    if (const Json* redirections = member("maxRedirections"))
        config.max_redirections = TRY(read_count(*redirections, "maxRedirections"));
    if (const Json* timeout = member("connectTimeout"))
        config.connect_timeout_ms = TRY(read_count(*timeout, "connectTimeout"));
    if (const Json* proxy = member("proxy")) {
        if (!proxy->is_object())
            return fail("`proxy` must be an object or null");
        for (auto [key, slot] : {std::pair{"all", &config.proxy.all}, std::pair{"http", &config.proxy.http},
                                 std::pair{"https", &config.proxy.https}}) {
            if (auto found = proxy->find(key); found != proxy->end() && !found->is_null())
                *slot = TRY(read_proxy_choice(*found, key));
        }
    }
    return config;
}

Result<std::uint64_t> request_rid(const InvokeRequest& call) {
    auto args = read_args(call.command,
                          {{"rid", ArgKind::Any, false,
                            [](const Json& rid) -> Result<void> {
                                if (!rid.is_number_integer() || rid.get<std::int64_t>() < 0)
                                    return fail("expected a request id");
                                return {};
                            }}},
                          call.args);
    if (!args)
        return fail(args.error());
    return args->value("rid").get<std::uint64_t>();
}

std::optional<std::string> request_fault(const std::string& method, const std::string& url,
                                         const Headers& headers) {
    HttpRequest request;
    request.method = method;
    request.url = url;
    request.headers = headers;
    return http_transport::request_fault(request);
}

// ---------------------------------------------------------------------------
// Requests and their bodies

enum class Phase { Opened, Sending, Answered, Done };

// A request and, once answered, its body: the same resource under two ids,
// one after the other, in the application's resource table.
struct Request : Resource, std::enable_shared_from_this<Request> {
    void close() override;

    ClientConfig config;
    ScopeSet scopes;
    std::weak_ptr<ResourceTable> registry;
    std::uint64_t rid = 0;
    std::uint64_t body_rid = 0;

    std::mutex mutex;
    std::condition_variable room; // the buffer was read, or the request was cancelled
    Phase phase = Phase::Opened;
    bool cancelled = false;
    std::shared_ptr<Responder> sender; // fetch_send, waiting for the answer
    std::shared_ptr<Responder> reader; // fetch_read_body, waiting for bytes
    std::string buffer;                // body bytes received and not read yet
    std::size_t buffer_start = 0;      // bytes of `buffer` already read
    bool body_ended = false;
    std::optional<std::uint64_t> body_length; // as the answer declared it, where it did
    std::uint64_t body_taken = 0;             // bytes read so far
    bool streaming = false;                   // a streamed read is under way
    std::optional<std::string> body_error;

    // fetch_send came (or, for a request whose transfer starts with it, is
    // coming): the answer goes to it and the whole body may go out.
    bool send_asked = false;
    // A body taken as it arrives (streamed): its transfer starts at once and
    // sends what has arrived but the last k_http_held_back_bytes, the rest once
    // fetch_send came. Pieces are only added, so a redirect sends them again.
    bool streamed = false;
    std::uint64_t upload_size = 0;
    std::uint64_t upload_received = 0;
    std::deque<std::string> upload;
    bool upload_unused = false;              // the transfer is over: pieces are no longer kept
    std::optional<std::string> upload_error; // the page's body ended early or stalled
    // What the transfer ended with, or the server answered, before fetch_send.
    std::optional<Answer> held_answer;
    std::optional<std::string> held_failure;
    CURLM* multi = nullptr; // while a hop of the transfer runs, to wake it

    std::atomic<bool> aborting = false; // read by the transfer's progress check
    std::atomic<bool> finished = false; // the transfer thread is done
};

// Wakes the transfer's wait for the socket, to look at the upload again.
// Called with the request's lock held.
void wake_transfer(Request& request) {
    if (request.multi)
        curl_multi_wakeup(request.multi);
}

// How many bytes of a streamed body may go out now. Called with the lock held.
std::uint64_t upload_limit(const Request& request) {
    if (request.send_asked)
        return request.upload_received;
    std::uint64_t held = std::min(request.upload_size, k_http_held_back_bytes);
    return std::min(request.upload_received, request.upload_size - held);
}

void forget(const Request& request, std::uint64_t id) {
    if (auto registry = request.registry.lock())
        registry->remove(id);
}

// Moves `length` received bytes (no more than are unread) to `into`, and
// makes room for the transfer. Called with the request's lock held.
void take_buffered(Request& request, std::string& into, std::size_t length) {
    into.append(request.buffer, request.buffer_start, length);
    request.buffer_start += length;
    request.body_taken += length;
    if (request.buffer_start == request.buffer.size()) {
        request.buffer.clear();
        request.buffer_start = 0;
    } else if (request.buffer_start >= k_chunk_bytes) {
        request.buffer.erase(0, request.buffer_start);
        request.buffer_start = 0;
    }
    request.room.notify_all();
}

// What a read of the body answers now: bytes and the flag, a failure, or
// nothing yet. Called with the request's lock held.
std::optional<Result<std::string>> take_chunk(Request& request) {
    std::size_t unread = request.buffer.size() - request.buffer_start;
    if (unread > 0) {
        std::string chunk;
        if (request.buffer_start == 0 && unread <= k_chunk_bytes) {
            chunk = std::exchange(request.buffer, {}); // all of it: taken, not copied
            request.body_taken += unread;
        } else {
            std::size_t length = std::min(unread, k_chunk_bytes);
            chunk.reserve(length + 1);
            take_buffered(request, chunk, length);
        }
        bool ended = request.body_ended && request.buffer.empty();
        chunk += static_cast<char>(ended ? 1 : 0);
        request.room.notify_all();
        return chunk;
    }
    if (request.cancelled)
        return fail(std::string(k_cancelled));
    if (request.body_error)
        return fail(*request.body_error);
    if (request.body_ended)
        return std::string(1, '\x01');
    return std::nullopt;
}

// Answers a read with what take_chunk gave; the body's id goes once the read
// saw its end or its failure.
void deliver(Request& request, const std::shared_ptr<Responder>& reader, Result<std::string> chunk) {
    bool last = !chunk || chunk->back() == '\x01';
    if (last)
        forget(request, request.body_rid);
    if (chunk)
        reader->respond_bytes(std::move(*chunk));
    else
        reader->respond(fail(chunk.error()));
}

void cancel(Request& request) {
    std::shared_ptr<Responder> sender;
    std::shared_ptr<Responder> reader;
    {
        std::lock_guard lock(request.mutex);
        request.cancelled = true;
        request.aborting = true;
        sender = std::exchange(request.sender, nullptr);
        reader = std::exchange(request.reader, nullptr);
        request.buffer.clear();
        request.buffer_start = 0;
        request.room.notify_all();
        wake_transfer(request);
    }
    if (sender)
        sender->respond(fail(std::string(k_cancelled)));
    if (reader)
        reader->respond(fail(std::string(k_cancelled)));
}

// Closing the id of a request or of its body cancels it.
void Request::close() {
    cancel(*this);
}

// One read of the body as a stream: the next `length` bytes as they arrive,
// then the flag. The body's id goes once the last read has given its end, or
// once a read cannot go on (the body failed or ended short, the reader went,
// or the stream was dropped unread): the page's read then fails as a whole,
// and the rest of the body has nobody to go to, so the request is cancelled.
class BodyStream final : public AnswerStream {
  public:
    BodyStream(std::shared_ptr<Request> request, std::uint64_t length, bool last)
        : m_request(std::move(request)), m_left(length), m_last(last) {}
    ~BodyStream() override { abandon(); }

    bool next(std::string& into, std::size_t most) override {
        Request& request = *m_request;
        {
            std::unique_lock lock(request.mutex);
            if (m_over || most == 0)
                return false;
            if (m_left > 0) {
                request.room.wait(lock, [&] {
                    return m_over || request.cancelled || request.body_error || request.body_ended ||
                           request.buffer.size() > request.buffer_start;
                });
                std::size_t unread = request.buffer.size() - request.buffer_start;
                if (m_over || request.cancelled || unread == 0) {
                    lock.unlock();
                    abandon();
                    return false;
                }
                auto length = static_cast<std::size_t>(std::min<std::uint64_t>({unread, most, m_left}));
                take_buffered(request, into, length);
                m_left -= length;
                if (m_left > 0 || length == most)
                    return true;
            }
            into += static_cast<char>(m_last ? 1 : 0);
            m_over = true;
            request.streaming = false;
        }
        if (m_last)
            forget(request, request.body_rid);
        return true;
    }

    void abandon() override {
        {
            std::lock_guard lock(m_request->mutex);
            if (m_over) // ended, or abandoned already
                return;
            m_over = true;
            m_request->streaming = false;
        }
        cancel(*m_request);
        forget(*m_request, m_request->body_rid);
    }

  private:
    std::shared_ptr<Request> m_request;
    std::uint64_t m_left;
    bool m_last;
    bool m_over = false; // no more reads (guarded by the request's lock)
};

// ---------------------------------------------------------------------------
// The transfer, on a thread of its own

bool has_no_body(long status) {
    return status == 101 || status == 103 || status == 204 || status == 205 || status == 304;
}

bool is_redirect(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The body's length as the answer's head declares it; none for a body sent
// in chunks, or a length that is malformed or given twice apart.
std::optional<std::uint64_t> declared_length(const Headers& headers) {
    std::optional<std::uint64_t> length;
    for (const auto& [name, value] : headers) {
        std::string lower = ascii_lower(name);
        if (lower == "transfer-encoding")
            return std::nullopt;
        if (lower != "content-length")
            continue;
        if (value.empty() || value.size() > 15 || value.find_first_not_of("0123456789") != std::string::npos)
            return std::nullopt;
        std::uint64_t given = std::stoull(value);
        if (length && *length != given)
            return std::nullopt;
        length = given;
    }
    return length;
}

// One exchange of a request: the first, or one after a redirect.
struct Hop {
    Request* request = nullptr;
    std::string url;
    bool head = false;
    bool follow = false; // a redirect answer is followed rather than answered
    long status = 0;
    Headers headers;
    std::optional<std::string> location; // a redirect to follow
    bool answered = false;
    bool discard_body = false;
    // A streamed body: what of it this hop sent, and whether its sending waits.
    std::uint64_t sent = 0;
    std::size_t piece = 0;
    std::size_t piece_offset = 0;
    bool send_paused = false;
};

// Gives the page the answer: the request's id is retired for the body's.
void hand_over(Request& request, Answer answer, const std::shared_ptr<Responder>& sender) {
    if (auto registry = request.registry.lock())
        request.body_rid = registry->add(request.shared_from_this());
    forget(request, request.rid);
    answer["rid"] = request.body_rid;
    if (sender)
        sender->respond(std::move(answer));
}

void publish_answer(Hop& hop) {
    Request& request = *hop.request;
    std::string status_text = http_status_text(hop.status);
    status_text = status_text.ends_with("<unknown status code>") ? "" : status_text.substr(4);
    Answer headers = Answer::array();
    for (const auto& [name, value] : hop.headers)
        headers.push_back(Answer::array({ascii_lower(name), value}));
    Answer answer = Answer::object();
    answer["status"] = hop.status;
    answer["statusText"] = status_text;
    answer["url"] = hop.url;
    answer["headers"] = std::move(headers);
    std::shared_ptr<Responder> sender;
    {
        std::lock_guard lock(request.mutex);
        if (request.cancelled)
            return;
        hop.answered = true;
        hop.discard_body = hop.head || has_no_body(hop.status);
        if (!hop.discard_body)
            request.body_length = declared_length(hop.headers);
        if (!request.send_asked) {
            // The server answered a streamed request before fetch_send: the
            // answer waits for it.
            request.held_answer = std::move(answer);
            return;
        }
        request.phase = Phase::Answered;
        sender = std::exchange(request.sender, nullptr);
    }
    hand_over(request, std::move(answer), sender);
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto& hop = *static_cast<Hop*>(user);
    std::size_t length = size * count;
    std::string_view line = trim_ascii_white_space(std::string_view(data, length));
    if (line.starts_with("HTTP/")) {
        hop.headers.clear();
        hop.status = http_transport::status_of_line(line);
    } else if (line.empty()) {
        if (hop.status < 200 && hop.status != 101)
            return length; // an informational answer; the final one follows
        if (hop.follow && is_redirect(hop.status)) {
            for (const auto& [name, value] : hop.headers) {
                if (ascii_lower(name) == "location") {
                    hop.location = value;
                    return 0; // the redirect's own body is not wanted
                }
            }
        }
        publish_answer(hop);
        if (!hop.answered)
            return 0; // cancelled meanwhile
    } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
        hop.headers.emplace_back(std::string(line.substr(0, colon)),
                                 std::string(trim_ascii_white_space(line.substr(colon + 1))));
    }
    return length;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto& hop = *static_cast<Hop*>(user);
    std::size_t length = size * count;
    if (!hop.answered)
        return 0;
    if (hop.discard_body)
        return length;
    Request& request = *hop.request;
    std::shared_ptr<Responder> reader;
    std::optional<Result<std::string>> chunk;
    {
        std::unique_lock lock(request.mutex);
        // Back-pressure: the exchange waits while the page has not read enough.
        request.room.wait(lock, [&] {
            return request.cancelled || request.buffer.size() - request.buffer_start < k_buffered_bytes;
        });
        if (request.cancelled)
            return 0;
        request.buffer.append(data, length);
        request.room.notify_all(); // a streamed read waits for the bytes
        if (request.reader) {
            chunk = take_chunk(request);
            reader = std::exchange(request.reader, nullptr);
        }
    }
    if (reader)
        deliver(request, reader, std::move(*chunk));
    return length;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<Request*>(user)->aborting ? 1 : 0;
}

// The next bytes of a streamed body that may go out; the sending pauses while
// there are none yet.
std::size_t on_read(char* to, std::size_t size, std::size_t count, void* user) {
    auto& hop = *static_cast<Hop*>(user);
    Request& request = *hop.request;
    std::lock_guard lock(request.mutex);
    if (request.cancelled || request.upload_error)
        return CURL_READFUNC_ABORT;
    if (hop.sent == request.upload_size)
        return 0;
    std::uint64_t limit = upload_limit(request);
    if (hop.sent >= limit) {
        hop.send_paused = true;
        return CURL_READFUNC_PAUSE;
    }
    std::size_t most = static_cast<std::size_t>(std::min<std::uint64_t>(size * count, limit - hop.sent));
    std::size_t given = 0;
    while (given < most) {
        const std::string& piece = request.upload[hop.piece];
        std::size_t take = std::min(most - given, piece.size() - hop.piece_offset);
        std::memcpy(to + given, piece.data() + hop.piece_offset, take);
        given += take;
        hop.piece_offset += take;
        if (hop.piece_offset == piece.size()) {
            ++hop.piece;
            hop.piece_offset = 0;
        }
    }
    hop.sent += given;
    return given;
}

const ProxyChoice* proxy_for(const ProxyConfig& proxy, std::string_view url) {
    bool https = ascii_lower(url.substr(0, 6)) == "https:";
    const auto& specific = https ? proxy.https : proxy.http;
    if (specific)
        return &*specific;
    return proxy.all ? &*proxy.all : nullptr;
}

// The URL a Location value leads to from `base`, or nothing when it is no URL.
std::optional<std::string> resolve_location(const std::string& base, const std::string& location) {
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), curl_url_cleanup);
    if (!url || curl_url_set(url.get(), CURLUPART_URL, base.c_str(), 0) != CURLUE_OK ||
        curl_url_set(url.get(), CURLUPART_URL, location.c_str(), 0) != CURLUE_OK)
        return std::nullopt;
    char* text = nullptr;
    if (curl_url_get(url.get(), CURLUPART_URL, &text, 0) != CURLUE_OK)
        return std::nullopt;
    std::string resolved = text;
    curl_free(text);
    return resolved;
}

// "scheme://host:port" of a URL, for telling whether a redirect leaves the origin.
std::string origin_of(const std::string& address) {
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), curl_url_cleanup);
    if (!url || curl_url_set(url.get(), CURLUPART_URL, address.c_str(), 0) != CURLUE_OK)
        return {};
    std::string origin;
    for (auto part : {CURLUPART_SCHEME, CURLUPART_HOST, CURLUPART_PORT}) {
        char* text = nullptr;
        if (curl_url_get(url.get(), part, &text, CURLU_DEFAULT_PORT) == CURLUE_OK) {
            origin += ascii_lower(text);
            curl_free(text);
        }
        origin += '|';
    }
    return origin;
}

struct Exchange {
    std::string method;
    std::string url;
    Headers headers;
    std::optional<std::string> body;
    bool streamed = false; // the body is the request's upload, as it arrives
};

// Runs one hop's exchange, resuming a paused upload whenever more of it may go.
CURLcode run_exchange(Request& request, Hop& hop, CURL* curl) {
    std::unique_ptr<CURLM, decltype(&curl_multi_cleanup)> multi(curl_multi_init(), curl_multi_cleanup);
    if (!multi || curl_multi_add_handle(multi.get(), curl) != CURLM_OK)
        return CURLE_OUT_OF_MEMORY;
    {
        std::lock_guard lock(request.mutex);
        request.multi = multi.get();
    }
    CURLcode code = CURLE_OK;
    bool done = false;
    while (!done) {
        int running = 0;
        if (curl_multi_perform(multi.get(), &running) != CURLM_OK) {
            code = CURLE_OUT_OF_MEMORY;
            break;
        }
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(multi.get(), &queued)) {
            if (message->msg == CURLMSG_DONE) {
                code = message->data.result;
                done = true;
            }
        }
        if (done || running == 0)
            break;
        bool resume = false;
        {
            std::lock_guard lock(request.mutex);
            if (hop.send_paused &&
                (request.cancelled || request.upload_error || upload_limit(request) > hop.sent)) {
                hop.send_paused = false;
                resume = true;
            }
        }
        if (resume) {
            curl_easy_pause(curl, CURLPAUSE_CONT);
            continue;
        }
        curl_multi_poll(multi.get(), nullptr, 0, 1000, nullptr);
    }
    {
        std::lock_guard lock(request.mutex);
        request.multi = nullptr;
    }
    curl_multi_remove_handle(multi.get(), curl);
    return code;
}

CURLcode perform(Request& request, const Exchange& exchange, Hop& hop, http_transport::TlsAlerts& alerts,
                 std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>& handle) {
    CURL* curl = handle.get();
    curl_slist* list = nullptr;
    bool has_type = false;
    for (const auto& [name, value] : exchange.headers) {
        list = curl_slist_append(list, (value.empty() ? name + ";" : name + ": " + value).c_str());
        has_type = has_type || ascii_lower(name) == "content-type";
    }
    if ((exchange.body || exchange.streamed) && !has_type)
        list = curl_slist_append(list, "Content-Type:"); // no form type guessed for a body
    list = curl_slist_append(list, "Expect:");
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(list, curl_slist_free_all);

    curl_easy_setopt(curl, CURLOPT_URL, exchange.url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(curl, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    http_transport::watch_tls_alerts(curl, alerts);
    if (request.config.connect_timeout_ms)
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, std::max(1L, *request.config.connect_timeout_ms));
    // Only the proxy the request names is used, never one from the environment.
    if (const ProxyChoice* proxy = proxy_for(request.config.proxy, exchange.url)) {
        curl_easy_setopt(curl, CURLOPT_PROXY, proxy->url.c_str());
        if (proxy->basic_auth) {
            curl_easy_setopt(curl, CURLOPT_PROXYUSERNAME, proxy->basic_auth->first.c_str());
            curl_easy_setopt(curl, CURLOPT_PROXYPASSWORD, proxy->basic_auth->second.c_str());
        }
        if (proxy->no_proxy)
            curl_easy_setopt(curl, CURLOPT_NOPROXY, proxy->no_proxy->c_str());
    } else {
        curl_easy_setopt(curl, CURLOPT_PROXY, "");
    }
    curl_easy_setopt(curl, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &hop);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, 512L << 10);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &hop);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &request);

    if (exchange.method == "GET" && !exchange.body && !exchange.streamed) {
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    } else if (exchange.method == "HEAD") {
        curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    } else {
        bool sends_body = exchange.body || exchange.streamed || exchange.method == "POST" ||
                          exchange.method == "PUT" || exchange.method == "PATCH";
        if (exchange.streamed) {
            curl_easy_setopt(curl, CURLOPT_POST, 1L);
            curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.upload_size));
            curl_easy_setopt(curl, CURLOPT_READFUNCTION, on_read);
            curl_easy_setopt(curl, CURLOPT_READDATA, &hop);
            curl_easy_setopt(curl, CURLOPT_UPLOAD_BUFFERSIZE, 1L << 20);
        } else if (sends_body) {
            static const char k_empty[] = "";
            curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE,
                             static_cast<curl_off_t>(exchange.body ? exchange.body->size() : 0));
            curl_easy_setopt(curl, CURLOPT_POSTFIELDS, exchange.body ? exchange.body->data() : k_empty);
        }
        if (exchange.method != "POST" || !sends_body)
            curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, exchange.method.c_str());
    }
    return run_exchange(request, hop, curl);
}

bool is_body_header(std::string_view name) {
    std::string lower = ascii_lower(name);
    return lower == "content-type" || lower == "content-length" || lower == "content-encoding" ||
           lower == "content-language" || lower == "content-location";
}

bool is_credential_header(std::string_view name) {
    std::string lower = ascii_lower(name);
    return lower == "authorization" || lower == "cookie" || lower == "proxy-authorization";
}

void run_transfer(const std::shared_ptr<Request>& request) {
    auto fail_send = [&](std::string message) {
        std::shared_ptr<Responder> sender;
        {
            std::lock_guard lock(request->mutex);
            request->phase = Phase::Done;
            if (!request->send_asked) {
                // A streamed request failed before fetch_send: that is its answer.
                request->held_failure = std::move(message);
                return;
            }
            sender = std::exchange(request->sender, nullptr);
        }
        forget(*request, request->rid);
        if (sender)
            sender->respond(fail(std::move(message)));
    };

    Exchange exchange{request->config.method, request->config.url, request->config.headers,
                      std::move(request->config.body), request->streamed};
    long followed = 0;
    for (;;) {
        if (!request->scopes.allows_url(exchange.url))
            return fail_send(fmt::format("url not allowed on the configured scope: {}", exchange.url));
        std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> handle(curl_easy_init(), curl_easy_cleanup);
        if (!handle)
            return fail_send(
                fmt::format("builder error for url ({}): the client could not be created", exchange.url));
        Hop hop;
        hop.request = request.get();
        hop.url = exchange.url;
        hop.head = exchange.method == "HEAD";
        hop.follow = request->config.max_redirections > 0;
        http_transport::TlsAlerts alerts;
        CURLcode code = perform(*request, exchange, hop, alerts, handle);

        if (hop.location) {
            if (followed >= request->config.max_redirections)
                return fail_send(
                    fmt::format("error following redirect for url ({}): too many redirects", exchange.url));
            auto next = resolve_location(exchange.url, *hop.location);
            if (!next)
                return fail_send(
                    fmt::format("error following redirect for url ({}): invalid location", exchange.url));
            ++followed;
            // As browsers do: 303, and 301/302 after a POST, go on as a GET
            // without the body; credentials stay with their own origin.
            bool to_get = (hop.status == 303 && exchange.method != "HEAD") ||
                          ((hop.status == 301 || hop.status == 302) && exchange.method == "POST");
            if (to_get) {
                exchange.method = "GET";
                exchange.body.reset();
                exchange.streamed = false;
                std::erase_if(exchange.headers,
                              [](const auto& header) { return is_body_header(header.first); });
            }
            if (origin_of(*next) != origin_of(exchange.url))
                std::erase_if(exchange.headers,
                              [](const auto& header) { return is_credential_header(header.first); });
            exchange.url = std::move(*next);
            if (auto fault = request_fault(exchange.method, exchange.url, {}))
                return fail_send(fmt::format("builder error for url ({}): {}", exchange.url, *fault));
            continue;
        }

        bool cancelled;
        {
            std::lock_guard lock(request->mutex);
            cancelled = request->cancelled;
        }
        if (cancelled)
            return;
        if (!hop.answered) {
            if (code == CURLE_OK) // an answer that ended without its headers
                return fail_send(fmt::format(
                    "error sending request for url ({}): connection closed before message completed",
                    exchange.url));
            return fail_send(fmt::format("error sending request for url ({}): {}", exchange.url,
                                         http_transport::failure_cause(code, handle.get(), alerts)));
        }

        std::shared_ptr<Responder> reader;
        std::optional<Result<std::string>> chunk;
        {
            std::lock_guard lock(request->mutex);
            request->phase = Phase::Done;
            if (code == CURLE_OK)
                request->body_ended = true;
            else
                request->body_error =
                    fmt::format("request or response body error for url ({}): {}", exchange.url,
                                http_transport::failure_cause(code, handle.get(), alerts));
            request->room.notify_all(); // a streamed read waits for the end
            if (request->reader) {
                chunk = take_chunk(*request);
                reader = std::exchange(request->reader, nullptr);
            }
        }
        if (reader)
            deliver(*request, reader, std::move(*chunk));
        return;
    }
}

// ---------------------------------------------------------------------------
// The facility

class HttpFacility {
  public:
    HttpFacility(std::shared_ptr<ResourceTable> resources, std::uint64_t streamed_read_bytes)
        : m_registry(std::move(resources)), m_streamed_read_bytes(streamed_read_bytes) {
        http_transport::init_curl();
    }
    ~HttpFacility() {
        std::lock_guard lock(m_mutex);
        for (auto& [request, thread] : m_transfers) {
            cancel(*request);
            thread.join();
        }
    }
    HttpFacility(const HttpFacility&) = delete;
    HttpFacility& operator=(const HttpFacility&) = delete;

    void fetch(const InvokeRequest& call, const std::shared_ptr<Responder>& responder) {
        auto args = read_args(call.command, {{"clientConfig", ArgKind::Object}}, call.args);
        if (!args)
            return responder->respond(fail(args.error()));
        auto config = read_config(args->value("clientConfig"), call.raw_body);
        if (!config)
            return responder->respond(
                fail("invalid args `clientConfig` for command `{}`: {}", call.command, config.error()));
        if (auto fault = request_fault(config->method, config->url, config->headers))
            return responder->respond(fail("builder error for url ({}): {}", config->url, *fault));
        if (!call.scopes || !call.scopes->allows_url(config->url))
            return responder->respond(fail("url not allowed on the configured scope: {}", config->url));

        auto request = std::make_shared<Request>();
        request->config = std::move(*config);
        request->scopes = *call.scopes;
        request->registry = m_registry;
        if (call.body_stream && call.body_stream->size() > 0) {
            request->config.body.reset();
            request->streamed = true;
            request->upload_size = call.body_stream->size();
        } else if (call.body_stream) {
            request->config.body.emplace();
        }
        request->rid = m_registry->add(request);
        if (request->streamed)
            return stream_upload(request, *call.body_stream, responder);
        responder->respond(Answer(request->rid));
    }

    void send(const InvokeRequest& call, const std::shared_ptr<Responder>& responder) {
        auto request = find(call, responder);
        if (!request)
            return;
        std::optional<Answer> held_answer;
        std::optional<std::string> held_failure;
        {
            std::lock_guard lock(request->mutex);
            if (request->cancelled) {
                forget(*request, request->rid);
                return responder->respond(fail(std::string(k_cancelled)));
            }
            if (request->send_asked)
                return responder->respond(fail("the request was already sent"));
            request->send_asked = true;
            held_answer = std::exchange(request->held_answer, std::nullopt);
            held_failure = std::exchange(request->held_failure, std::nullopt);
            if (held_answer) {
                if (request->phase == Phase::Opened)
                    request->phase = Phase::Answered;
            } else if (!held_failure) {
                request->phase = Phase::Sending;
                request->sender = responder;
            }
            // A streamed request is under way: its last bytes may go now.
            wake_transfer(*request);
        }
        if (held_failure) {
            forget(*request, request->rid);
            return responder->respond(fail(std::move(*held_failure)));
        }
        if (held_answer)
            return hand_over(*request, std::move(*held_answer), responder);
        if (!request->streamed)
            start(request);
    }

    void read_body(const InvokeRequest& call, const std::shared_ptr<Responder>& responder) {
        auto request = find(call, responder);
        if (!request)
            return;
        std::optional<Result<std::string>> chunk;
        std::shared_ptr<BodyStream> stream;
        std::uint64_t streamed = 0;
        {
            std::lock_guard lock(request->mutex);
            if (request->phase == Phase::Opened || request->phase == Phase::Sending)
                return responder->respond(fail("the request has no answer yet"));
            if (request->reader || request->streaming)
                return responder->respond(fail("a read of this body is already waiting"));
            std::uint64_t length = request->body_length.value_or(0);
            std::uint64_t left = length - std::min(length, request->body_taken);
            if (responder->takes_streams() && left > 0 && !request->cancelled && !request->body_error) {
                streamed = std::min(left, m_streamed_read_bytes);
                stream = std::make_shared<BodyStream>(request, streamed, streamed == left);
                request->streaming = true;
            } else {
                chunk = take_chunk(*request);
                if (!chunk) {
                    request->reader = responder;
                    return;
                }
            }
        }
        if (stream)
            return responder->respond_stream(std::move(stream), streamed + 1);
        deliver(*request, responder, std::move(*chunk));
    }

    void cancel_request(const InvokeRequest& call, const std::shared_ptr<Responder>& responder) {
        auto rid = request_rid(call);
        auto request = find(call, responder);
        if (!request)
            return;
        bool opened;
        {
            std::lock_guard lock(request->mutex);
            opened = !request->send_asked;
        }
        cancel(*request);
        // A request not sent yet keeps its id: sending it answers that it was cancelled.
        if (!opened)
            m_registry->remove(*rid);
        responder->respond(Answer(nullptr));
    }

  private:
    // Takes a streamed body as it arrives while the request already goes out
    // (all of it but its last k_http_held_back_bytes, which wait for fetch_send), and answers
    // the request's id once the whole body is here. A body that ends early or
    // stalls fails the call and aborts the transfer: the server never gets a
    // complete request.
    void stream_upload(const std::shared_ptr<Request>& request, BodySource& body,
                       const std::shared_ptr<Responder>& responder) {
        start(request);
        for (;;) {
            auto piece = body.next();
            if (!piece) {
                {
                    std::lock_guard lock(request->mutex);
                    request->upload_error = piece.error();
                    request->aborting = true;
                    request->room.notify_all();
                    wake_transfer(*request);
                }
                forget(*request, request->rid);
                return responder->respond(fail(piece.error()));
            }
            if (piece->empty())
                break;
            std::lock_guard lock(request->mutex);
            request->upload_received += piece->size();
            if (!request->upload_unused)
                request->upload.emplace_back(*piece);
            wake_transfer(*request);
        }
        responder->respond(Answer(request->rid));
    }

    std::shared_ptr<Request> find(const InvokeRequest& call, const std::shared_ptr<Responder>& responder) {
        auto rid = request_rid(call);
        if (!rid) {
            responder->respond(fail(rid.error()));
            return nullptr;
        }
        auto request = m_registry->find<Request>(*rid);
        if (!request)
            responder->respond(fail("invalid request id {}", *rid));
        return request;
    }

    // A transfer may last as long as a download does, so it has a thread of its own.
    void start(const std::shared_ptr<Request>& request) {
        std::lock_guard lock(m_mutex);
        std::erase_if(m_transfers, [](auto& transfer) {
            if (!transfer.first->finished)
                return false;
            transfer.second.join();
            return true;
        });
        m_transfers.emplace_back(request, std::thread([request] {
                                     run_transfer(request);
                                     {
                                         // The body is not sent again: its memory goes now.
                                         std::lock_guard held(request->mutex);
                                         request->upload_unused = true;
                                         std::deque<std::string>().swap(request->upload);
                                     }
                                     request->finished = true;
                                 }));
    }

    std::shared_ptr<ResourceTable> m_registry;
    std::uint64_t m_streamed_read_bytes;
    std::mutex m_mutex;
    std::vector<std::pair<std::shared_ptr<Request>, std::thread>> m_transfers;
};

} // namespace

void add_http_facility(FacilityTable& table, std::shared_ptr<ResourceTable> resources,
                       std::uint64_t streamed_read_bytes) {
    auto facility = std::make_shared<HttpFacility>(std::move(resources), streamed_read_bytes);
    auto command = [&](const char* name,
                       void (HttpFacility::*member)(const InvokeRequest&, const std::shared_ptr<Responder>&),
                       bool streams_body = false) {
        table.add({fmt::format("plugin:http|{}", name), CommandRun::Task,
                   [facility, member](const AppHandle&, const InvokeRequest& call,
                                      const std::shared_ptr<Responder>& responder) {
                       ((*facility).*member)(call, responder);
                   },
                   streams_body});
    };
    // A request's body is sent on as it arrives.
    command("fetch", &HttpFacility::fetch, true);
    command("fetch_send", &HttpFacility::send);
    command("fetch_read_body", &HttpFacility::read_body);
    command("fetch_cancel", &HttpFacility::cancel_request);
    command("fetch_cancel_body", &HttpFacility::cancel_request);
}

} // namespace desktop
