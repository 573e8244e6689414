#pragma once

// The bridge's door for large bodies: an HTTP endpoint on 127.0.0.1, on a
// port chosen at start, that takes the same calls as the ipc: scheme (POST to
// /<command>, the arguments as a JSON body or, beside raw bytes, in the
// X-Qpdf-Args header; the answer 200 with JSON or bytes, 400 with the
// failure's message, 403 with the refusal). The web view's scheme handler
// hands an answer to the page in 8 KiB messages and cannot take a Blob body;
// its own HTTP stack moves large bodies at loopback speed, Blobs included,
// without the page holding their bytes.
//
// Only the program's own pages get in: every call carries the key of its
// window (given to that window's top frame at document start and to nothing
// else, compared in constant time), comes from the origin app://localhost and
// names this endpoint as its host. Every answer is for that origin only. The
// command is checked before any byte of the body is read; a body that ends
// early or stalls fails the call and never reaches the command whole.

#include "desktop/bridge_answer.hpp"
#include "desktop/commands.hpp"
#include "desktop/result.hpp"

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace desktop {

// A call as the endpoint admitted it.
struct BulkCall {
    std::string command;
    std::string window; // the label of the window whose key the call carried
    std::string args;   // the arguments' JSON text, empty when none was sent
    // The body: raw bytes when `raw`, else the arguments' JSON text itself
    // (then `args` is empty and the caller reads the body for them).
    bool raw = false;
    std::shared_ptr<BodySource> body;
};

class BulkServer {
  public:
    struct Limits {
        // The longest wait for the next bytes of a request, or for the page
        // to take those of an answer, before the call fails.
        std::chrono::milliseconds stall{30000};
        // The longest a kept-alive connection waits idle for its next request.
        std::chrono::milliseconds idle{60000};
        // Connections served at once; more wait in the listener's queue.
        std::size_t connections = 64;
    };

    // Whether `command` may run for `window`: called before any byte of the
    // body is read; a failure is the call's answer.
    using Check = std::function<Result<void>(const std::string& command, const std::string& window)>;
    // Runs an admitted call and answers it through `send`, once, from any
    // thread. Called on the connection's own thread, which may block.
    using Dispatch = std::function<void(BulkCall call, BridgeResponder::Send send)>;

    static Result<std::unique_ptr<BulkServer>> start(Check check, Dispatch dispatch, Limits limits);
    static Result<std::unique_ptr<BulkServer>> start(Check check, Dispatch dispatch) {
        return start(std::move(check), std::move(dispatch), Limits{});
    }

    // Stops listening, ends every connection and waits for their threads.
    ~BulkServer();
    BulkServer(const BulkServer&) = delete;
    BulkServer& operator=(const BulkServer&) = delete;

    int port() const;
    // "http://127.0.0.1:<port>/": a command's address is this and its name.
    std::string base_url() const;

    // A new key for the window's page (any earlier one of the window stops
    // counting); forgotten again when the window goes.
    std::string open_window(const std::string& label);
    void close_window(const std::string& label);

    class Impl;

  private:
    explicit BulkServer(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

// A fresh random key: 32 bytes as hexadecimal digits.
std::string random_key();

} // namespace desktop
