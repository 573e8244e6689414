// The bridge's portable parts: who is admitted, how answers are serialised,
// and that a call is answered exactly once.

#include "desktop/bridge_admission.hpp"
#include "desktop/bridge_answer.hpp"
#include "desktop/log.hpp"

#include <gtest/gtest.h>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace desktop {
namespace {

class RecordingSink final : public log::Sink {
  public:
    // The lock is needed because one of the tests answers from eight threads at once, and a late
    // answer is logged on the thread that gave it.
    void write(log::Level, std::string_view target, std::string_view message) override {
        std::lock_guard lock(m_mutex);
        m_lines.push_back(fmt::format("{}: {}", target, message));
    }
    // Returns a copy taken under the lock, so a test can compare the lines while other threads may
    // still be logging.
    std::vector<std::string> lines() {
        std::lock_guard lock(m_mutex);
        return m_lines;
    }

  private:
    std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

// Each call installs a new, empty sink, so a test that counts lines sees what was logged since its
// own call. The test keeps one handle and the log gets the other.
std::shared_ptr<RecordingSink> record_log() {
    auto sink = std::make_shared<RecordingSink>();
    log::install(sink, log::Level::Info);
    return sink;
}

TEST(BridgeAdmission, OnlyTheProgramsOwnPagesWithThisLaunchsKeyMayCall) {
    const std::string key = "5f0c1e";
    struct Case {
        const char* name;
        BridgeCaller caller;
        Admission admission;
    };
    // The first two rows are the ones let in. Each later row changes one field of one of them, so
    // a row that fails points at the check that went wrong. The wrong keys cover the same length
    // with another last character, one character more and one fewer.
    const std::vector<Case> cases = {
        {"own page, POST, key", {true, "app://localhost", "POST", key}, Admission::Call},
        {"preflight", {true, "app://localhost", "OPTIONS", std::nullopt}, Admission::Preflight},
        {"another view", {false, "app://localhost", "POST", key}, Admission::Refuse},
        {"another view's preflight", {false, "app://localhost", "OPTIONS", std::nullopt}, Admission::Refuse},
        {"no origin", {true, std::nullopt, "POST", key}, Admission::Refuse},
        {"opaque origin", {true, "null", "POST", key}, Admission::Refuse},
        {"origin with a path", {true, "app://localhost/", "POST", key}, Admission::Refuse},
        {"another host", {true, "app://localhost.evil", "POST", key}, Admission::Refuse},
        {"another origin's preflight",
         {true, "http://localhost", "OPTIONS", std::nullopt},
         Admission::Refuse},
        {"GET", {true, "app://localhost", "GET", key}, Admission::Refuse},
        {"lower-case post", {true, "app://localhost", "post", key}, Admission::Refuse},
        {"no method", {true, "app://localhost", std::nullopt, key}, Admission::Refuse},
        {"no key", {true, "app://localhost", "POST", std::nullopt}, Admission::Refuse},
        {"empty key", {true, "app://localhost", "POST", ""}, Admission::Refuse},
        {"wrong key", {true, "app://localhost", "POST", "5f0c1f"}, Admission::Refuse},
        {"key with more", {true, "app://localhost", "POST", "5f0c1e0"}, Admission::Refuse},
        {"part of the key", {true, "app://localhost", "POST", "5f0c1"}, Admission::Refuse},
    };
    for (const auto& c : cases)
        EXPECT_EQ(admit(c.caller, key), c.admission) << c.name;
    // Here the caller's key equals the launch's key, both being empty, and the call is still
    // refused: equality alone does not admit.
    EXPECT_EQ(admit({true, "app://localhost", "POST", ""}, ""), Admission::Refuse)
        << "a launch without a key";
}

TEST(BridgeAnswer, JsonFailuresAndBytesAreSentAsThePageReadsThem) {
    auto sink = record_log();
    OrderedJson record;
    record["name"] = "caf\xC3\xA9.pdf";
    record["size"] = 3;
    EXPECT_EQ(encode_answer(Answer(record), "c"),
              (BridgeAnswer{200, "application/json", R"({"name":"café.pdf","size":3})"}));
    EXPECT_EQ(encode_answer(fail("Command x not found"), "x"),
              (BridgeAnswer{400, "text/plain; charset=utf-8", "Command x not found"}));
    // The length 2 is given because a string built from the pointer alone would end at the zero
    // byte.
    EXPECT_EQ(encode_bytes(std::string("\0\xFF", 2)),
              (BridgeAnswer{200, "application/octet-stream", std::string("\0\xFF", 2)}));
    // A failure that a command reports is an ordinary answer and logs nothing. This also makes the
    // count of one line below belong to the broken answer alone.
    EXPECT_TRUE(sink->lines().empty());

    // Text that is not UTF-8 cannot be JSON: the call fails, the program goes on.
    auto broken = encode_answer(Answer::array({"/tmp/caf\xE9.pdf"}), "pop_opened_files");
    // The byte E9 followed by a full stop is no UTF-8 sequence, so serialising fails. The caller
    // gets status 400 instead of an exception.
    EXPECT_EQ(broken.status, 400);
    EXPECT_TRUE(broken.body.starts_with("internal error: the answer cannot be sent: ")) << broken.body;
    ASSERT_EQ(sink->lines().size(), 1u);
    EXPECT_TRUE(
        sink->lines()[0].starts_with("desktop::bridge: the answer of pop_opened_files cannot be sent: "))
        << sink->lines()[0];
}

TEST(BridgeResponder, AnswersOnceAndSaysSoWhenAnsweredTwiceOrNever) {
    auto sink = record_log();
    std::vector<BridgeAnswer> sent;
    // Stands in for the way back to the page. It takes no lock, which fits the rule under test:
    // one responder calls it once, even when several threads answer.
    auto send = [&](BridgeAnswer answer) {
        sent.push_back(std::move(answer));
    };

    {
        // The inner block makes the destructor run before the checks, so they also show that an
        // answered responder sends nothing more when it goes.
        BridgeResponder responder("write_file", send);
        responder.respond(Answer(nullptr));
        responder.respond(fail("late failure"));
        responder.respond_bytes("late bytes");
    }
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], (BridgeAnswer{200, "application/json", "null"}));
    // Both late answers, the failure and the bytes, log the same line, hence two equal entries.
    EXPECT_EQ(sink->lines(),
              (std::vector<std::string>{
                  "desktop::bridge: write_file was answered twice; the later answer is dropped",
                  "desktop::bridge: write_file was answered twice; the later answer is dropped"}));

    // Nothing answers this responder, so its destructor has to send the failure; otherwise the
    // page would wait for ever.
    sent.clear();
    { BridgeResponder dropped("forgotten", send); }
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0],
              (BridgeAnswer{400, "text/plain; charset=utf-8", "the call was dropped without an answer"}));

    // Answers racing from several threads: exactly one is sent.
    sent.clear();
    {
        BridgeResponder raced("raced", send);
        std::vector<std::thread> threads;
        // The number is captured by value because the loop goes on changing it. The responder is
        // captured by reference and outlives the threads, which are joined inside the block.
        for (int i = 0; i < 8; ++i)
            threads.emplace_back([&raced, i] { raced.respond(Answer(i)); });
        for (auto& thread : threads)
            thread.join();
    }
    // Which of the eight numbers wins is open, so the count is checked and not the body.
    EXPECT_EQ(sent.size(), 1u);

    // What fails while the answer is carried off stops in the responder.
    BridgeResponder failing("failing", [](BridgeAnswer) { throw std::runtime_error("the page is gone"); });
    // If the exception left respond(), the test would end here. The last log line is read because
    // the parts above have already filled the same sink.
    failing.respond(Answer(1));
    EXPECT_EQ(sink->lines().back(), "desktop::bridge: the answer of failing was not sent: the page is gone");
}

} // namespace
} // namespace desktop
