/*
 * Sends requests to the app, event, window and webview facilities and checks both their JSON
 * answers and what they do to the windows. Each test first calls open, which creates the
 * TestWindows and hands them to the application; call then routes a request on behalf of a page
 * and waits for the answer. Tests on WindowFacilities open no windows and read the recorded events
 * and listeners, while those on WindowsOnADisplay work on two real windows, "main" and "second".
 * Events sent to pages gather in emitted, and the steps of closing a window in window_events, so
 * their order and number can be compared.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "desktop/facilities.hpp"
#include "desktop/process.hpp"
#include "desktop/testing/future_responder.hpp"
#include "desktop/testing/private_display.hpp"
#include "../src/linux/testing_windows.hpp"

namespace desktop {
namespace {

namespace fs = std::filesystem;
using testing::FutureResponder;
using testing::TestWindows;

// The window tests run against an X server of their own; a test that gets no
// display fails.
bool start_display() {
    // Started once per process, and the outcome is kept: after a failure each later test fails at
    // once instead of trying again.
    static bool opened = testing::start_private_display().has_value() && TestWindows::open_display();
    return opened;
}

// Does not ask for a display itself, so tests that need no real window can use it directly with an
// empty list of labels.
class WindowFacilities : public ::testing::Test {
protected:
    // Must run before the first call, since windows is null until then. The fixture and the
    // application share the one object, so a test sees what the facilities did to it.
    void open(std::vector<std::string> labels) {
        windows = std::make_shared<TestWindows>(labels, "TevkPDF", "2.5.3");
        app.manage(std::shared_ptr<WindowAccess>(windows));
    }

    // The answer as plain JSON, whose objects compare without regard to member order.
    Result<Json> call(const std::string& key, Json args = Json::object(), std::string page = "main") {
        // The page is the one the request comes from. Window commands without a label act on that
        // page's window, and listeners are registered for it.
        InvokeRequest request{key, std::move(args), std::move(page)};
        auto responder = std::make_shared<FutureResponder>();
        auto answer = responder->future();
        EXPECT_TRUE(table.route(request, responder, app)) << key;
        auto result = answer.get();
        TestWindows::pump();
        if (!result)
            return Failure(result.error());
        return Json::parse(result->dump());
    }

    FacilityTable table = [] {
        FacilityTable facilities;
        add_shell_facilities(facilities, Json::object());
        return facilities;
    }();
    AppHandle app{{PathResolver("tevk.pdf.dev", fs::path("/home/tester/.local/share"), fs::path("/opt/test/bin")),
                   nullptr, std::make_shared<Runtime>(1)}};
    std::shared_ptr<TestWindows> windows;
};

// The name and version come from the values given in open, the identifier from the path resolver
// in app. The two listener commands have nothing to report and answer null.
TEST_F(WindowFacilities, AppAnswersTheProgramsIdentity) {
    open({});
    struct Case {
        const char* key;
        Json answer;
    };
    for (const auto& [key, expected] : std::vector<Case>{{"plugin:app|name", "TevkPDF"},
                                                         {"plugin:app|version", "2.5.3"},
                                                         {"plugin:app|identifier", "tevk.pdf.dev"},
                                                         {"plugin:app|register_listener", nullptr},
                                                         {"plugin:app|remove_listener", nullptr}}) {
        auto answer = call(key);
        ASSERT_TRUE(answer) << key << ": " << answer.error();
        EXPECT_EQ(*answer, expected) << key;
    }
    auto shell = call("plugin:app|shell_version");
    ASSERT_TRUE(shell);
    // Only the type is checked, so the test does not have to change with the shell's version.
    EXPECT_TRUE(shell->is_string());
}

// The recorded target tells the two commands apart: emit leaves it empty, and emit_to fills in the
// window's label. With "any" as its target, emit_to also leaves it empty.
TEST_F(WindowFacilities, EmitReachesTheApplicationsListenersAndEmitToNamesItsWindow) {
    open({});
    ASSERT_TRUE(call("plugin:event|emit", {{"event", "files-changed"}, {"payload", {{"n", 1}}}}));
    ASSERT_TRUE(call("plugin:event|emit", {{"event", "deep-link"}}));
    ASSERT_TRUE(call("plugin:event|emit_to", {{"target", {{"kind", "Window"}, {"label", "main"}}},
                                              {"event", "x"}, {"payload", "y"}}));
    ASSERT_TRUE(call("plugin:event|emit_to", {{"target", "any"}, {"event", "z"}}));
    ASSERT_EQ(windows->emitted.size(), 4u);
    EXPECT_EQ(windows->emitted[0].event, "files-changed");
    EXPECT_EQ(windows->emitted[0].payload, Json({{"n", 1}}));
    EXPECT_FALSE(windows->emitted[0].target);
    EXPECT_TRUE(windows->emitted[1].payload.is_null());
    EXPECT_EQ(windows->emitted[2].target, "main");
    EXPECT_EQ(windows->emitted[2].payload, "y");
    EXPECT_FALSE(windows->emitted[3].target);

    // The cases leave out a required argument or give one of the wrong kind: a number as event
    // name, no target, no eventId, or a negative one. The shared "invalid args" prefix shows that
    // the arguments were refused, not that the command was unknown.
    for (const auto& [key, args] : std::vector<std::pair<std::string, Json>>{
             {"plugin:event|emit", {{"payload", 1}}},
             {"plugin:event|emit", {{"event", 3}}},
             {"plugin:event|emit_to", {{"event", "x"}}},
             {"plugin:event|listen", Json::object()},
             {"plugin:event|unlisten", {{"event", "x"}}},
             {"plugin:event|unlisten", {{"event", "x"}, {"eventId", -1}}}}) {
        auto answer = call(key, args);
        ASSERT_FALSE(answer) << key << " " << args.dump();
        EXPECT_TRUE(answer.error().starts_with("invalid args")) << answer.error();
    }
    // Still the four from above, so no refused emit sent anything before it failed.
    EXPECT_EQ(windows->emitted.size(), 4u);
}

TEST_F(WindowFacilities, ListenRegistersThePagesInterestUntilUnlisten) {
    open({});
    // Both listeners belong to the page "main" and to the same event; only their targets differ.
    // The ids must differ too, because unlisten picks a listener by id.
    auto first = call("plugin:event|listen", {{"event", "window://close-requested"}, {"target", {{"kind", "Any"}}}});
    auto other = call("plugin:event|listen", {{"event", "window://close-requested"}, {"target", "second"}});
    ASSERT_TRUE(first && other);
    EXPECT_NE(*first, *other);
    PageListeners& listeners = windows->page_listeners();
    EXPECT_TRUE(listeners.listened("window://close-requested", "main"));
    EXPECT_FALSE(listeners.listened("files-changed", "main"));
    // Left with a listener for another window's events only, the page no longer listens.
    ASSERT_TRUE(call("plugin:event|unlisten", {{"event", "window://close-requested"}, {"eventId", *first}}));
    EXPECT_FALSE(listeners.listened("window://close-requested", "main"));
    // An id under another event's name removes nothing.
    ASSERT_TRUE(call("plugin:event|listen", {{"event", "a"}}));
    auto id = call("plugin:event|listen", {{"event", "b"}}).value();
    // The mismatched call still succeeds, so the listener under "b" has to be checked to see that
    // it was kept.
    ASSERT_TRUE(call("plugin:event|unlisten", {{"event", "a"}, {"eventId", id}}));
    EXPECT_TRUE(listeners.listened("b", "main"));
}

// Opens the display before the windows, because real toolkit windows need one. If the display
// fails, the fatal assertion returns before open and gtest skips the test body.
class WindowsOnADisplay : public WindowFacilities {
protected:
    void SetUp() override {
        ASSERT_TRUE(start_display()) << "no X server for the window tests (Xvfb)";
        open({"main", "second"});
    }
};

TEST_F(WindowsOnADisplay, QueriesAnswerTheRealWindow) {
    // Each window's title starts as its label. Without a label argument the query answers for the
    // calling page's window.
    EXPECT_EQ(call("plugin:window|title").value(), "main");
    EXPECT_EQ(call("plugin:window|title", {{"label", "second"}}).value(), "second");
    EXPECT_EQ(call("plugin:window|get_all_windows").value(), Json({"main", "second"}));
    for (const char* query : {"is_visible", "is_resizable", "is_decorated", "is_closable", "is_enabled",
                              "is_maximizable", "is_minimizable"})
        EXPECT_EQ(call(fmt::format("plugin:window|{}", query)).value(), true) << query;
    for (const char* query : {"is_fullscreen", "is_minimized", "is_always_on_top", "is_maximized"})
        EXPECT_EQ(call(fmt::format("plugin:window|{}", query)).value(), false) << query;

    auto scale = call("plugin:window|scale_factor").value().get<int>();
    // Sizes are in device pixels: 640×480 at a scale of 2 is 1280×960. The outer size may include
    // a frame, so it is only bounded from below.
    EXPECT_EQ(call("plugin:window|inner_size").value(), Json({{"width", 640 * scale}, {"height", 480 * scale}}));
    auto outer = call("plugin:window|outer_size").value();
    EXPECT_GE(outer["width"].get<int>(), 640 * scale);
    EXPECT_TRUE(call("plugin:window|inner_position").value().contains("x"));
    EXPECT_TRUE(call("plugin:window|outer_position").value().contains("y"));
    EXPECT_TRUE(call("plugin:window|cursor_position").value().contains("x"));
    EXPECT_TRUE(call("plugin:window|theme").value() == "light" || call("plugin:window|theme").value() == "dark");

    auto monitor = call("plugin:window|current_monitor").value();
    EXPECT_GT(monitor["size"]["width"].get<int>(), 0);
    EXPECT_EQ(monitor["workArea"]["size"], monitor["size"]);
    EXPECT_EQ(monitor["scaleFactor"], scale);
    EXPECT_EQ(call("plugin:window|primary_monitor").value(), monitor);
    // The display has a single monitor, so each way of asking must give the same object.
    // Json::array makes the one-element list explicit, since braces around a single value can be
    // read as a copy of it.
    EXPECT_EQ(call("plugin:window|available_monitors").value(), Json::array({monitor}));
    EXPECT_EQ(call("plugin:window|monitor_from_point", {{"x", 10}, {"y", 10}}).value(), monitor);
    // A point off the screen is a valid question with the answer null, whereas a coordinate that
    // is not a number is an error.
    EXPECT_TRUE(call("plugin:window|monitor_from_point", {{"x", -5000}, {"y", 10}}).value().is_null());
    EXPECT_FALSE(call("plugin:window|monitor_from_point", {{"x", "left"}}));
    EXPECT_TRUE(call("plugin:window|internal_toggle_maximize").has_value());

    auto missing = call("plugin:window|title", {{"label", "nowhere"}});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "window not found");
}

TEST_F(WindowsOnADisplay, WebviewsAnswerTheirViews) {
    EXPECT_EQ(call("plugin:webview|get_all_webviews").value(),
              Json::parse(R"([{"windowLabel": "main", "label": "main"}, {"windowLabel": "second", "label": "second"}])"));
    auto scale = call("plugin:window|scale_factor").value().get<int>();
    // The view fills its window, so its size equals the window's inner size and its position is
    // the origin.
    EXPECT_EQ(call("plugin:webview|webview_size").value(), Json({{"width", 640 * scale}, {"height", 480 * scale}}));
    EXPECT_EQ(call("plugin:webview|webview_position").value(), Json({{"x", 0}, {"y", 0}}));
    // Developer extras are off: toggling the inspector does nothing.
    EXPECT_TRUE(call("plugin:webview|internal_toggle_devtools").value().is_null());
    EXPECT_EQ(call("plugin:webview|webview_size", {{"label", "nowhere"}}).error(), "webview not found");
}

TEST_F(WindowsOnADisplay, ACloseRequestWaitsForThePageThatListensUntilItDestroysTheWindow) {
    ASSERT_TRUE(call("plugin:event|listen", {{"event", "window://close-requested"}, {"target", {{"kind", "Any"}}}}));
    // Asked twice to show that a held request is not remembered as granted: the second one is held
    // and sent to the page again, and no "destroyed" entry appears.
    windows->request_close("main");
    windows->request_close("main");
    ASSERT_NE(windows->native_window("main"), nullptr);
    EXPECT_EQ(windows->window_events, std::vector<std::string>({"close-requested main", "close-requested main"}));
    ASSERT_EQ(windows->emitted.size(), 2u);
    EXPECT_EQ(windows->emitted[0].event, "window://close-requested");
    EXPECT_EQ(windows->emitted[0].target, "main");

    // The other window's page does not listen: its close goes on.
    windows->request_close("second");
    EXPECT_EQ(windows->native_window("second"), nullptr);
    EXPECT_EQ(windows->emitted.size(), 2u);

    // destroy closes the window without asking, although the page still listens; this is how a
    // page lets a held close happen.
    ASSERT_TRUE(call("plugin:window|destroy", {{"label", "main"}}));
    EXPECT_EQ(windows->native_window("main"), nullptr);
    EXPECT_EQ(windows->window_events.back(), "destroyed main");
    EXPECT_EQ(call("plugin:window|destroy", {{"label", "main"}}).error(), "window not found");
}

// The difference lies in who asks: request_close comes from outside and waits for a listening
// page, while the close command comes from the page itself and goes straight through.
TEST_F(WindowsOnADisplay, ThePagesOwnCloseIsNotHeldAndAnUnlistenedCloseGoesOn) {
    auto id = call("plugin:event|listen", {{"event", "window://close-requested"}}, "second").value();
    ASSERT_TRUE(call("plugin:event|listen", {{"event", "window://close-requested"}}));
    ASSERT_TRUE(call("plugin:window|close"));
    EXPECT_EQ(windows->native_window("main"), nullptr);
    EXPECT_EQ(windows->window_events, std::vector<std::string>({"close-requested main", "destroyed main"}));
    // The page of "main" was listening, yet it is not sent the event for a close it asked for.
    EXPECT_TRUE(windows->emitted.empty());

    // Sent as the page "second", which registered the listener. With it gone nothing holds the
    // close, so the window goes at once and no event is sent.
    ASSERT_TRUE(call("plugin:event|unlisten", {{"event", "window://close-requested"}, {"eventId", id}}, "second"));
    windows->request_close("second");
    EXPECT_EQ(windows->native_window("second"), nullptr);
    EXPECT_TRUE(windows->emitted.empty());
}

} // namespace
} // namespace desktop
