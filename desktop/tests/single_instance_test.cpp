/*
 * Tests that one claim per identifier becomes the primary and that later launches hand it their
 * arguments and working folder over a Unix socket. The fixture points XDG_RUNTIME_DIR at a fresh
 * temporary folder, so claims meet no other program's socket. A forwarded message goes through the
 * socket to a job on main_thread and reaches received when the test calls run_pending(). RawSocket
 * and frame() play dead or misbehaving peers. Dropping a PrimaryInstance removes its socket, so it
 * must outlive the forwards meant for it.
 */
#include "desktop/single_instance.hpp"
#include "desktop/testing/queue_main_thread.hpp"

#include <atomic>
#include <barrier>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace desktop {
namespace {

namespace fs = std::filesystem;

constexpr const char* k_identifier = "tevk.pdf.test";

// Sets an environment variable for one test, and puts the old value back.
class ScopedEnv {
  public:
    // The name is kept as a bare pointer and must outlive the object; the tests pass literals. The
    // old value is copied, because setenv may invalidate what getenv returned. A nullopt value
    // removes the variable.
    ScopedEnv(const char* name, std::optional<std::string> value) : m_name(name) {
        if (const char* old = std::getenv(name))
            m_old = old;
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv() {
        if (m_old)
            ::setenv(m_name, m_old->c_str(), 1);
        else
            ::unsetenv(m_name);
    }

  private:
    const char* m_name;
    std::optional<std::string> m_old;
};

// A socket at the path, outside the facility: bound and listening, or only
// bound and then closed as a crashed process leaves it.
struct RawSocket {
    int fd = -1;
    RawSocket() : fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {}
    // Closing does not unlink a bound path: the socket file stays and refuses connections, which
    // is the leftover the tests need.
    ~RawSocket() {
        if (fd >= 0)
            ::close(fd);
    }
    static sockaddr_un address(const fs::path& path) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // Copying one byte less than the zeroed field keeps the path terminated. The path must
        // fit, as a longer one would be cut.
        std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
        return address;
    }
    bool bind(const fs::path& path) {
        auto a = address(path);
        return ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0;
    }
    bool connect(const fs::path& path) {
        auto a = address(path);
        return ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0;
    }
    void send(std::string_view bytes) const {
        // MSG_NOSIGNAL turns a closed peer into a failed assertion instead of a SIGPIPE that ends
        // the test program. ASSERT leaves this method, not the calling test.
        ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), ssize_t(bytes.size()));
    }
    // Everything until the other end closes.
    std::string read_to_end() const {
        std::string all;
        char buffer[256];
        ssize_t got;
        // An error ends the loop just as an end of stream does, so a reset connection yields
        // whatever arrived before it.
        while ((got = ::recv(fd, buffer, sizeof(buffer), 0)) > 0)
            all.append(buffer, static_cast<std::size_t>(got));
        return all;
    }
};

// Builds a frame by hand: four bytes of magic, the size with its lowest byte first, then the body.
// The size is passed separately so that a test can announce a length the body does not have; 3
// becomes the bytes 03 00 00 00.
std::string frame(std::string_view body, std::uint32_t size) {
    std::string out = "qvsi";
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<char>((size >> shift) & 0xff));
    out += body;
    return out;
}

// An error counts as not primary, just like a secondary claim.
bool is_primary(const Result<InstanceClaim>& claim) {
    return claim && std::holds_alternative<PrimaryInstance>(*claim);
}

class SingleInstanceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "single-instance-test-XXXXXX").string();
        // mkdtemp replaces the X's in place, so pattern holds the real folder name afterwards.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root = pattern;
        runtime_env.emplace("XDG_RUNTIME_DIR", (root / "run").string());
        fs::create_directories(root / "run");
        // The identifier's own folder is not created here, so a first claim has to make it.
        socket_path = root / "run" / k_identifier / "instance.sock";
    }
    void TearDown() override {
        runtime_env.reset();
        fs::remove_all(root);
    }

    // The primary, listening, with what it received collected here.
    PrimaryInstance listening_primary() {
        // EXPECT is used because ASSERT cannot return from a function that has a result. The
        // handler captures the fixture, which outlives the primary held by the test body.
        auto claim = claim_instance(k_identifier);
        EXPECT_TRUE(is_primary(claim)) << error_of(claim);
        auto primary = std::get<PrimaryInstance>(std::move(*claim));
        primary.listen(main_thread,
                       [this](InstanceMessage message) { received.push_back(std::move(message)); });
        return primary;
    }

    fs::path root;
    fs::path socket_path;
    std::optional<ScopedEnv> runtime_env;
    testing::QueueMainThread main_thread;
    // Filled by the handler inside main_thread.run_pending(), hence on the test's own thread and
    // without a lock.
    std::vector<InstanceMessage> received;
};

TEST_F(SingleInstanceTest, LaterLaunchesReachThePrimaryOnItsMainThreadInOrder) {
    auto primary = listening_primary();

    // A private socket in a private folder.
    struct stat info {};
    ASSERT_EQ(::stat(socket_path.c_str(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(socket_path.parent_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    // Arguments and folders are plain bytes on Linux: \xe9 and \xff\xfe are not valid UTF-8, and
    // they must arrive unchanged, as must the empty argument and the spaces.
    InstanceMessage first{{"/opt/tevk pdf/tevk-pdf", "caf\xe9.pdf", "", "tevkpdf://auth?code=1#t"},
                          "/home/\xff\xfe/docs"};
    // The result has three outcomes: an error, a value holding the new primary, or an empty
    // optional once the message was handed to a running one.
    auto forwarded = claim_or_forward(k_identifier, first);
    ASSERT_TRUE(forwarded) << forwarded.error();
    EXPECT_FALSE(forwarded->has_value()) << "a second launch must not become the primary";

    InstanceMessage second{{"/usr/bin/tevk-pdf"}, "/"};
    auto claim = claim_instance(k_identifier);
    ASSERT_TRUE(claim) << claim.error();
    ASSERT_TRUE(std::holds_alternative<SecondaryInstance>(*claim));
    auto& secondary = std::get<SecondaryInstance>(*claim);
    ASSERT_TRUE(secondary.forward(second));
    EXPECT_FALSE(secondary.forward(second)) << "a connection carries one message";

    // Nothing runs off the main thread: the handler waits for it.
    EXPECT_TRUE(received.empty());
    // Two jobs, one per accepted message; the refused repeat of second must not have added a
    // third.
    EXPECT_EQ(main_thread.run_pending(), 2);
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0], first);
    EXPECT_EQ(received[1], second);
}

TEST_F(SingleInstanceTest, LeftoversOfADeadInstanceDoNotBlockTheNextStart) {
    enum class Leftover { BoundSocket, PlainFile, PrimaryDropped };
    // The primary made in a round is dropped at its end and takes its socket along, so the next
    // leftover is set up on a free path.
    for (auto leftover : {Leftover::BoundSocket, Leftover::PlainFile, Leftover::PrimaryDropped}) {
        SCOPED_TRACE(static_cast<int>(leftover));
        fs::create_directories(socket_path.parent_path());
        if (leftover == Leftover::BoundSocket) {
            RawSocket dead;
            ASSERT_TRUE(dead.bind(socket_path));
            ASSERT_EQ(::listen(dead.fd, 1), 0);
        } else if (leftover == Leftover::PlainFile) {
            std::ofstream(socket_path) << "junk";
        } else {
            auto claim = claim_instance(k_identifier);
            ASSERT_TRUE(is_primary(claim));
        }
        // A dropped primary removes its socket; the others leave a file behind.
        EXPECT_EQ(fs::exists(fs::symlink_status(socket_path)), leftover != Leftover::PrimaryDropped);

        auto primary = listening_primary();
        auto forwarded = claim_or_forward(k_identifier, {{"tevk-pdf", "a.pdf"}, "/"});
        ASSERT_TRUE(forwarded) << forwarded.error();
        EXPECT_FALSE(forwarded->has_value());
        main_thread.run_pending();
        ASSERT_EQ(received.size(), 1u);
        // The fixture's list is shared by the rounds, and each expects exactly one message.
        received.clear();
    }
}

TEST_F(SingleInstanceTest, ALaunchWhoseInstanceDiesMidwayTakesItsPlace) {
    // An instance that accepts the connection and dies without answering,
    // leaving its socket file behind.
    fs::create_directories(socket_path.parent_path());
    ::chmod(socket_path.parent_path().c_str(), 0700);
    // Held by pointer so that the thread can close the listening socket while it still holds the
    // accepted connection.
    auto dying = std::make_unique<RawSocket>();
    ASSERT_TRUE(dying->bind(socket_path));
    ASSERT_EQ(::listen(dying->fd, 4), 0);
    std::thread instance([&] {
        int connection = ::accept(dying->fd, nullptr, nullptr);
        // The listener closes before the connection. In the other order, the launch could notice
        // the drop and reconnect into the backlog of a listener that is about to vanish.
        dying.reset();
        ::close(connection);
    });

    auto outcome = claim_or_forward(k_identifier, {{"tevk-pdf"}, "/"});
    // accept returns once the launch has connected, so the join has to follow claim_or_forward.
    instance.join();
    ASSERT_TRUE(outcome) << outcome.error();
    ASSERT_TRUE(outcome->has_value()) << "the launch should have become the primary";

    // And it is a working primary.
    (*outcome)->listen(main_thread,
                       [this](InstanceMessage message) { received.push_back(std::move(message)); });
    auto forwarded = claim_or_forward(k_identifier, {{"tevk-pdf", "b.pdf"}, "/"});
    ASSERT_TRUE(forwarded) << forwarded.error();
    EXPECT_FALSE(forwarded->has_value());
    main_thread.run_pending();
    EXPECT_EQ(received.size(), 1u);
}

TEST_F(SingleInstanceTest, SimultaneousFirstLaunchesYieldExactlyOnePrimary) {
    constexpr int k_launches = 8;
    for (bool stale_socket : {false, true}) {
        for (int round = 0; round < 10; ++round) {
            SCOPED_TRACE(fmt::format("stale socket {}, round {}", stale_socket, round));
            if (stale_socket) {
                fs::create_directories(socket_path.parent_path());
                // Bound but not listening, and closed at the end of this block, so the launches
                // find a socket file with nobody behind it.
                RawSocket dead;
                ASSERT_TRUE(dead.bind(socket_path));
            }
            // One slot per thread, sized beforehand, so the threads write without a lock. The
            // slots also keep the claims alive until they are counted: a primary dropped early
            // would free the place, and a slower thread could rightly claim it too.
            std::vector<std::optional<Result<InstanceClaim>>> claims(k_launches);
            // Holds the threads until all eight have arrived, so that their claims overlap as much
            // as possible.
            std::barrier start(k_launches);
            std::vector<std::thread> launches;
            for (int i = 0; i < k_launches; ++i)
                launches.emplace_back([&, i] {
                    start.arrive_and_wait();
                    claims[static_cast<std::size_t>(i)].emplace(claim_instance(k_identifier));
                });
            for (auto& launch : launches)
                launch.join();
            int primaries = 0;
            for (auto& claim : claims) {
                ASSERT_TRUE(*claim) << claim->error();
                primaries += is_primary(*claim);
            }
            EXPECT_EQ(primaries, 1);
        }
    }
}

TEST_F(SingleInstanceTest, BadConnectionsAreDroppedAndThePrimaryKeepsServing) {
    auto primary = listening_primary();
    InstanceMessage message{{"tevk-pdf", "x.pdf"}, "/tmp"};
    std::string body = detail::encode_instance_message(message);

    // Each entry breaks one rule. The first announces one byte more than the limit, the second
    // swaps the magic of an otherwise good frame, the third has a true size but a meaningless
    // body, and the last announces the full body and sends five bytes of it.
    const std::vector<std::pair<const char*, std::string>> bad = {
        {"size over the limit", frame("", detail::k_max_instance_message + 1)},
        {"wrong magic", "xxxx" + frame(body, static_cast<std::uint32_t>(body.size())).substr(4)},
        {"body that does not decode", frame("abc", 3)},
        {"closed before the body ended", frame(body.substr(0, 5), static_cast<std::uint32_t>(body.size()))},
    };
    for (const auto& [name, bytes] : bad) {
        SCOPED_TRACE(name);
        RawSocket client;
        ASSERT_TRUE(client.connect(socket_path));
        // The write side is shut right after sending, so the primary sees the cut body end instead
        // of waiting for the rest, while the client can still read an answer.
        client.send(bytes);
        ::shutdown(client.fd, SHUT_WR);
        EXPECT_EQ(client.read_to_end(), "") << "no answer for a bad message";
    }

    // A well-formed frame by hand: answered, and the only message delivered.
    RawSocket client;
    ASSERT_TRUE(client.connect(socket_path));
    client.send(frame(body, static_cast<std::uint32_t>(body.size())));
    // Reading to the end shows both the one-byte answer and that the primary then closes. The test
    // counts on the message being queued by that time, since run_pending follows directly.
    EXPECT_EQ(client.read_to_end(), "k");
    main_thread.run_pending();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0], message);
}

TEST_F(SingleInstanceTest, MessagesDecodeOnlyWhenWhole) {
    // The explicit length keeps the zero byte, which would otherwise end the string; arguments
    // must not be cut at it.
    InstanceMessage message{{"prog", "", std::string("\0\xff", 2)}, "/cwd"};
    std::string body = detail::encode_instance_message(message);
    auto decoded = detail::decode_instance_message(body);
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_EQ(*decoded, message);

    // Tries each proper prefix, from nothing up to one byte short; the check after the loop covers
    // one byte too many.
    for (std::size_t size = 0; size < body.size(); ++size)
        EXPECT_FALSE(detail::decode_instance_message(body.substr(0, size))) << "cut at " << size;
    EXPECT_FALSE(detail::decode_instance_message(body + "x"));
    // A count of four thousand million arguments in a few bytes.
    EXPECT_FALSE(detail::decode_instance_message(std::string("\xff\xff\xff\xff\0\0\0\0", 8)));
}

TEST_F(SingleInstanceTest, OnlyTheSameUserIsAcceptedAtTheOtherEnd) {
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    // Both ends belong to this process, so its own user id matches. Asking for the next id gives a
    // mismatch without a second account.
    EXPECT_TRUE(detail::check_peer_user(pair[0], ::geteuid()));
    auto refused = detail::check_peer_user(pair[0], ::geteuid() + 1);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().find("another user"), std::string::npos) << refused.error();
    ::close(pair[0]);
    ::close(pair[1]);
}

TEST_F(SingleInstanceTest, TheSocketFolderFollowsTheEnvironment) {
    // Set so that the fallback lands in the test's folder. While XDG_RUNTIME_DIR is usable it
    // still takes precedence, as the next check shows.
    ScopedEnv data_home("XDG_DATA_HOME", (root / "data").string());
    EXPECT_EQ(instance_socket_path(k_identifier).value(), socket_path);
    {
        ScopedEnv unset("XDG_RUNTIME_DIR", std::nullopt);
        EXPECT_EQ(instance_socket_folder(k_identifier).value(),
                  root / "data" / k_identifier / "single-instance");
    }
    {
        // A relative runtime folder is treated as if it were unset, so the socket's place does not
        // depend on the working folder.
        ScopedEnv relative("XDG_RUNTIME_DIR", "run");
        EXPECT_EQ(instance_socket_folder(k_identifier).value(),
                  root / "data" / k_identifier / "single-instance");
    }
    // The identifier becomes one folder name, so an empty one, a dot name or one with a slash is
    // refused.
    for (const char* bad : {"", ".", "..", "a/b"})
        EXPECT_FALSE(instance_socket_folder(bad)) << bad;
}

TEST_F(SingleInstanceTest, AnOpenFolderIsMadePrivateAndADeepOneStillWorks) {
    // Deeper than a socket address can name.
    fs::path deep = root / std::string(60, 'd') / std::string(60, 'e');
    // The two long names and their slashes add 122 bytes, already more than the 108 that sun_path
    // holds on Linux. This overrides the fixture's value until the test ends.
    ScopedEnv runtime("XDG_RUNTIME_DIR", deep.string());
    fs::create_directories(deep / k_identifier);
    ::chmod((deep / k_identifier).c_str(), 0755);
    ASSERT_GE((deep / k_identifier / "instance.sock").native().size(), sizeof(sockaddr_un::sun_path));

    auto primary = listening_primary();
    struct stat info {};
    // The folder existed beforehand with mode 0755, so the claim has to tighten it and not merely
    // create it properly.
    ASSERT_EQ(::stat((deep / k_identifier).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat((deep / k_identifier / "instance.sock").c_str(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));

    // The client side must cope with the long path as well, not just the primary that bound it.
    auto forwarded = claim_or_forward(k_identifier, {{"tevk-pdf", "deep.pdf"}, "/"});
    ASSERT_TRUE(forwarded) << forwarded.error();
    EXPECT_FALSE(forwarded->has_value());
    main_thread.run_pending();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].args[1], "deep.pdf");
}

} // namespace
} // namespace desktop
