// The dialog facility, on a display of its own: each dialog is shown while the
// call is still unanswered, driven the way a user would, and its answer checked.

#include "../src/facilities/dialogs.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <future>
#include <unistd.h>

#include "desktop/process.hpp"
#include "desktop/testing/future_responder.hpp"
#include "desktop/testing/private_display.hpp"

namespace desktop {
namespace {

namespace fs = std::filesystem;
namespace dt = dialog_testing;
using namespace std::chrono_literals;

// Lets the AppHandle below be built without a real desktop opener: both calls report success and
// launch nothing. open_url keeps the base class's behaviour, so a dialog test must not count on
// it.
class NullOpener final : public Opener {
public:
    Result<void> open_path(const fs::path&) override { return {}; }
    Result<void> open_path_as(const fs::path&, std::string_view) override { return {}; }
};

// The dialogs open on an X server of the process's own.
Result<void> start_display() {
    // A function-local static is initialised once per process, so the display is started on the
    // first call only. A failure is stored as well: later calls return the same error instead of
    // trying again.
    static Result<void> opened = []() -> Result<void> {
        auto display = testing::start_private_display();
        // The error goes in as an argument, not as the format string, so braces inside it stay
        // plain text.
        if (!display)
            return fail("{}", display.error());
        return dt::open_display(*display);
    }();
    return opened;
}

// A test makes its request with call(), drives the open dialog through dt, and only then reads the
// reply with take(). That order matters: take() pumps until a reply comes, so with nothing
// pressed, chosen or dismissed it would run to its time limit.
class DialogFacility : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        auto display = start_display();
        ASSERT_TRUE(display) << display.error(); // no display is a failure, never a skip
        // With --gtest_repeat the suite is set up again in the same process, where the window
        // already exists. The flag prevents a second "Workbench".
        if (!s_window_shown) {
            dt::show_window("Workbench");
            s_window_shown = true;
        }
    }

    void SetUp() override {
        // Reads the stored result. If it is a failure, SetUp ends before the folder is made and
        // gtest does not run the test body.
        ASSERT_TRUE(start_display());
        // The process id and the test's name together keep tests that run at the same time in
        // different processes out of each other's folder.
        root = fs::temp_directory_path() / fmt::format("dialog-test-{}-{}", getpid(),
                                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(root);
    }
    void TearDown() override {
        dt::dismiss(); // a failed test leaves no dialog behind for the next
        fs::remove_all(root);
    }

    // Makes the call; the dialog is then shown and the answer still pending.
    std::future<Result<Answer>> call(const std::string& command, Json args) {
        // The responder is shared because the reply comes after route() has returned, once the
        // user has chosen.
        auto responder = std::make_shared<testing::FutureResponder>();
        auto answer = responder->future();
        // True means that the table took the command, not that it succeeded: the malformed calls
        // further down get true here too and fail through the responder.
        EXPECT_TRUE(table.route(InvokeRequest{"plugin:dialog|" + command, std::move(args), "main"}, responder, app));
        return answer;
    }

    // The answer as JSON text, or the failure as "failed: <message>".
    static std::string take(std::future<Result<Answer>>& answer) {
        // A bound on a fault only: a busy machine may take long to deliver the answer.
        for (auto until = std::chrono::steady_clock::now() + 60s;
             answer.wait_for(0s) != std::future_status::ready && std::chrono::steady_clock::now() < until;)
            dt::pump(10ms);
        // The loop ends on a reply or on the deadline, so the state is checked once more. Calling
        // get() on an unready future would block the very thread that pumps the dialogs.
        if (answer.wait_for(0s) != std::future_status::ready)
            return "no answer";
        // get() empties the future, so take() can be used once for each call.
        auto result = answer.get();
        // dump() keeps the quotes around a string, so a text answer such as "Ok" can never be
        // mistaken for the unquoted "failed: " form.
        return result ? result->dump() : "failed: " + result.error();
    }
    // Puts an expected value into the form take() returns: nullptr becomes null, true becomes
    // true, and a string gains its quotes and escapes.
    static std::string json(const Answer& answer) { return answer.dump(); }

    // The temporary stream closes at the end of the statement, so the file is complete before a
    // dialog looks at the folder.
    void touch(const fs::path& path) { std::ofstream(path) << "x"; }

    // Static because gtest builds a new fixture object for each test, while the window outlives
    // them all.
    static inline bool s_window_shown = false;
    fs::path root;
    AppHandle app{{PathResolver("test.id", fs::path("/home/tester/.local/share"), fs::path("/opt/test/bin")),
                   std::make_shared<NullOpener>(), std::make_shared<Runtime>(1)}};
    // add_dialog_facility fills a table passed to it, so the lambda makes one, fills it and
    // returns it. Each test gets its own.
    FacilityTable table = [] {
        FacilityTable t;
        add_dialog_facility(t);
        return t;
    }();
};

// The answer is the label of the button, not its key: pressing "Discard changes and close" answers
// that text, never "no". Closing without a choice answers the cancel label if there is one, else
// the no label, else the only label, so the caller always receives one of the labels it offered.
TEST_F(DialogFacility, MessageShowsItsButtonsAndAnswersTheChosenLabel) {
    struct Case {
        const char* name;
        Json buttons;
        Json ok_label;
        // The expected labels in the order the dialog reports them, with the affirmative one last:
        // {"yes": "Keep", "no": "Drop"} is shown as Drop, Keep.
        std::vector<std::string> shown;
        std::string pressed; // "" closes the dialog without a choice
        std::string answer;
    };
    const Json close_guard = {{"yes", "Save and close"}, {"no", "Discard changes and close"}, {"cancel", "Cancel"}};
    // The first three cases cover a single button with and without a label of its own, the rest a
    // set of buttons given by key or by preset name. In "underscore kept" the caller's underscore
    // must come back unchanged in both the shown label and the answer.
    const std::vector<Case> cases = {
        {"default", nullptr, nullptr, {"Ok"}, "Ok", "Ok"},
        {"ok label", nullptr, "Got it", {"Got it"}, "Got it", "Got it"},
        {"ok label, closed", nullptr, "Got it", {"Got it"}, "", "Got it"},
        {"close guard", close_guard, nullptr, {"Cancel", "Discard changes and close", "Save and close"},
         "Discard changes and close", "Discard changes and close"},
        {"close guard, closed", close_guard, nullptr, {"Cancel", "Discard changes and close", "Save and close"}, "",
         "Cancel"},
        {"ok and cancel, closed", Json{{"ok", "Go"}, {"cancel", "Stay"}}, nullptr, {"Stay", "Go"}, "", "Stay"},
        {"yes and no, closed", Json{{"yes", "Keep"}, {"no", "Drop"}}, nullptr, {"Drop", "Keep"}, "", "Drop"},
        {"underscore kept", Json{{"ok", "Save_as copy"}}, nullptr, {"Save_as copy"}, "Save_as copy", "Save_as copy"},
        {"preset", "YesNoCancel", nullptr, {"Cancel", "No", "Yes"}, "No", "No"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both label arguments are sent in every case, as JSON null where the case does not use
        // them, so null has to count as not given.
        auto answer = call("message", {{"message", "You have 2 files with unsaved changes."},
                                       {"title", "This file has unsaved changes."},
                                       {"kind", "warning"},
                                       {"okButtonLabel", c.ok_label},
                                       {"buttons", c.buttons}});
        auto shown = dt::shown_dialog();
        ASSERT_TRUE(shown);
        // A zero wait only looks at the state. It must come before the press, while the reply is
        // still due.
        EXPECT_NE(answer.wait_for(0s), std::future_status::ready) << "answered before the user chose";
        EXPECT_EQ(shown->title, "This file has unsaved changes.");
        EXPECT_EQ(shown->message, "You have 2 files with unsaved changes.");
        EXPECT_EQ(shown->kind, "warning");
        EXPECT_EQ(shown->buttons, c.shown);
        EXPECT_TRUE(shown->modal);
        EXPECT_EQ(shown->transient_for, "Workbench");
        if (c.pressed.empty())
            dt::dismiss();
        else
            ASSERT_TRUE(dt::press(c.pressed));
        EXPECT_EQ(take(answer), json(c.answer));
        EXPECT_FALSE(dt::shown_dialog(50ms)) << "the dialog stayed on screen";
    }
}

// These two commands answer a boolean instead of a label. Only the affirmative button gives true;
// the other button and closing the dialog both give false. With the labels "Delete" and "Keep",
// pressing "Keep" answers false, so custom labels do not change which side counts as yes.
TEST_F(DialogFacility, AskAndConfirmAnswerWhetherTheAffirmativeButtonWasChosen) {
    struct Case {
        const char* command;
        Json args;
        std::vector<std::string> shown;
        std::string pressed;
        bool answer;
    };
    const std::vector<Case> cases = {
        {"ask", Json::object(), {"No", "Yes"}, "Yes", true},
        {"ask", Json::object(), {"No", "Yes"}, "No", false},
        {"ask", {{"yesButtonLabel", "Extract"}, {"noButtonLabel", "Skip"}}, {"Skip", "Extract"}, "Extract", true},
        {"ask", Json::object(), {"No", "Yes"}, "", false},
        {"confirm", Json::object(), {"Cancel", "Ok"}, "Ok", true},
        {"confirm", {{"okButtonLabel", "Delete"}, {"cancelButtonLabel", "Keep"}}, {"Keep", "Delete"}, "Keep", false},
        {"confirm", Json::object(), {"Cancel", "Ok"}, "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(fmt::format("{} {} {}", c.command, c.args.dump(), c.pressed));
        // The case is const, so its arguments are copied before the parts common to all cases are
        // added. The table then needs to hold only the labels.
        Json args = c.args;
        args["message"] = "Extract 40 files?";
        args["kind"] = "info";
        auto answer = call(c.command, args);
        auto shown = dt::shown_dialog();
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->message, "Extract 40 files?");
        EXPECT_EQ(shown->buttons, c.shown);
        if (c.pressed.empty())
            dt::dismiss();
        else
            ASSERT_TRUE(dt::press(c.pressed));
        EXPECT_EQ(take(answer), json(c.answer));
    }
}

TEST_F(DialogFacility, MalformedArgumentsAreRefusedWithoutADialog) {
    struct Case {
        const char* command;
        Json args;
        const char* refusal;
    };
    // Nlohmann's JSON reads a braced list of pairs that start with a string as an object, and
    // other lists as arrays: {{"ok", 5}} is {"ok": 5} and {1} is [1]. A "yes" without a "no" is
    // refused, although an "ok" alone is a valid set of buttons. The refusal is searched for
    // inside the error, so the shorter entries leave out the command's name.
    const std::vector<Case> cases = {
        {"message", {{"title", "t"}}, "invalid args `message` for command `plugin:dialog|message`"},
        {"message", {{"message", "m"}, {"kind", "fatal"}}, "invalid args `kind` for command `plugin:dialog|message`"},
        {"message", {{"message", "m"}, {"buttons", {{"yes", "Only yes"}}}}, "invalid args `buttons`"},
        {"message", {{"message", "m"}, {"buttons", {{"ok", 5}}}}, "invalid args `buttons`"},
        {"ask", {{"message", "m"}, {"yesButtonLabel", true}}, "invalid args `yesButtonLabel`"},
        {"open", {{"options", {{"multiple", "yes"}}}}, "invalid args `options` for command `plugin:dialog|open`"},
        {"open", {{"options", {{"filters", {{{"name", "PDF"}}}}}}}, "invalid args `options`"},
        {"save", {{"options", {{"filters", {{{"name", "PDF"}, {"extensions", {1}}}}}}}}, "invalid args `options`"},
        {"save", {{"options", "report.pdf"}}, "invalid args `options`"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.dump());
        auto answer = call(c.command, c.args);
        // Nothing is pumped before this check: a refusal has to be given during the routing call
        // itself, which is why get() can be used here in place of take().
        ASSERT_EQ(answer.wait_for(0s), std::future_status::ready);
        auto result = answer.get();
        ASSERT_FALSE(result);
        EXPECT_NE(result.error().find(c.refusal), std::string::npos) << result.error();
        EXPECT_FALSE(dt::shown_dialog(50ms));
    }
}

// The filter must match the end of the name in any letter case, and "*" must match every name.
// Choosing several files answers a JSON list of paths.
TEST_F(DialogFacility, OpenSeveralFilesThroughAFilterThatIgnoresLetterCase) {
    for (auto name : {"a.pdf", "REPORT.PDF", "notes.txt"})
        touch(root / name);
    auto answer = call("open", {{"options",
                                 {{"title", "Open PDFs"},
                                  {"multiple", true},
                                  {"defaultPath", root.string()},
                                  {"filters", {{{"name", "PDF"}, {"extensions", {"pdf"}}},
                                               {{"name", "All"}, {"extensions", {"*"}}}}}}}});
    auto shown = dt::shown_dialog();
    ASSERT_TRUE(shown);
    EXPECT_TRUE(shown->chooser);
    EXPECT_EQ(shown->title, "Open PDFs");
    EXPECT_EQ(shown->action, "open");
    EXPECT_TRUE(shown->multiple);
    EXPECT_EQ(shown->folder, root.string());
    EXPECT_EQ(shown->filters, (std::vector<std::string>{"PDF", "All"}));
    EXPECT_EQ(shown->transient_for, "Workbench");
    // The number is the filter's position in the request, here 0 for "PDF" and 1 for "All".
    EXPECT_TRUE(dt::filter_shows(0, "a.pdf"));
    EXPECT_TRUE(dt::filter_shows(0, "REPORT.PDF"));
    // Only a name is tested, so "x.Pdf" and "a.pdf.txt" need not exist on disk. The second fails
    // because its last extension is txt.
    EXPECT_TRUE(dt::filter_shows(0, "x.Pdf"));
    EXPECT_FALSE(dt::filter_shows(0, "notes.txt"));
    EXPECT_FALSE(dt::filter_shows(0, "a.pdf.txt"));
    EXPECT_TRUE(dt::filter_shows(1, "notes.txt"));
    ASSERT_TRUE(dt::choose({root / "a.pdf", root / "REPORT.PDF"}));
    auto answered = take(answer);
    // take() may return "failed: ..." or "no answer", which is not JSON and would make parse()
    // throw. Checking first shows that text in the failure instead.
    ASSERT_TRUE(Json::accept(answered)) << answered;
    auto paths = Json::parse(answered).get<std::vector<std::string>>();
    // Sorted so that the test does not depend on the order in which the chooser lists its
    // selection. The comparison is by byte, which puts "REPORT.PDF" before "a.pdf".
    std::ranges::sort(paths);
    EXPECT_EQ(paths, (std::vector<std::string>{(root / "REPORT.PDF").string(), (root / "a.pdf").string()}));
}

TEST_F(DialogFacility, OpenOneFileOrFolderAnswersAPathAndCancelAnswersNull) {
    touch(root / "one.pdf");
    fs::create_directories(root / "out");

    // One file: the default path selects it in its folder; the answer is one path.
    auto single = call("open", {{"options", {{"defaultPath", (root / "one.pdf").string()}}}});
    auto shown = dt::shown_dialog();
    ASSERT_TRUE(shown);
    // No title was given, so this is the default one.
    EXPECT_EQ(shown->title, "Open File");
    EXPECT_FALSE(shown->multiple);
    // The default path names a file, so the dialog opens in the folder that holds it.
    EXPECT_EQ(shown->folder, root.string());
    ASSERT_TRUE(dt::choose({root / "one.pdf"}));
    EXPECT_EQ(take(single), json((root / "one.pdf").string()));

    // A folder, for saving several results into.
    auto folder = call("open", {{"options", {{"title", "Save 3 files"}, {"directory", true}, {"defaultPath", root.string()}}}});
    shown = dt::shown_dialog();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->action, "folder");
    EXPECT_EQ(shown->title, "Save 3 files");
    ASSERT_TRUE(dt::choose({root / "out"}));
    EXPECT_EQ(take(folder), json((root / "out").string()));

    // Cancelled, with and without multiple: null either way.
    for (bool multiple : {false, true}) {
        auto cancelled = call("open", {{"options", {{"multiple", multiple}}}});
        ASSERT_TRUE(dt::shown_dialog());
        dt::dismiss();
        // A caller that asked for several files must therefore expect null as well as a list.
        EXPECT_EQ(take(cancelled), json(nullptr));
    }
}

TEST_F(DialogFacility, SaveStartsFromTheDefaultPathAndAnswersTheChosenPath) {
    // The folder has to exist for the dialog to start in it; report.pdf itself is never created.
    fs::create_directories(root / "results");
    auto answer = call("save", {{"options",
                                 {{"title", "Save As"},
                                  {"defaultPath", (root / "results" / "report.pdf").string()},
                                  {"filters", {{{"name", "PDF"}, {"extensions", {"pdf"}}}}}}}});
    auto shown = dt::shown_dialog();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->action, "save");
    EXPECT_EQ(shown->title, "Save As");
    // The default path is split in two: its folder is where the dialog starts and its last part is
    // the suggested name.
    EXPECT_EQ(shown->folder, (root / "results").string());
    EXPECT_EQ(shown->name, "report.pdf");
    EXPECT_EQ(shown->filters, std::vector<std::string>{"PDF"});
    // final.pdf does not exist either: a path to save under may name a new file.
    ASSERT_TRUE(dt::choose({root / "results" / "final.pdf"}));
    EXPECT_EQ(take(answer), json((root / "results" / "final.pdf").string()));

    // A bare file name is the name to save under; cancelling answers null.
    auto cancelled = call("save", {{"options", {{"defaultPath", "merged.pdf"}}}});
    shown = dt::shown_dialog();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->name, "merged.pdf");
    dt::dismiss();
    EXPECT_EQ(take(cancelled), json(nullptr));
}

// A file whose name is not UTF-8 has no text that names it: choosing it is
// refused with a message that says so, and the program goes on.
TEST_F(DialogFacility, AChosenPathThatIsNotUtf8IsRefusedClearly) {
    // In Latin-1 the byte E9 is an accented e. In UTF-8 it opens a three-byte sequence, and the
    // dot after it cannot continue one, so the name is invalid.
    const fs::path latin1 = root / "caf\xE9.pdf";
    touch(latin1);
    touch(root / "fine.pdf");
    fs::create_directories(root / "caf\xE9");
    // The message must itself be valid text, so the bad byte appears in it as EF BF BD, the UTF-8
    // form of the replacement character U+FFFD.
    auto refusal = [&](const std::string& name) {
        return fmt::format(
            "failed: the chosen file cannot be used: the path \"{}/{}\" is not valid UTF-8 text",
            root.string(), name);
    };
    struct Case {
        const char* command;
        bool multiple;
        std::vector<fs::path> chosen;
        std::string refusal;
    };
    // A name typed into the save dialog is text; its folder need not be.
    const Case cases[] = {
        {"open", false, {latin1}, refusal("caf\xEF\xBF\xBD.pdf")},
        {"open", true, {root / "fine.pdf", latin1}, refusal("caf\xEF\xBF\xBD.pdf")},
        {"save", false, {root / "caf\xE9" / "new.pdf"}, refusal("caf\xEF\xBF\xBD/new.pdf")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(fmt::format("{} {}", c.command, c.chosen.size()));
        auto answer =
            call(c.command, {{"options", {{"defaultPath", root.string()}, {"multiple", c.multiple}}}});
        ASSERT_TRUE(dt::shown_dialog());
        ASSERT_TRUE(dt::choose(c.chosen));
        EXPECT_EQ(take(answer), c.refusal);
    }
    // The facility still answers.
    auto answer = call("open", {{"options", {{"defaultPath", root.string()}}}});
    ASSERT_TRUE(dt::shown_dialog());
    ASSERT_TRUE(dt::choose({root / "fine.pdf"}));
    EXPECT_EQ(take(answer), json((root / "fine.pdf").string()));
}

// The page's own alert and confirm boxes are message dialogs of its window;
// the page waits for them and reads the choice.
TEST_F(DialogFacility, PageAlertAndConfirmBecomeMessageDialogs) {
    // Each box holds the script until it is answered, so the three dialogs come one at a time and
    // in this order. The title is set only after the last one, which makes it the sign that the
    // script has finished.
    dt::show_page("Page window", R"(<script>
        alert("Saved 3 files");
        const first = confirm("Discard the changes?");
        const second = confirm("Really?");
        document.title = `${first} ${second}`;
    </script>)");
    auto shown = dt::shown_dialog(20s); // the web engine starts first
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->message, "Saved 3 files");
    EXPECT_EQ(shown->transient_for, "Page window");
    EXPECT_TRUE(shown->modal);
    EXPECT_EQ(shown->buttons.size(), 1u);
    // The label of an alert's button is not fixed by this test, so whichever one is shown gets
    // pressed. EXPECT does not stop the test, and at() throws on an empty list where [] would be
    // undefined.
    ASSERT_TRUE(dt::press(shown->buttons.at(0)));

    shown = dt::shown_dialog();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->message, "Discard the changes?");
    // These labels carry the underscore as part of their text, so press() needs "_OK" and not
    // "OK".
    EXPECT_EQ(shown->buttons, (std::vector<std::string>{"_Cancel", "_OK"}));
    ASSERT_TRUE(dt::press("_OK"));
    ASSERT_TRUE(dt::shown_dialog());
    dt::dismiss();

    // Gives the script up to 500 rounds of 10 ms, about five seconds, to set the title, and stops
    // as soon as it is no longer empty.
    for (int i = 0; i < 500 && dt::page_title().empty(); ++i)
        dt::pump(10ms);
    // The first confirm was answered with "_OK" and gives true; the second was dismissed and gives
    // false.
    EXPECT_EQ(dt::page_title(), "true false");
}

} // namespace
} // namespace desktop
