/*
 * Feeds second launches, deep links, link payloads and window events to the handlers under test
 * and checks what comes out in three places: the queue of opened files, the events sent to the
 * windows, and the log history. The queue and the history live outside the fixture and carry over
 * between tests, so SetUp() empties the first and writes a marker line into the second, and
 * messages() returns just what was logged after the last marker. The windows are replaced by a
 * recorder that the fixture shares with the app handle.
 */
#include "lib/events.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "commands/files.hpp"
#include "support.hpp"
#include "utils/logging.hpp"

namespace app {
namespace {

namespace fs = std::filesystem;
using desktop::Json;

// The windows as seen by the program: what was emitted and focused.
class RecordingWindows final : public desktop::WindowManager {
public:
    desktop::Result<void> emit(std::string_view event, const Json& payload) override {
        emitted.emplace_back(std::string(event), payload);
        return {};
    }
    // The label is recorded even when the answer is false. Answering true for "main" alone agrees
    // with labels(), so the handlers see a program with exactly one window.
    bool focus_and_restore(std::string_view label) override {
        focused.emplace_back(label);
        return label == "main";
    }
    desktop::Result<void> set_min_size(std::string_view, int, int) override { return {}; }
    std::vector<std::string> labels() const override { return {"main"}; }

    std::vector<std::pair<std::string, Json>> emitted;
    std::vector<std::string> focused;
};

class Events : public ::testing::Test {
protected:
    void SetUp() override {
        ::testing::internal::CaptureStdout();
        clear_opened_files();
        // The marker has to match the text that messages() looks for, letter for letter; otherwise
        // lines of earlier tests would be taken for lines of this one.
        log_to_file("--- test start ---");
    }
    void TearDown() override { testing::release_stdout(); }

    // Walks the history from oldest to newest and starts over at each marker, so what remains
    // follows the last one. A test may log the marker again halfway to forget its earlier lines.
    std::vector<std::string> messages() const {
        std::vector<std::string> found;
        for (const auto& line : get_log_history()) {
            // A stored line is a stamp, ": " and the message. The first ": " is the one after the
            // stamp, so a message with a colon of its own, such as "Files dropped: [...]", stays
            // whole.
            auto message = line.substr(line.find(": ") + 2);
            if (message == "--- test start ---")
                found.clear();
            else
                found.push_back(message);
        }
        return found;
    }

    // The order of these members matters: the initializer of app reads root and windows, so both
    // have to be declared before it.
    testing::TempRoot root;
    std::shared_ptr<RecordingWindows> windows = std::make_shared<RecordingWindows>();
    desktop::AppHandle app{{desktop::PathResolver("tevk.pdf.dev", root.path() / "data"),
                            std::make_shared<testing::RecordingOpener>(), std::make_shared<desktop::Runtime>(1),
                            nullptr, nullptr, nullptr, windows}};
};

TEST_F(Events, ASecondLaunchQueuesItsExistingPathsInOrderAndSaysSoOnce) {
    auto a = root.path() / "a.pdf";
    auto b = root.path() / "b folder";
    std::ofstream(a) << "%PDF";
    fs::create_directories(b);
    std::vector<std::vector<std::string>> raised;
    // The arguments are the program's own path, a file, a name with nothing behind it and a
    // folder. The queue is expected to hold the file and the folder, in the order given.
    on_second_instance(app, [&](const auto& args) { raised.push_back(args); },
                       {"/usr/bin/quorvane-pdf", a.string(), "missing.pdf", b.string()}, "/elsewhere");
    // The log is copied before the queue is read, so a line written by that reading could not slip
    // into the comparison below.
    auto logged = messages();

    EXPECT_EQ(raised.size(), 1u);
    EXPECT_EQ(get_opened_files(), (std::vector<std::string>{a.string(), b.string()}));
    // The window is brought forward once for each queued path, while "files-changed" goes out once
    // for the whole launch. Its payload is null: the paths themselves are fetched from the queue.
    EXPECT_EQ(windows->focused, (std::vector<std::string>{"main", "main"}));
    ASSERT_EQ(windows->emitted.size(), 1u);
    EXPECT_EQ(windows->emitted[0], std::make_pair(std::string("files-changed"), Json(nullptr)));
    EXPECT_EQ(logged, (std::vector<std::string>{
                              fmt::format("📂 Second instance detected with args: [\"/usr/bin/quorvane-pdf\", \"{}\", "
                                          "\"missing.pdf\", \"{}\"]",
                                          a.string(), b.string()),
                              "📂 Forwarding file to existing instance: " + a.string(),
                              "📂 File stored for later retrieval: " + a.string(),
                              "📂 Forwarding file to existing instance: " + b.string(),
                              "📂 File stored for later retrieval: " + b.string(),
                          }));
}

// A path that is not UTF-8 has no text that names it: it is not queued (the
// web UI would be handed another name), the log says why, and the web UI's
// reading of the queue still answers.
TEST_F(Events, ASecondLaunchSkipsAnExistingPathThatIsNotUtf8AndSaysWhy) {
    auto fine = root.path() / "fine.pdf";
    // The byte E9 opens a three-byte sequence in UTF-8, but a "." follows, so the name is invalid.
    // The log shows the bad byte as U+FFFD, the bytes EF BF BD.
    auto latin1 = root.path() / "caf\xE9.pdf";
    std::ofstream(fine) << "%PDF";
    std::ofstream(latin1) << "%PDF";
    on_second_instance(app, {}, {"/usr/bin/quorvane-pdf", latin1.string(), fine.string()}, "/");

    EXPECT_EQ(messages(),
              (std::vector<std::string>{
                  fmt::format("📂 Second instance detected with args: [\"/usr/bin/quorvane-pdf\", "
                              "\"{}/caf\xEF\xBF\xBD.pdf\", \"{}\"]",
                              root.path().string(), fine.string()),
                  fmt::format("⚠️ Skipped file from second instance: the path \"{}/caf\xEF\xBF\xBD.pdf\" "
                              "is not valid UTF-8 text",
                              root.path().string()),
                  "📂 Forwarding file to existing instance: " + fine.string(),
                  "📂 File stored for later retrieval: " + fine.string(),
              }));
    EXPECT_EQ(windows->focused, std::vector<std::string>{"main"});
    ASSERT_EQ(windows->emitted.size(), 1u);
    EXPECT_EQ(windows->emitted[0].first, "files-changed");
    EXPECT_EQ(testing::call(app, "pop_opened_files"), desktop::Answer::array({fine.string()}));
}

TEST_F(Events, ASecondLaunchWithNothingStillSaysFilesChanged) {
    // The event goes out even though no path was queued, unlike a drop without a usable path,
    // which emits nothing.
    on_second_instance(app, {}, {"/usr/bin/quorvane-pdf"}, "/");
    EXPECT_EQ(get_opened_files(), std::vector<std::string>{});
    ASSERT_EQ(windows->emitted.size(), 1u);
    EXPECT_EQ(windows->emitted[0].first, "files-changed");
}

TEST_F(Events, LinksReachTheWebUiWholeButTheLogWithoutQueryOrFragment) {
    // The event carries the link whole, since the web UI needs the code and the token in it. The
    // log line ends before the first "?" or "#", because those parts can hold secrets.
    dispatch_deep_link(app, "tevkpdf://auth/callback?code=secret#access_token=abc");
    ASSERT_EQ(windows->emitted.size(), 1u);
    EXPECT_EQ(windows->emitted[0],
              std::make_pair(std::string("deep-link"), Json("tevkpdf://auth/callback?code=secret#access_token=abc")));
    EXPECT_EQ(windows->focused, std::vector<std::string>{"main"});
    EXPECT_EQ(messages(), std::vector<std::string>{"🔗 Dispatching deep link: tevkpdf://auth/callback"});

    // Entries are quoted with their quotes and backslashes escaped, and links are cut as above.
    // "C:#x" becomes "C:", so the cut does not depend on "//" after the colon.
    EXPECT_EQ(list_for_log({"/p", "tevkpdf://x?token=1", "a\"b\\c", "C:#x"}),
              R"(["/p", "tevkpdf://x", "a\"b\\c", "C:"])");
}

TEST_F(Events, NewLinkPayloadsThatAreNotArraysOfUrlsDispatchNothing) {
    // A bare string, a number in an array, an object and a text that is no URL are each passed
    // over without an event.
    for (const Json& payload : {Json("tevkpdf://x"), Json::array({1}), Json::object(), Json::array({"not a url"})})
        forward_new_urls(app, payload);
    EXPECT_TRUE(windows->emitted.empty());
    forward_new_urls(app, Json::array({"tevkpdf://open?x=1", "tevkpdf://second"}));
    ASSERT_EQ(windows->emitted.size(), 2u);
    EXPECT_EQ(windows->emitted[1].second, Json("tevkpdf://second"));
}

TEST_F(Events, DropsQueueTheirUnicodePathsAndCloseAndExitAreLogged) {
    // No file is created for these paths, and the two readable ones are queued all the same. The
    // log still lists all three, with the bad byte replaced.
    on_run_event(app, {desktop::RunEventKind::FilesDropped, "main", {"/d/one.pdf", "/d/tw\xFFo.pdf", "/d/three.pdf"}});
    EXPECT_EQ(get_opened_files(), (std::vector<std::string>{"/d/one.pdf", "/d/three.pdf"}));
    ASSERT_EQ(windows->emitted.size(), 1u);
    EXPECT_EQ(messages()[0], "📂 Files dropped: [\"/d/one.pdf\", \"/d/tw\xEF\xBF\xBDo.pdf\", \"/d/three.pdf\"]");

    // Emptied so that the check below sees this drop alone: its one path is not UTF-8, so nothing
    // is queued and no event is due.
    windows->emitted.clear();
    on_run_event(app, {desktop::RunEventKind::FilesDropped, "main", {"/only\xFF"}});
    EXPECT_TRUE(windows->emitted.empty());

    log_to_file("--- test start ---");
    on_run_event(app, {desktop::RunEventKind::WindowCloseRequested, "main", {}});
    on_run_event(app, {desktop::RunEventKind::ExitRequested, {}, {}});
    // Ready leaves no line, which is why just two messages are expected.
    on_run_event(app, {desktop::RunEventKind::Ready, {}, {}});
    EXPECT_EQ(messages(), (std::vector<std::string>{"🔄 Window close requested (will cleanup on actual exit)...",
                                                    "🔄 App exit requested, cleaning up..."}));
}

} // namespace
} // namespace app
