#pragma once

// HTTP/1.1 peers on 127.0.0.1 for tests of the shell's own HTTP exchanges: a
// plain one, and one speaking TLS with a self-signed certificate made when the
// test runs. Each peer answers one connection at a time on a thread of its
// own, records every request it read, and closes the connection after its
// answer. Tests that use it link OpenSSL::SSL and OpenSSL::Crypto.

#include "desktop/text.hpp"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <optional>
#include <poll.h>
#include <pthread.h>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace desktop::testing {

// A self-signed certificate for "127.0.0.1" and "localhost", valid for a
// day, and its key. pem_file() holds the certificate, for a client to trust.
class SelfSignedCertificate {
  public:
    SelfSignedCertificate() {
        m_key.reset(EVP_EC_gen("P-256"));
        m_certificate.reset(X509_new());
        if (!m_key || !m_certificate)
            throw std::runtime_error("cannot make a test certificate");
        X509* x509 = m_certificate.get();
        X509_set_version(x509, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(x509), static_cast<long>(std::random_device{}() & 0x7FFFFFFF));
        X509_gmtime_adj(X509_getm_notBefore(x509), -3600);
        X509_gmtime_adj(X509_getm_notAfter(x509), 24 * 3600);
        X509_set_pubkey(x509, m_key.get());
        X509_NAME* name = X509_get_subject_name(x509);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
        X509_set_issuer_name(x509, name);
        X509V3_CTX context;
        X509V3_set_ctx_nodb(&context);
        X509V3_set_ctx(&context, x509, x509, nullptr, nullptr, 0);
        X509_EXTENSION* names =
            X509V3_EXT_conf_nid(nullptr, &context, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
        X509_add_ext(x509, names, -1);
        X509_EXTENSION_free(names);
        if (X509_sign(x509, m_key.get(), EVP_sha256()) == 0)
            throw std::runtime_error("cannot sign a test certificate");

        char pattern[] = "/tmp/quorvane-test-cert-XXXXXX";
        int fd = ::mkstemp(pattern);
        if (fd < 0)
            throw std::runtime_error("cannot write a test certificate");
        ::close(fd);
        m_file = pattern;
        FILE* out = std::fopen(pattern, "w");
        PEM_write_X509(out, x509);
        std::fclose(out);
    }
    ~SelfSignedCertificate() {
        std::error_code ignored;
        std::filesystem::remove(m_file, ignored);
    }
    SelfSignedCertificate(const SelfSignedCertificate&) = delete;
    SelfSignedCertificate& operator=(const SelfSignedCertificate&) = delete;

    X509* certificate() const { return m_certificate.get(); }
    EVP_PKEY* key() const { return m_key.get(); }
    const std::filesystem::path& pem_file() const { return m_file; }

  private:
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> m_key{nullptr, EVP_PKEY_free};
    std::unique_ptr<X509, decltype(&X509_free)> m_certificate{nullptr, X509_free};
    std::filesystem::path m_file;
};

// One request as the peer read it.
struct PeerRequest {
    std::string head; // the request line and the header lines, through the empty line
    std::string method;
    std::string target;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    std::string bytes() const { return head + body; }
    // The first header of that name (letter case ignored).
    std::optional<std::string> header(std::string_view name) const {
        for (const auto& [key, value] : headers) {
            if (desktop::equals_ignoring_ascii_case(key, name))
                return value;
        }
        return std::nullopt;
    }
};

// What the peer writes back: `bytes`, then a pause (cut short when the peer
// stops), then `after_pause`; then it closes the connection.
struct PeerAnswer {
    PeerAnswer(std::string first = {}, std::chrono::milliseconds wait = {}, std::string rest = {})
        : bytes(std::move(first)), pause(wait), after_pause(std::move(rest)) {}

    std::string bytes;
    std::chrono::milliseconds pause;
    std::string after_pause;
};

// A whole HTTP/1.1 answer with a Content-Length and "Connection: close".
inline PeerAnswer http_answer(int status, std::string_view reason, std::string_view body,
                              std::vector<std::pair<std::string, std::string>> headers = {
                                  {"Content-Type", "application/json"}}) {
    std::string text = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) + "\r\n";
    for (const auto& [name, value] : headers)
        text += name + ": " + value + "\r\n";
    text += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
    text += body;
    return {std::move(text)};
}

struct PeerTls {
    const SelfSignedCertificate* certificate = nullptr; // none: plain HTTP
    int max_version = 0;                                // e.g. TLS1_1_VERSION for an outdated server; 0: any
};

class LoopbackPeer {
  public:
    using Handler = std::function<PeerAnswer(const PeerRequest&)>;

    explicit LoopbackPeer(Handler handler, PeerTls tls = {}) : m_handler(std::move(handler)) {
        if (tls.certificate)
            m_tls = make_context(tls);
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_listener < 0 ||
            ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(m_listener, 16) != 0 ||
            ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("cannot open a loopback peer");
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    // Answers every request alike.
    explicit LoopbackPeer(PeerAnswer answer, PeerTls tls = {})
        : LoopbackPeer([answer = std::move(answer)](const PeerRequest&) { return answer; }, tls) {}

    ~LoopbackPeer() {
        m_stop = true;
        m_thread.join();
        ::close(m_listener);
    }
    LoopbackPeer(const LoopbackPeer&) = delete;
    LoopbackPeer& operator=(const LoopbackPeer&) = delete;

    std::uint16_t port() const { return m_port; }
    // "http://127.0.0.1:<port>" or "https://127.0.0.1:<port>", without a trailing "/".
    std::string url() const {
        return (m_tls ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(m_port);
    }

    std::vector<PeerRequest> requests() const {
        std::lock_guard lock(m_mutex);
        return m_requests;
    }
    // Connections that ended before a whole request was read (a refused
    // certificate, a failed handshake).
    int broken_connections() const { return m_broken; }

  private:
    using Context = std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)>;

    static Context make_context(const PeerTls& tls) {
        Context context(SSL_CTX_new(TLS_server_method()), SSL_CTX_free);
        if (!context || SSL_CTX_use_certificate(context.get(), tls.certificate->certificate()) != 1 ||
            SSL_CTX_use_PrivateKey(context.get(), tls.certificate->key()) != 1)
            throw std::runtime_error("cannot set up the peer's TLS");
        if (tls.max_version) {
            SSL_CTX_set_security_level(context.get(), 0); // old versions need the lowest level
            SSL_CTX_set_cipher_list(context.get(), "DEFAULT:@SECLEVEL=0");
            SSL_CTX_set_min_proto_version(context.get(), TLS1_VERSION);
            SSL_CTX_set_max_proto_version(context.get(), tls.max_version);
        }
        return context;
    }

    // Reads and writes over the accepted socket, through TLS when the peer speaks it.
    struct Connection {
        int fd = -1;
        SSL* ssl = nullptr;
        ~Connection() {
            if (ssl) {
                SSL_shutdown(ssl);
                SSL_free(ssl);
            }
            if (fd >= 0)
                ::close(fd);
        }
        long read(char* buffer, std::size_t size) {
            if (ssl)
                return SSL_read(ssl, buffer, static_cast<int>(size));
            return ::recv(fd, buffer, size, 0);
        }
        bool write(std::string_view bytes) {
            while (!bytes.empty()) {
                long done = ssl ? SSL_write(ssl, bytes.data(), static_cast<int>(bytes.size()))
                                : ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
                if (done <= 0)
                    return false;
                bytes.remove_prefix(static_cast<std::size_t>(done));
            }
            return true;
        }
    };

    void serve() {
        // A client that hangs up must not end the test: SIGPIPE stays blocked
        // (and pending) on this thread only, so no other thread or child changes.
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
        while (!m_stop) {
            pollfd waiting{m_listener, POLLIN, 0};
            if (::poll(&waiting, 1, 50) <= 0)
                continue;
            Connection connection;
            connection.fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection.fd < 0)
                continue;
            timeval limit{5, 0};
            ::setsockopt(connection.fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
            if (m_tls) {
                connection.ssl = SSL_new(m_tls.get());
                SSL_set_fd(connection.ssl, connection.fd);
                if (SSL_accept(connection.ssl) != 1) {
                    ERR_clear_error();
                    SSL_free(connection.ssl);
                    connection.ssl = nullptr;
                    ++m_broken;
                    continue;
                }
            }
            auto request = read_request(connection);
            if (!request) {
                ++m_broken;
                continue;
            }
            {
                std::lock_guard lock(m_mutex);
                m_requests.push_back(*request);
            }
            PeerAnswer answer = m_handler(*request);
            if (!connection.write(answer.bytes))
                continue;
            // The pause ends early when the client hangs up.
            auto until = std::chrono::steady_clock::now() + answer.pause;
            bool client_left = false;
            while (!m_stop && !client_left && std::chrono::steady_clock::now() < until) {
                pollfd reading{connection.fd, POLLIN, 0};
                client_left = ::poll(&reading, 1, 10) > 0;
            }
            if (!client_left)
                connection.write(answer.after_pause);
        }
    }

    static std::optional<PeerRequest> read_request(Connection& connection) {
        std::string data;
        char buffer[16384];
        std::size_t head_end;
        while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
            long got = connection.read(buffer, sizeof buffer);
            if (got <= 0)
                return std::nullopt;
            data.append(buffer, static_cast<std::size_t>(got));
            if (data.front() < 'A' || data.front() > 'Z') {
                // Not HTTP (a TLS hello sent to a plain peer): refused as a web server would.
                connection.write(
                    "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                return std::nullopt;
            }
        }
        PeerRequest request;
        request.head = data.substr(0, head_end + 4);
        std::string_view lines(request.head);
        auto line_end = lines.find("\r\n");
        std::string_view first = lines.substr(0, line_end);
        auto space = first.find(' ');
        request.method = first.substr(0, space);
        request.target = first.substr(space + 1, first.rfind(' ') - space - 1);
        lines.remove_prefix(line_end + 2);
        while ((line_end = lines.find("\r\n")) != 0 && line_end != std::string_view::npos) {
            auto line = lines.substr(0, line_end);
            auto colon = line.find(':');
            auto value = line.substr(colon + 1);
            while (!value.empty() && value.front() == ' ')
                value.remove_prefix(1);
            request.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
            lines.remove_prefix(line_end + 2);
        }
        std::size_t length = 0;
        if (auto declared = request.header("Content-Length"))
            length = std::stoul(*declared);
        request.body = data.substr(head_end + 4);
        while (request.body.size() < length) {
            long got = connection.read(buffer, sizeof buffer);
            if (got <= 0)
                return std::nullopt;
            request.body.append(buffer, static_cast<std::size_t>(got));
        }
        return request;
    }

    Handler m_handler;
    Context m_tls{nullptr, SSL_CTX_free};
    int m_listener = -1;
    std::uint16_t m_port = 0;
    std::atomic<bool> m_stop = false;
    std::atomic<int> m_broken = 0;
    mutable std::mutex m_mutex;
    std::vector<PeerRequest> m_requests;
    std::thread m_thread;
};

// A loopback port on which nothing listens: a connection to it is refused.
inline std::uint16_t closed_loopback_port() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

} // namespace desktop::testing
