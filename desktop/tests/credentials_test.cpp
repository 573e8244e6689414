/*
 * Exercises set, get and remove of the credential store against a running Secret Service, and
 * checks that data protection refuses to work on Linux. The seen overloads turn results into text,
 * so one comparison tells a value, an absent entry and a failure apart and prints the message when
 * it is wrong. The fixture builds a new store for each test, but the service name is the same
 * throughout the process, so entries left by one test would be visible to the next unless TearDown
 * removed them.
 */
#include "desktop/credentials.hpp"
#include "desktop/data_protection.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <unistd.h>
#include <vector>

#include <fmt/format.h>

namespace desktop {
namespace {

// A lookup as one comparable text: "none", "text:<secret>" or "failure:<message>".
std::string seen(const Result<std::optional<std::string>>& lookup) {
    // Two layers are unpacked: the Result says whether the lookup worked, the optional inside it
    // whether there was an entry.
    if (!lookup)
        return "failure:" + lookup.error();
    return *lookup ? "text:" + **lookup : "none";
}

// False inside a successful result means there was nothing to remove, which is not a failure.
std::string seen(const Result<bool>& removal) {
    if (!removal)
        return "failure:" + removal.error();
    return *removal ? "removed" : "none";
}

std::string seen(const Result<void>& done) { return done ? "done" : "failure:" + done.error(); }

// These run against the session's Secret Service (scripts/test starts one).
// Each process uses a service name of its own, so parallel runs never meet.
class SecretService : public ::testing::Test {
protected:
    // Also runs after a fatal assertion. Results are dropped because many of these entries do not
    // exist; a test that uses a new user name must add it here, or its entry stays behind.
    void TearDown() override {
        for (const char* user : {"alice", "bob", "worker-0", "worker-1", "worker-2", "worker-3"})
            (void)store->remove(service, user);
    }

    std::shared_ptr<CredentialStore> store = make_secret_service_credentials();
    const std::string service = fmt::format("quorvane-desktop-test-{}", ::getpid());
};

TEST_F(SecretService, KeepsOneSecretPerServiceAndUser) {
    EXPECT_EQ(seen(store->get(service, "alice")), "none") << "no entry is not a failure";
    EXPECT_EQ(seen(store->remove(service, "alice")), "none");

    ASSERT_EQ(seen(store->set(service, "alice", "first")), "done");
    ASSERT_EQ(seen(store->set(service, "bob", "other")), "done");
    ASSERT_EQ(seen(store->set(service, "alice", "second")), "done"); // replaces, does not add
    EXPECT_EQ(seen(store->get(service, "alice")), "text:" "second");
    // The longer service name begins with the real one, so a match by prefix would be noticed.
    EXPECT_EQ(seen(store->get(service + "-elsewhere", "alice")), "none");

    EXPECT_EQ(seen(store->remove(service, "alice")), "removed");
    EXPECT_EQ(seen(store->get(service, "alice")), "none");
    EXPECT_EQ(seen(store->remove(service, "alice")), "none");
    // Removing alice's entry must leave bob's under the same service alone.
    EXPECT_EQ(seen(store->get(service, "bob")), "text:" "other");
}

TEST_F(SecretService, GivesSecretsBackByteForByte) {
    // The explicit length of 12 keeps the zero byte in the middle: 6 bytes before it and 5 after.
    // Without it the string would stop at "before".
    const std::string secrets[] = {
        "",
        "  spaced out \n",
        "\u00e4\u20ac\u3000\U0001F600",
        std::string("before\0after", 12),
        std::string(20000, 'x'),
    };
    for (const auto& secret : secrets) {
        ASSERT_EQ(seen(store->set(service, "alice", secret)), "done");
        EXPECT_EQ(seen(store->get(service, "alice")), "text:" + secret) << secret.size();
    }
}

TEST_F(SecretService, ASecretThatIsNotTextFailsToReadButCanBeRemoved) {
    // The bytes ff and fe never occur in UTF-8. Storing them works, and only reading them back as
    // text fails; removal must not depend on a successful read.
    ASSERT_EQ(seen(store->set(service, "alice", "\xff\xfe secret")), "done");
    EXPECT_EQ(seen(store->get(service, "alice")), "failure:the stored secret is not UTF-8 text");
    EXPECT_EQ(seen(store->remove(service, "alice")), "removed");
}

TEST_F(SecretService, ServesSeveralWorkerThreadsAtOnce) {
    std::vector<std::thread> workers;
    // Sized before the threads start, and each worker writes only its own slot, so no lock is
    // needed. The slots are read after the joins.
    std::vector<std::string> faults(4);
    for (int w = 0; w < 4; ++w) {
        // w is copied because the loop goes on changing it; the rest is captured by reference and
        // outlives the threads, which are joined below.
        workers.emplace_back([&, w] {
            std::string user = fmt::format("worker-{}", w);
            for (int round = 0; round < 5; ++round) {
                std::string secret = fmt::format("{}-{}", user, round);
                if (seen(store->set(service, user, secret)) != "done" || seen(store->get(service, user)) != "text:" + secret)
                    faults[w] = fmt::format("{} lost round {}", user, round);
            }
            // Appends, so that a lost round noted earlier stays in the message.
            if (seen(store->remove(service, user)) != "removed")
                faults[w] += " and could not remove its entry";
        });
    }
    for (auto& worker : workers)
        worker.join();
    for (const auto& fault : faults)
        EXPECT_EQ(fault, "");
}

TEST(DataProtection, IsUnavailableOnLinuxAndNeverPassesDataThrough) {
    auto protection = make_user_data_protection();
    EXPECT_FALSE(protection->available());
    // Both calls must fail outright. Handing the input back unchanged would let a caller store
    // plain text believing it protected.
    EXPECT_FALSE(protection->protect("token").has_value());
    EXPECT_FALSE(protection->unprotect("token").has_value());
}

} // namespace
} // namespace desktop
