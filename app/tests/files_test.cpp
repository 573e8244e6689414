/*
 * Exercises the queue of opened files, both through its free functions and through the commands
 * that the web UI calls. The queue is shared by the whole process, so each test starts by emptying
 * it. One test follows reads, pops and clears with their log lines, the other lets threads add
 * while another pops.
 */
#include "commands/files.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "support.hpp"
#include "utils/logging.hpp"

namespace app {
namespace {

using Json = desktop::Answer;

class OpenedFilesQueue : public ::testing::Test {
protected:
    void SetUp() override {
        ::testing::internal::CaptureStdout();
        clear_opened_files();
    }
    void TearDown() override { testing::release_stdout(); }
    // Needs at least one line in the history, so call it after something that logs.
    std::string last_log() { return get_log_history().back().substr(get_log_history().back().find(": ") + 2); }
    testing::TempRoot root;
};

TEST_F(OpenedFilesQueue, CommandsReadAndEmptyTheQueueWithTheirLogLines) {
    auto app = testing::make_app(root.path() / "data");
    add_opened_file("/docs/a.pdf");
    EXPECT_EQ(last_log(), "📂 File stored for later retrieval: /docs/a.pdf");
    add_opened_file("/docs/a.pdf"); // two drops of one file: handed over twice

    EXPECT_EQ(testing::call(app, "get_opened_files"), Json({"/docs/a.pdf", "/docs/a.pdf"}));
    EXPECT_EQ(last_log(), "📂 Returning 2 opened file(s)");
    // The second read gives the same two entries, since reading does not empty the queue; popping
    // does.
    EXPECT_EQ(testing::call(app, "get_opened_files"), Json({"/docs/a.pdf", "/docs/a.pdf"}));

    EXPECT_EQ(testing::call(app, "pop_opened_files"), Json({"/docs/a.pdf", "/docs/a.pdf"}));
    EXPECT_EQ(last_log(), "📂 Returning and clearing 2 opened file(s)");
    // An empty queue answers with an empty array, not null, and still logs a count of 0.
    EXPECT_EQ(testing::call(app, "pop_opened_files"), Json::array());
    EXPECT_EQ(last_log(), "📂 Returning and clearing 0 opened file(s)");

    add_opened_file("/docs/b.pdf");
    EXPECT_EQ(testing::call(app, "clear_opened_files"), Json(nullptr));
    EXPECT_EQ(last_log(), "📂 Cleared opened files");
    EXPECT_EQ(get_opened_files(), std::vector<std::string>{});
}

TEST_F(OpenedFilesQueue, PopHandsEachPathOverExactlyOnceUnderConcurrentAdds) {
    constexpr int k_adders = 4, k_per_adder = 250;
    std::atomic<bool> done = false;
    std::vector<std::string> received;
    std::thread popper([&] {
        while (!done) {
            auto taken = pop_opened_files();
            received.insert(received.end(), taken.begin(), taken.end());
        }
        // Picks up paths added after the loop's last pop but before done was seen. Without it they
        // would stay in the queue and the count would fall short.
        auto rest = pop_opened_files();
        received.insert(received.end(), rest.begin(), rest.end());
    });
    std::vector<std::thread> adders;
    for (int a = 0; a < k_adders; ++a)
        adders.emplace_back([a] {
            for (int i = 0; i < k_per_adder; ++i)
                add_opened_file(fmt::format("/in/{}-{}", a, i));
        });
    for (auto& t : adders)
        t.join();
    // Set after the adders are joined, so the popper's final pop finds nothing still on its way.
    // Only the popper touches received until it is joined.
    done = true;
    popper.join();

    // 4 adders with 250 paths each make 1000. The count shows that none was lost; as the paths all
    // differ, equal neighbours after sorting would mean one was handed over twice.
    ASSERT_EQ(received.size(), std::size_t(k_adders * k_per_adder));
    std::sort(received.begin(), received.end());
    EXPECT_EQ(std::adjacent_find(received.begin(), received.end()), received.end());
}

} // namespace
} // namespace app
