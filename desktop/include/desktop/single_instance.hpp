#pragma once

#include "desktop/main_thread.hpp"
#include "desktop/result.hpp"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <variant>
#include <vector>

namespace desktop {

// What a later launch hands to the running instance: its arguments as it
// received them, the program's path first, and its working directory. Both
// are raw bytes (a path need not be UTF-8) and arrive unchanged.
struct InstanceMessage {
    std::vector<std::string> args;
    std::string cwd;

    bool operator==(const InstanceMessage&) const = default;
};

// The private folder (mode 0700, ours) that holds this user's instance socket
// of the identifier: "$XDG_RUNTIME_DIR/<identifier>" when XDG_RUNTIME_DIR is an
// absolute path, else "<data home>/<identifier>/single-instance". Read anew
// from the environment on every call; nothing is created.
Result<std::filesystem::path> instance_socket_folder(std::string_view identifier);

// The socket itself: "instance.sock" in that folder. (A folder too deep for a
// socket address is reached through its descriptor, so any depth works.)
Result<std::filesystem::path> instance_socket_path(std::string_view identifier);

// The instance that holds the socket: later launches connect to it. Dropping
// it stops listening and removes the socket, so the next launch starts anew.
class PrimaryInstance {
  public:
    PrimaryInstance(PrimaryInstance&&) noexcept;
    PrimaryInstance& operator=(PrimaryInstance&&) noexcept;
    ~PrimaryInstance();

    // Starts a thread that takes the messages of later launches, one
    // connection after the other, and posts each to the main thread, where the
    // handler runs in the order the launches connected. Connections of other
    // users and malformed or oversized messages are dropped unanswered. The
    // main thread must outlive this object. Called at most once.
    void listen(MainThread& main_thread, std::function<void(InstanceMessage)> handler);

  private:
    struct Impl;
    friend struct InstanceClaimer;
    explicit PrimaryInstance(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

// A connection to the instance that holds the socket.
class SecondaryInstance {
  public:
    SecondaryInstance(SecondaryInstance&&) noexcept;
    SecondaryInstance& operator=(SecondaryInstance&&) noexcept;
    ~SecondaryInstance();

    // Hands the message over and waits (a few seconds at most) until the
    // running instance confirms that it took it. Success means the caller
    // has nothing left to do and exits with code 0 before opening a window.
    // Usable once.
    Result<void> forward(const InstanceMessage& message);

  private:
    struct Impl;
    friend struct InstanceClaimer;
    explicit SecondaryInstance(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

using InstanceClaim = std::variant<PrimaryInstance, SecondaryInstance>;

// Becomes the instance of the identifier for this user, or connects to the one
// that already is. A socket left behind by an instance that died is taken
// over; simultaneous claims are serialised by a lock file beside the socket,
// so exactly one of them becomes the primary.
Result<InstanceClaim> claim_instance(std::string_view identifier);

// The start-up step: claims the instance, or else forwards the message to the
// running one. Nothing: the message was handed over and the caller exits 0.
// A primary: this process receives later launches. When the running instance
// disappears while the message is on its way, the claim is tried again, so the
// caller takes its place. A failure means neither worked: the caller goes on
// as an ordinary instance that does not receive later launches.
Result<std::optional<PrimaryInstance>> claim_or_forward(std::string_view identifier,
                                                        const InstanceMessage& message);

namespace detail {

// The largest message body either side accepts.
inline constexpr std::size_t k_max_instance_message = 8 * 1024 * 1024;

// A message body: u32 argument count, u32 length + bytes of the working
// directory, then u32 length + bytes of each argument; integers little-endian.
std::string encode_instance_message(const InstanceMessage& message);
Result<InstanceMessage> decode_instance_message(std::string_view body);

// Succeeds when the process at the other end of a connected Unix socket runs
// as the expected user.
Result<void> check_peer_user(int socket_fd, uid_t expected_uid);

} // namespace detail

} // namespace desktop
