#include "desktop/fd.hpp"
#include "desktop/files.hpp"
#include "desktop/paths.hpp"
#include "desktop/single_instance.hpp"
#include "desktop/text.hpp"

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <utility>

// How a later launch reaches the running instance. The running instance
// listens on a Unix stream socket in a private folder of the user; a later
// launch connects, sends one framed message and waits for a one-byte answer:
//
//   "qvsi" + u32 body length (little-endian) + body   (see encode_instance_message)
//   answer: "k" once the message is on its way to the main thread
//
// Both ends check that the other runs as the same user. The lock file beside
// the socket is held (flock) only while a launch decides between connecting
// and taking the socket over, and while the running instance removes it.

namespace desktop {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr std::string_view k_socket_name = "instance.sock";
constexpr std::string_view k_lock_name = "instance.lock";
constexpr std::string_view k_frame_magic = "qvsi";
constexpr char k_answer = 'k';
// How long one side waits for the other while a message is exchanged.
constexpr auto k_exchange_timeout = 5s;
// How often claim_or_forward tries again when the running instance vanished.
constexpr int k_claim_attempts = 3;


void put_u32(std::string& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<char>((value >> shift) & 0xff));
}

std::uint32_t get_u32(std::string_view bytes) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(bytes[static_cast<std::size_t>(i)]);
    return value;
}

bool valid_identifier(std::string_view identifier) {
    return !identifier.empty() && identifier != "." && identifier != ".." &&
           identifier.find('/') == std::string_view::npos && identifier.find('\0') == std::string_view::npos;
}

using Clock = std::chrono::steady_clock;

// Waits until the descriptor is ready for the events, the deadline passes
// (ETIMEDOUT) or the stop descriptor (ignored when negative) becomes readable
// (ECANCELED). Answers 0 when ready, else the error number.
int wait_for(int fd, short events, Clock::time_point deadline, int stop_fd) {
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return ETIMEDOUT;
        std::array<pollfd, 2> fds{pollfd{fd, events, 0}, pollfd{stop_fd, POLLIN, 0}};
        int ready = ::poll(fds.data(), fds.size(), static_cast<int>(left));
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (fds[1].revents != 0)
            return ECANCELED;
        if (fds[0].revents != 0)
            return 0;
    }
}

// Reads exactly size bytes. EPIPE stands for the peer closing the connection
// before they all came.
int read_exact(int fd, char* data, std::size_t size, Clock::time_point deadline, int stop_fd = -1) {
    while (size > 0) {
        if (int waited = wait_for(fd, POLLIN, deadline, stop_fd))
            return waited;
        ssize_t got = ::recv(fd, data, size, MSG_DONTWAIT);
        if (got < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            return errno;
        }
        if (got == 0)
            return EPIPE;
        data += got;
        size -= static_cast<std::size_t>(got);
    }
    return 0;
}

int write_all(int fd, std::string_view bytes, Clock::time_point deadline) {
    while (!bytes.empty()) {
        if (int waited = wait_for(fd, POLLOUT, deadline, -1))
            return waited;
        ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            return errno;
        }
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return 0;
}

// The private folder: made when missing, refused when another user owns it,
// narrowed to 0700 when it is ours but open to others. The descriptor keeps
// naming the same folder whatever happens to its path meanwhile.
Result<Fd> open_private_folder(const fs::path& folder) {
    if (auto error = create_dir_all(folder.parent_path()))
        return fail("cannot create the folder {}: {}", path_to_text(folder.parent_path()),
                    os_error_text(error));
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return fail("cannot create the folder {}: {}", path_to_text(folder), os_error_text(errno));
    Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!dir)
        return fail("cannot open the folder {}: {}", path_to_text(folder), os_error_text(errno));
    struct stat info {};
    if (::fstat(dir.get(), &info) != 0)
        return fail("cannot read the folder {}: {}", path_to_text(folder), os_error_text(errno));
    if (info.st_uid != ::geteuid())
        return fail("the folder {} belongs to another user", path_to_text(folder));
    if ((info.st_mode & 077) != 0 && ::fchmod(dir.get(), 0700) != 0)
        return fail("cannot make the folder {} private: {}", path_to_text(folder), os_error_text(errno));
    return dir;
}

// The socket's address. A folder whose path does not fit into sun_path is
// reached through our descriptor of it instead ("/proc/self/fd/N/…").
Result<sockaddr_un> socket_address(const fs::path& folder, int dir_fd) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string path = (folder / k_socket_name).native();
    if (path.size() >= sizeof(address.sun_path))
        path = fmt::format("/proc/self/fd/{}/{}", dir_fd, k_socket_name);
    if (path.size() >= sizeof(address.sun_path))
        return fail("the socket path {} is too long", path);
    std::memcpy(address.sun_path, path.data(), path.size());
    return address;
}

// The lock that serialises claims and the primary's removal of its socket.
// Released when the descriptor closes.
Result<Fd> lock_folder(int dir_fd, const fs::path& folder) {
    std::string name(k_lock_name);
    Fd lock(::openat(dir_fd, name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!lock)
        return fail("cannot open the lock file {}: {}", path_to_text(folder / k_lock_name),
                    os_error_text(errno));
    while (::flock(lock.get(), LOCK_EX) != 0) {
        if (errno != EINTR)
            return fail("cannot lock {}: {}", path_to_text(folder / k_lock_name), os_error_text(errno));
    }
    return lock;
}

struct SocketIdentity {
    dev_t device = 0;
    ino_t inode = 0;
};

std::optional<SocketIdentity> socket_identity(int dir_fd) {
    std::string name(k_socket_name);
    struct stat info {};
    if (::fstatat(dir_fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return std::nullopt;
    return SocketIdentity{info.st_dev, info.st_ino};
}

} // namespace

namespace detail {

std::string encode_instance_message(const InstanceMessage& message) {
    std::string body;
    put_u32(body, static_cast<std::uint32_t>(message.args.size()));
    put_u32(body, static_cast<std::uint32_t>(message.cwd.size()));
    body += message.cwd;
    for (const auto& arg : message.args) {
        put_u32(body, static_cast<std::uint32_t>(arg.size()));
        body += arg;
    }
    return body;
}

Result<InstanceMessage> decode_instance_message(std::string_view body) {
    auto take_text = [&body](std::string& out) {
        if (body.size() < 4)
            return false;
        std::uint32_t size = get_u32(body);
        body.remove_prefix(4);
        if (size > body.size())
            return false;
        out.assign(body.substr(0, size));
        body.remove_prefix(size);
        return true;
    };
    if (body.size() < 4)
        return fail("truncated message");
    std::uint32_t count = get_u32(body);
    body.remove_prefix(4);
    InstanceMessage message;
    if (!take_text(message.cwd))
        return fail("truncated message");
    // Each argument takes at least its length field, so a count larger than
    // that is a lie; checking it first keeps a forged count from allocating.
    if (count > body.size() / 4)
        return fail("truncated message");
    message.args.resize(count);
    for (auto& arg : message.args)
        if (!take_text(arg))
            return fail("truncated message");
    if (!body.empty())
        return fail("trailing bytes after the message");
    return message;
}

Result<void> check_peer_user(int socket_fd, uid_t expected_uid) {
    ucred credentials{};
    socklen_t size = sizeof(credentials);
    if (::getsockopt(socket_fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0)
        return fail("cannot tell who is at the other end of the instance socket: {}", os_error_text(errno));
    if (size != sizeof(credentials) || credentials.uid != expected_uid)
        return fail("the other end of the instance socket runs as another user (uid {})", credentials.uid);
    return {};
}

} // namespace detail

Result<fs::path> instance_socket_folder(std::string_view identifier) {
    if (!valid_identifier(identifier))
        return fail("invalid identifier \"{}\"", identifier);
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime == '/')
        return fs::path(runtime) / identifier;
    auto data_home = TRY(user_data_home());
    return data_home / identifier / "single-instance";
}

Result<fs::path> instance_socket_path(std::string_view identifier) {
    auto folder = TRY(instance_socket_folder(identifier));
    return folder / k_socket_name;
}

struct PrimaryInstance::Impl {
    fs::path folder;
    Fd dir;
    Fd listener;
    SocketIdentity identity;
    Fd stop;
    std::thread thread;

    ~Impl() {
        if (thread.joinable()) {
            std::uint64_t one = 1;
            (void)!::write(stop.get(), &one, sizeof(one));
            thread.join();
        }
        // Under the lock, so that a launch deciding right now sees either our
        // socket or none; and only our own socket, never a successor's.
        auto lock = lock_folder(dir.get(), folder);
        listener.reset();
        auto current = socket_identity(dir.get());
        if (current && current->device == identity.device && current->inode == identity.inode) {
            std::string name(k_socket_name);
            ::unlinkat(dir.get(), name.c_str(), 0);
        }
    }

    // One connection: check the user, read the frame, post the message,
    // answer. Anything amiss drops the connection without an answer.
    void serve(int connection, MainThread& main_thread,
               const std::shared_ptr<std::function<void(InstanceMessage)>>& handler) {
        if (!detail::check_peer_user(connection, ::geteuid()))
            return;
        auto deadline = Clock::now() + k_exchange_timeout;
        std::array<char, 8> header{};
        if (read_exact(connection, header.data(), header.size(), deadline, stop.get()) != 0)
            return;
        std::string_view header_text(header.data(), header.size());
        if (!header_text.starts_with(k_frame_magic))
            return;
        std::uint32_t size = get_u32(header_text.substr(4));
        if (size > detail::k_max_instance_message)
            return;
        std::string body(size, '\0');
        if (read_exact(connection, body.data(), body.size(), deadline, stop.get()) != 0)
            return;
        auto message = detail::decode_instance_message(body);
        if (!message)
            return;
        main_thread.post(
            [handler, message = std::move(*message)]() mutable { (*handler)(std::move(message)); });
        (void)write_all(connection, std::string_view(&k_answer, 1), deadline);
    }

    void run(MainThread& main_thread, const std::shared_ptr<std::function<void(InstanceMessage)>>& handler) {
        for (;;) {
            std::array<pollfd, 2> fds{pollfd{listener.get(), POLLIN, 0}, pollfd{stop.get(), POLLIN, 0}};
            if (::poll(fds.data(), fds.size(), -1) < 0) {
                if (errno == EINTR)
                    continue;
                return;
            }
            if (fds[1].revents != 0)
                return;
            Fd connection(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
            if (!connection) {
                // A connection that went away before we took it, or a
                // momentary shortage of descriptors: keep listening.
                if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
                    std::this_thread::sleep_for(100ms);
                continue;
            }
            serve(connection.get(), main_thread, handler);
        }
    }
};

struct SecondaryInstance::Impl {
    Fd connection;
};

PrimaryInstance::PrimaryInstance(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
PrimaryInstance::PrimaryInstance(PrimaryInstance&&) noexcept = default;
PrimaryInstance& PrimaryInstance::operator=(PrimaryInstance&&) noexcept = default;
PrimaryInstance::~PrimaryInstance() = default;

void PrimaryInstance::listen(MainThread& main_thread, std::function<void(InstanceMessage)> handler) {
    if (!m_impl || m_impl->thread.joinable())
        throw std::logic_error("PrimaryInstance::listen called twice");
    auto shared_handler = std::make_shared<std::function<void(InstanceMessage)>>(std::move(handler));
    Impl& impl = *m_impl;
    impl.thread =
        std::thread([&impl, &main_thread, shared_handler] { impl.run(main_thread, shared_handler); });
}

SecondaryInstance::SecondaryInstance(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
SecondaryInstance::SecondaryInstance(SecondaryInstance&&) noexcept = default;
SecondaryInstance& SecondaryInstance::operator=(SecondaryInstance&&) noexcept = default;
SecondaryInstance::~SecondaryInstance() = default;

Result<void> SecondaryInstance::forward(const InstanceMessage& message) {
    if (!m_impl || !m_impl->connection)
        return fail("the message was already forwarded");
    Fd connection = std::move(m_impl->connection);
    std::string body = detail::encode_instance_message(message);
    if (body.size() > detail::k_max_instance_message)
        return fail("the arguments are too long to hand to the running instance");
    std::string frame(k_frame_magic);
    put_u32(frame, static_cast<std::uint32_t>(body.size()));
    frame += body;

    auto deadline = Clock::now() + k_exchange_timeout;
    if (int error = write_all(connection.get(), frame, deadline))
        return fail("cannot send to the running instance: {}", os_error_text(error));
    char answer = 0;
    if (int error = read_exact(connection.get(), &answer, 1, deadline)) {
        if (error == EPIPE || error == ECONNRESET)
            return fail("the running instance closed the connection without taking the message");
        return fail("no answer from the running instance: {}", os_error_text(error));
    }
    if (answer != k_answer)
        return fail("unexpected answer from the running instance");
    return {};
}

struct InstanceClaimer {
    static Result<InstanceClaim> claim(std::string_view identifier) {
        auto folder = TRY(instance_socket_folder(identifier));
        Fd dir = TRY(open_private_folder(folder));
        auto address = TRY(socket_address(folder, dir.get()));
        Fd lock = TRY(lock_folder(dir.get(), folder));

        // Is someone listening? A live instance whose queue is full for the
        // moment makes connect wait, up to the exchange time.
        Fd client(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (!client)
            return fail("cannot create a socket: {}", os_error_text(errno));
        timeval timeout{std::chrono::duration_cast<std::chrono::seconds>(k_exchange_timeout).count(), 0};
        (void)::setsockopt(client.get(), SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof(timeout));
        int connect_error = 0;
        if (::connect(client.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0)
            connect_error = errno;
        if (connect_error == 0) {
            TRY(detail::check_peer_user(client.get(), ::geteuid()));
            if (::fcntl(client.get(), F_SETFL, O_NONBLOCK) != 0)
                return fail("cannot set up the connection: {}", os_error_text(errno));
            auto impl = std::make_unique<SecondaryInstance::Impl>();
            impl->connection = std::move(client);
            return InstanceClaim(std::in_place_type<SecondaryInstance>, SecondaryInstance(std::move(impl)));
        }
        if (connect_error == EAGAIN || connect_error == ETIMEDOUT)
            return fail("the running instance does not accept connections");
        // ECONNREFUSED: a socket (or any other file) with nobody behind it,
        // left by an instance that died. Take its place.
        if (connect_error != ENOENT && connect_error != ECONNREFUSED)
            return fail("cannot connect to {}: {}", path_to_text(folder / k_socket_name),
                        os_error_text(connect_error));
        client.reset();
        std::string name(k_socket_name);
        if (::unlinkat(dir.get(), name.c_str(), 0) != 0 && errno != ENOENT)
            return fail("cannot remove the stale socket {}: {}", path_to_text(folder / k_socket_name),
                        os_error_text(errno));

        Fd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        if (!listener)
            return fail("cannot create a socket: {}", os_error_text(errno));
        if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0)
            return fail("cannot create the socket {}: {}", path_to_text(folder / k_socket_name),
                        os_error_text(errno));
        auto identity = socket_identity(dir.get());
        if (!identity || ::fchmodat(dir.get(), name.c_str(), 0600, 0) != 0 ||
            ::listen(listener.get(), 16) != 0) {
            int error = errno;
            ::unlinkat(dir.get(), name.c_str(), 0);
            return fail("cannot listen on {}: {}", path_to_text(folder / k_socket_name),
                        os_error_text(error));
        }
        Fd stop(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
        if (!stop) {
            int error = errno;
            ::unlinkat(dir.get(), name.c_str(), 0);
            return fail("cannot create an event descriptor: {}", os_error_text(error));
        }

        auto impl = std::make_unique<PrimaryInstance::Impl>();
        impl->folder = std::move(folder);
        impl->dir = std::move(dir);
        impl->listener = std::move(listener);
        impl->identity = *identity;
        impl->stop = std::move(stop);
        return InstanceClaim(std::in_place_type<PrimaryInstance>, PrimaryInstance(std::move(impl)));
    }
};

Result<InstanceClaim> claim_instance(std::string_view identifier) {
    return InstanceClaimer::claim(identifier);
}

Result<std::optional<PrimaryInstance>> claim_or_forward(std::string_view identifier,
                                                        const InstanceMessage& message) {
    std::string last_error;
    for (int attempt = 0; attempt < k_claim_attempts; ++attempt) {
        auto claim = TRY(claim_instance(identifier));
        if (auto* primary = std::get_if<PrimaryInstance>(&claim))
            return std::optional<PrimaryInstance>(std::move(*primary));
        auto forwarded = std::get<SecondaryInstance>(claim).forward(message);
        if (forwarded)
            return std::optional<PrimaryInstance>();
        last_error = forwarded.error();
    }
    return fail("cannot hand the launch to the running instance: {}", last_error);
}

} // namespace desktop
