/*
 * Tests the JSON key-value store: what opening reads, when changes are saved, and what a save does
 * to the file it replaces. A StoreCollection returns the same store for the same path and saves a
 * changed one by itself after a short quiet time, while save() and flush() write at once. The
 * fixture provides a temporary folder and an empty collection. Timing tests read the clock around
 * their steps and judge the outcome when the machine was quick enough. The last two tests kill a
 * child process that keeps saving.
 */
#include "desktop/store.hpp"

#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace desktop {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A missing file reads as an empty string. Binary mode keeps the bytes as they are for exact
// comparison.
std::string read_file(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const fs::path& file, const std::string& text) {
    // The temporary stream closes at the end of the statement, so the text is in the file on
    // return. Missing parent folders are not created.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

// Polls until the file exists; the limit only bounds a fault (a busy machine
// may take long to run the save).
bool wait_for_file(const fs::path& file, std::chrono::milliseconds limit = 120s) {
    auto deadline = Clock::now() + limit;
    while (!fs::exists(file)) {
        if (Clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

class StoreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "store-test-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root = pattern;
        // The data folder is left uncreated, so tests can tell whether opening or saving makes it.
        file = root / "data" / "settings.json";
    }
    void TearDown() override {
        // The collection goes first, so that its timer thread cannot save into the folder while it
        // is being removed.
        collection.reset();
        fs::remove_all(root);
    }

    // Goes through the shared collection and reads the current value of file, so repeated calls
    // give the same store and a test may point file elsewhere first.
    std::shared_ptr<Store> open() { return collection->open(file).value(); }
    // The folder that will hold the file, with the file already in it.
    void put_file(const std::string& text) {
        fs::create_directories(file.parent_path());
        write_file(file, text);
    }

    // Must stay above collection, whose initializer uses it: members are initialized in the order
    // they are declared.
    std::shared_ptr<Runtime> runtime = std::make_shared<Runtime>(2);
    std::unique_ptr<StoreCollection> collection = std::make_unique<StoreCollection>(runtime);
    fs::path root;
    fs::path file;
};

TEST_F(StoreTest, MissingFileGivesAnEmptyStoreAndCreatesNothing) {
    auto store = open();
    EXPECT_EQ(store->get("anything"), std::nullopt);
    EXPECT_FALSE(store->remove("anything"));
    std::this_thread::sleep_for(300ms); // a remove of nothing schedules no save
    EXPECT_FALSE(fs::exists(file.parent_path()));

    // An explicit save writes even when nothing has changed, and creates the missing folder.
    ASSERT_TRUE(store->save().has_value());
    EXPECT_EQ(read_file(file), "{}");
}

TEST_F(StoreTest, UnreadableContentGivesAnEmptyStoreKeptAsideAtTheNextSave) {
    const std::vector<std::string> contents = {
        "{\"a\": 1",              // broken
        "[{\"a\": 1}]",           // an array
        "\xEF\xBB\xBF{\"a\": 1}", // a byte order mark before the object
        "\"text\"",
        "42",
        "null",
        "",                        // other values, nothing at all
        "{\"a\": 1} // a comment", // not JSON
        "{\"a\": \"\xFF\"}",       // not UTF-8
    };
    for (const auto& content : contents) {
        SCOPED_TRACE(content);
        // The path is the same in all rounds and a collection gives one store per path, so a new
        // collection makes sure the content is read afresh.
        StoreCollection fresh(runtime);
        put_file(content);
        auto store = fresh.open(file).value();
        EXPECT_EQ(store->get("a"), std::nullopt);
        // Opening alone must leave the unreadable file as it was; moving it aside is left to the
        // save.
        EXPECT_EQ(read_file(file), content);

        store->set("b", true);
        ASSERT_TRUE(store->save().has_value());
        EXPECT_EQ(read_file(file), "{\n  \"b\": true\n}");
        // Appending to a copy of the path gives settings.json.bak, with the original extension
        // kept.
        EXPECT_EQ(read_file(fs::path(file) += ".bak"), content);

        // Only what could not be read is kept aside, and only once.
        fs::remove(fs::path(file) += ".bak");
        ASSERT_TRUE(store->save().has_value());
        EXPECT_FALSE(fs::exists(fs::path(file) += ".bak"));
    }
}

// A file that is there but cannot be read is no more overwritten than one
// that holds no store: the first save moves it aside.
TEST_F(StoreTest, AFileThatCannotBeReadIsKeptAsideAtTheNextSave) {
    const fs::path aside = fs::path(file) += ".bak";
    // make puts something unreadable at the store's path, and check_aside looks at what the save
    // moved to the .bak name.
    struct Case {
        const char* what;
        std::function<void()> make;
        std::function<void()> check_aside;
    };
    std::vector<Case> cases = {
        {"a folder (read fails with EISDIR)",
         [&] {
             fs::create_directories(file);
             write_file(file / "inside", "kept");
         },
         [&] {
             EXPECT_EQ(read_file(aside / "inside"), "kept");
         }},
        {"a link to a file whose reading fails with EIO",
         [&] {
             fs::create_directories(file.parent_path());
             // Opening this link works, but reading from address zero of the process's memory
             // fails, which tests an error that comes after a successful open.
             fs::create_symlink("/proc/self/mem", file);
         },
         [&] {
             // The link itself must have been renamed, not followed or copied.
             EXPECT_EQ(fs::read_symlink(aside), "/proc/self/mem");
         }},
    };
    // Root reads a file whatever its mode says.
    if (::geteuid() != 0)
        cases.push_back({"a file without read permission (EACCES)",
                         [&] {
                             put_file(R"({"a": 1})");
                             fs::permissions(file, fs::perms::none);
                         },
                         [&] {
                             // The mode travels with the renamed file, so read permission has to
                             // be given back before its text can be compared.
                             fs::permissions(aside, fs::perms::owner_read);
                             EXPECT_EQ(read_file(aside), R"({"a": 1})");
                         }});
    for (const auto& [what, make, check_aside] : cases) {
        SCOPED_TRACE(what);
        // Clears the previous case's file together with its .bak. A link is removed without
        // touching its target.
        fs::remove_all(root / "data");
        make();
        StoreCollection fresh(runtime);
        auto store = fresh.open(file).value();
        EXPECT_EQ(store->get("a"), std::nullopt);
        store->set("b", true);
        ASSERT_TRUE(store->save().has_value());
        EXPECT_EQ(read_file(file), "{\n  \"b\": true\n}");
        check_aside();
    }
}

TEST_F(StoreTest, ASaveThatCannotKeepTheUnreadableFileAsideFailsAndTouchesNothing) {
    fs::create_directories(file);
    // Makes settings.json.bak a folder that is not empty. A folder cannot be renamed over such a
    // one, so the save fails with error 39.
    fs::create_directories(fs::path(file) += ".bak/taken");
    auto store = open();
    store->set("a", 1);
    EXPECT_EQ(error_of(store->save()), "Directory not empty (os error 39)");
    EXPECT_TRUE(fs::is_directory(file));
    EXPECT_TRUE(fs::is_directory(fs::path(file) += ".bak/taken"));
    // The two entries are settings.json and settings.json.bak; a temporary file left by the failed
    // save would make three.
    EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()), 2);
    EXPECT_EQ(store->get("a"), Json(1));
}

TEST_F(StoreTest, SavesTheIndentedFormWithSortedMembersAndNoFinalLineFeed) {
    // The members are out of order at both levels, so the expected text shows that sorting reaches
    // nested objects while arrays keep their order.
    put_file(R"({"zeta": {"b": [1, {"y": null, "x": "é"}], "a": 2.5}, "alpha": false})");
    auto store = open();
    EXPECT_EQ(store->get("alpha"), Json(false));
    store->set("middle", Json::object());
    store->set("list", Json::array());
    store->set("mode", "selfhosted");
    ASSERT_TRUE(store->save().has_value());
    EXPECT_EQ(read_file(file), "{\n"
                               "  \"alpha\": false,\n"
                               "  \"list\": [],\n"
                               "  \"middle\": {},\n"
                               "  \"mode\": \"selfhosted\",\n"
                               "  \"zeta\": {\n"
                               "    \"a\": 2.5,\n"
                               "    \"b\": [\n"
                               "      1,\n"
                               "      {\n"
                               "        \"x\": \"é\",\n"
                               "        \"y\": null\n"
                               "      }\n"
                               "    ]\n"
                               "  }\n"
                               "}");

    for (const char* key : {"alpha", "list", "middle", "mode", "zeta"})
        EXPECT_TRUE(store->remove(key));
    ASSERT_TRUE(store->save().has_value());
    EXPECT_EQ(read_file(file), "{}");
    // Nothing but the store's file is left in its folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()), 1);
}

TEST_F(StoreTest, ASaveKeepsTheFilesPermissions) {
    put_file("{}");
    // Under the usual umask a newly created file gets 0644, so finding 0600 after the save shows
    // that the mode was carried over.
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
    auto store = open();
    store->set("a", 1);
    ASSERT_TRUE(store->save().has_value());
    EXPECT_EQ(fs::status(file).permissions(), fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(StoreTest, OnePathGivesOneStoreReadOnlyAtTheFirstOpen) {
    put_file(R"({"kept": 1})");
    auto first = open();
    // Changes the file behind the store's back; a second open that read it again would show 2 and
    // the extra member.
    write_file(file, R"({"kept": 2, "edited": true})");

    // The extra dot is a different spelling of the same path and must not lead to a second store,
    // whose saves would overwrite those of the first.
    auto again = collection->open(root / "data" / "." / "settings.json").value();
    EXPECT_EQ(again, first);
    EXPECT_EQ(again->get("kept"), Json(1));
    EXPECT_EQ(again->get("edited"), std::nullopt);

    first->set("new", "x");
    EXPECT_EQ(again->get("new"), Json("x"));
    // The save writes what the store holds, so the outside edit is lost: kept returns to 1 and
    // edited disappears.
    ASSERT_TRUE(again->save().has_value());
    EXPECT_EQ(read_file(file), "{\n  \"kept\": 1,\n  \"new\": \"x\"\n}");

    auto other = collection->open(root / "data" / "other.json").value();
    EXPECT_NE(other, first);
}

TEST_F(StoreTest, OpensANamedStoreInAFolderThatCouldBeDetermined) {
    auto store = collection->open(Result<fs::path>(root / "data"), "settings.json").value();
    EXPECT_EQ(store, open());
    // The folder's own error, "no home", is replaced by a fixed text.
    EXPECT_EQ(error_of(collection->open(Result<fs::path>(fail("no home")), "settings.json")), "unknown path");
}

TEST_F(StoreTest, SavesByItselfAfterTheLastChange) {
    auto store = open();
    auto before = Clock::now();
    store->set("a", 1);
    // The file is looked at before the clock is read. If less than 90 ms have passed by then, the
    // look itself was early enough to count.
    bool absent = !fs::exists(file);
    if (Clock::now() - before < 90ms) { // otherwise the machine stalled past the delay
        EXPECT_TRUE(absent);
    }

    ASSERT_TRUE(wait_for_file(file));
    EXPECT_EQ(read_file(file), "{\n  \"a\": 1\n}");

    // With the file gone, its return proves that a removal schedules a save just as a set does.
    fs::remove(file);
    EXPECT_TRUE(store->remove("a"));
    ASSERT_TRUE(wait_for_file(file));
    EXPECT_EQ(read_file(file), "{}");
}

TEST_F(StoreTest, AFurtherChangeStartsTheWaitAgain) {
    auto store = open();
    auto first_change = Clock::now();
    auto previous_change = first_change;
    bool waits_unbroken = true; // no gap between changes was long enough for a save
    bool checked_late = false;
    for (int i = 0; i < 10; ++i) {
        // Taken before the change, while the gap is measured after it. A gap is therefore
        // overestimated, and a doubtful one disqualifies the later checks instead of causing a
        // false failure.
        auto before = Clock::now();
        store->set(fmt::format("key{}", i), i);
        if (Clock::now() - previous_change >= 90ms)
            waits_unbroken = false;
        previous_change = before;
        std::this_thread::sleep_for(30ms);
        bool absent = !fs::exists(file);
        auto now = Clock::now();
        // Only a check made within 90 ms of the latest change, after changes
        // that all came within 90 ms of each other, says something.
        if (waits_unbroken && now - before < 90ms) {
            EXPECT_TRUE(absent) << "saved although changed " << i << " times at short intervals";
            // Past 150 ms, a wait counted from the first change would already have ended, so a
            // file still absent shows that the wait was restarted. With steps of 30 ms, the check
            // at i = 5 comes at about 180 ms.
            checked_late = checked_late || now - first_change > 150ms;
        }
    }
    ASSERT_TRUE(wait_for_file(file));
    EXPECT_EQ(Json::parse(read_file(file)).size(), 10u);
    if (!checked_late)
        GTEST_SKIP() << "the machine was too slow to tell a restarted wait from a first one";
}

TEST_F(StoreTest, AnExplicitSaveCancelsThePendingOne) {
    auto store = open();
    auto before = Clock::now();
    store->set("a", 1);
    ASSERT_TRUE(store->save().has_value());
    // If the machine stalled, the automatic save may have started before the explicit one, and the
    // outcome would say nothing.
    bool in_time = Clock::now() - before < 90ms;
    // A marker: if the pending save still ran, it would replace this text during the sleep.
    write_file(file, "written by someone else");
    std::this_thread::sleep_for(400ms);
    if (in_time) {
        EXPECT_EQ(read_file(file), "written by someone else");
    }
}

TEST_F(StoreTest, AFailedSaveGivesTheSystemsTextAndKeepsTheValues) {
    write_file(root / "blocked", "a file where a folder should be");
    // Redirects open() to a path whose parent is a plain file, so the save cannot create the
    // folder.
    file = root / "blocked" / "settings.json";
    auto store = open();
    store->set("a", 1);
    EXPECT_EQ(error_of(store->save()), "Not a directory (os error 20)");
    EXPECT_EQ(store->get("a"), Json(1));

    // The next save after the way is clear writes what was kept.
    fs::remove(root / "blocked");
    fs::create_directories(root / "blocked");
    // No set comes between the two saves, so the value written here must have survived the
    // failure.
    ASSERT_TRUE(store->save().has_value());
    EXPECT_EQ(read_file(root / "blocked" / "settings.json"), "{\n  \"a\": 1\n}");
}

TEST_F(StoreTest, TextThatIsNotUtf8CannotBeSaved) {
    auto store = open();
    store->set("good", "fine");
    ASSERT_TRUE(store->save().has_value());
    // set accepts any bytes; the fault appears when the store is turned into text, which must
    // happen before the old file is touched.
    store->set("bad", "\xFF");
    EXPECT_EQ(
        error_of(store->save()),
        "Failed to serialize store. [json.exception.type_error.316] invalid UTF-8 byte at index 0: 0xFF");
    EXPECT_EQ(read_file(file), "{\n  \"good\": \"fine\"\n}");
    EXPECT_EQ(store->get("bad"), Json("\xFF"));

    // The automatic save fails the same way, quietly; removing the text mends it.
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(store->remove("bad"));
    ASSERT_TRUE(store->save().has_value());
}

TEST_F(StoreTest, FlushWritesEveryChangeNotYetSaved) {
    auto changed = open();
    auto untouched = collection->open(root / "untouched.json").value();
    auto saved = collection->open(root / "saved.json").value();
    saved->set("a", 1);
    ASSERT_TRUE(saved->save().has_value());
    // A marker showing whether flush rewrites a store that has no unsaved change.
    write_file(root / "saved.json", "left alone");

    changed->set("a", 1);
    collection->flush();
    // Read without waiting, so flush must have finished writing when it returns.
    EXPECT_EQ(read_file(file), "{\n  \"a\": 1\n}");
    EXPECT_FALSE(fs::exists(root / "untouched.json"));
    EXPECT_EQ(read_file(root / "saved.json"), "left alone");
}

TEST_F(StoreTest, AStoreOutlivingItsCollectionStillWorks) {
    auto store = open();
    store->set("a", 1);
    collection.reset(); // stops the timer thread with a save pending
    // The timer has stopped by now, so this change must do without it, and the explicit save has
    // to write both values.
    store->set("b", 2);
    ASSERT_TRUE(store->save().has_value());
    EXPECT_EQ(read_file(file), "{\n  \"a\": 1,\n  \"b\": 2\n}");
}

TEST_F(StoreTest, ChangesFromManyThreadsAreAllSaved) {
    constexpr int threads = 8, keys = 50;
    std::vector<std::thread> writers;
    for (int t = 0; t < threads; ++t) {
        writers.emplace_back([&, t] {
            // All threads may open at once and must get the same store; with separate ones, each
            // save would drop the keys of the others.
            auto store = open();
            for (int k = 0; k < keys; ++k) {
                store->set(fmt::format("{}-{}", t, k), k);
                // Saves at k = 0, 10, 20, 30 and 40, while other threads are changing and saving
                // the same store.
                if (k % 10 == 0)
                    (void)store->save();
            }
        });
    }
    for (auto& writer : writers)
        writer.join();

    // The last explicit saves may have come before the last changes: the
    // automatic save writes those.
    auto deadline = Clock::now() + 120s;
    Json saved;
    do {
        std::this_thread::sleep_for(20ms);
        // Parsing without exceptions turns unreadable text into a discarded value, whose size is
        // not 400, so the loop simply tries again.
        saved = Json::parse(read_file(file), nullptr, false);
    } while (saved.size() != threads * keys && Clock::now() < deadline);
    EXPECT_EQ(saved.size(), std::size_t(threads * keys));
    EXPECT_EQ(saved["7-49"], 49);
}

} // namespace
} // namespace desktop

namespace desktop {
namespace {

// Run as a child process by the test below: saves a large store over and over
// until it is killed.
TEST(StoreSaver, SavesUntilKilled) {
    const char* target = std::getenv("QPDF_STORE_SAVER_FILE");
    // Without the variable this would loop forever in a normal run of the tests, so it is skipped.
    if (!target)
        GTEST_SKIP() << "only runs as the child of KillingTheSaverLeavesAWholeFile";
    auto runtime = std::make_shared<Runtime>(1);
    StoreCollection stores(runtime);
    auto store = stores.open(fs::path(target)).value();
    for (int n = 0;; ++n) {
        store->set("n", n);
        // 256 KiB makes a save long enough for the kill to land within it. The letter changes with
        // n, so successive saves differ, and it starts over at 'a' when n reaches 26.
        store->set("pad", std::string(256 * 1024, static_cast<char>('a' + n % 26)));
        (void)store->save();
    }
}

TEST(StoreSaver, KillingTheSaverLeavesAWholeFile) {
    char pattern[] = "/tmp/store-kill-XXXXXX";
    fs::path dir = ::mkdtemp(pattern);
    auto file = dir / "settings.json";
    int checked = 0;
    // The file stays between rounds, so a later saver opens what the killed one left behind.
    for (int round = 0; round < 8; ++round) {
        std::string filter = "--gtest_filter=StoreSaver.SavesUntilKilled";
        std::string env = "QPDF_STORE_SAVER_FILE=" + file.string();
        char* argv[] = {const_cast<char*>("/proc/self/exe"), filter.data(), nullptr};
        // The child's whole environment is this one variable, which makes the filtered test run
        // instead of skipping itself.
        char* envp[] = {env.data(), nullptr};
        pid_t pid = 0;
        ASSERT_EQ(::posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv, envp), 0);
        // Let it save at least once (a loaded machine starts it slowly), then
        // kill it at a moment that moves from round to round.
        auto first_save = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!fs::exists(file) && std::chrono::steady_clock::now() < first_save)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::this_thread::sleep_for(std::chrono::milliseconds(13 * round));
        ::kill(pid, SIGKILL);
        // Waiting reaps the child and makes sure it is gone before its file is read.
        int status = 0;
        ::waitpid(pid, &status, 0);
        if (!fs::exists(file))
            continue; // killed before its first save
        // Torn text gives a discarded value here, which is not an object, so the next line reports
        // it. The size of pad then confirms that the content is complete.
        auto saved = Json::parse(read_file(file), nullptr, false);
        ASSERT_TRUE(saved.is_object()) << "a torn file after round " << round;
        EXPECT_EQ(saved["pad"].get<std::string>().size(), 256u * 1024);
        ++checked;
    }
    // Without this, rounds that all ended before a first save would pass without having tested
    // anything.
    EXPECT_GT(checked, 0) << "the saver never saved";
    fs::remove_all(dir);
}

} // namespace
} // namespace desktop
