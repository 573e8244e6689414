// The image, resources, menu and tray facilities through the facility table,
// against real toolkit widgets on an X server of the test's own.

#include "../src/linux/testing_windows.hpp"
#include "desktop/application.hpp"
#include "desktop/capabilities.hpp"
#include "desktop/facilities.hpp"
#include "desktop/process.hpp"
#include "desktop/testing/future_responder.hpp"
#include "desktop/testing/private_display.hpp"

#include <filesystem>
#include <fmt/format.h>
#include <fstream>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace desktop {
namespace {

namespace fs = std::filesystem;
using testing::FutureResponder;
using testing::TestWindows;

// The function-local static runs the start once per test process and keeps its outcome, so later
// callers get the same answer, a failure included. The && lets the toolkit connect only after the
// private server has started.
bool start_display() {
    static bool opened = testing::start_private_display().has_value() && TestWindows::open_display();
    return opened;
}

// A 2×2 RGBA PNG: red, half-transparent green / blue, transparent white.
const std::vector<std::uint8_t> k_png = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52,
    0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x08, 0x06, 0x00, 0x00, 0x00, 0x72, 0xb6, 0x0d,
    0x24, 0x00, 0x00, 0x00, 0x15, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0xf8, 0xcf, 0xc0, 0xf0,
    0x1f, 0x08, 0x1b, 0x18, 0x80, 0x34, 0x08, 0x30, 0x00, 0x00, 0x43, 0xd3, 0x08, 0x79, 0xc9, 0x15,
    0x1c, 0x0f, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

// A PNG whose header claims 60000×60000 pixels, with hardly any data.
const std::vector<std::uint8_t> k_huge_png = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00,
    0x00, 0xea, 0x60, 0x00, 0x00, 0xea, 0x60, 0x08, 0x06, 0x00, 0x00, 0x00, 0x80, 0xd2, 0x75, 0x42, 0x00,
    0x00, 0x00, 0x0b, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0x60, 0x80, 0x00, 0x00, 0x00, 0x08, 0x00,
    0x01, 0xb7, 0x58, 0x73, 0x95, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

// gtest builds this fixture anew for each test, so the table, the application handle and the
// windows are not shared between tests; the display from start_display is.
class ImageMenuTray : public ::testing::Test {
  protected:
    // A fatal failure here makes gtest skip the test body, so no test goes on to touch widgets
    // without a display. The application gets the windows as WindowAccess, while the fixture keeps
    // the TestWindows pointer to reach native widgets and recorded events.
    void SetUp() override {
        ASSERT_TRUE(start_display()) << "no X server for the tests";
        windows = std::make_shared<TestWindows>(std::vector<std::string>{"main"}, "TevkPDF", "2.5.3");
        app.manage(std::shared_ptr<WindowAccess>(windows));
    }

    // Sends one request through the table and waits for its answer, so tests read as sequential
    // calls. raw_body carries binary input such as pixels beside the JSON arguments; scopes
    // carries what check_call granted for the fs calls.
    Result<Json> call(const std::string& key, Json args = Json::object(),
                      std::optional<std::string> raw_body = std::nullopt,
                      std::optional<ScopeSet> scopes = {}) {
        InvokeRequest request{key, std::move(args), "main", std::move(raw_body), std::move(scopes)};
        auto responder = std::make_shared<FutureResponder>();
        auto answer = responder->future();
        EXPECT_TRUE(table.route(request, responder, app)) << key;
        auto result = answer.get();
        // Pumps on failed answers too, since it stands before the error return, so each call
        // leaves the toolkit in the same settled state.
        TestWindows::pump();
        if (!result)
            return Failure(result.error());
        return Json::parse(result->dump());
    }

    // Takes both answer shapes: {"rid": 7} and a bare 7 both give 7. A failed answer is recorded
    // as a test failure and gives 0, so the test goes on without dereferencing an error.
    std::uint64_t rid_of(const Result<Json>& answer) {
        EXPECT_TRUE(answer) << error_of(answer);
        if (!answer)
            return 0;
        return answer->is_object() ? (*answer)["rid"].get<std::uint64_t>() : answer->get<std::uint64_t>();
    }

    std::uint64_t new_item(const std::string& kind, Json options) {
        return rid_of(call("plugin:menu|new", {{"kind", kind}, {"options", std::move(options)}}));
    }

    FacilityTable table = [] {
        FacilityTable facilities;
        add_shell_facilities(facilities, Json::parse(R"({"fs": {"requireLiteralLeadingDot": false}})"));
        return facilities;
    }();
    AppHandle app{
        {PathResolver("tevk.pdf.dev", fs::path("/home/tester/.local/share"), fs::path("/opt/test/bin")),
         nullptr, std::make_shared<Runtime>(1)}};
    std::shared_ptr<TestWindows> windows;
};

// The rgba answer lists bytes as numbers from 0 to 255. The cast keeps the bit pattern, so 255
// becomes \xff and the result compares directly with a string of raw bytes.
std::string bytes_of(const Json& list) {
    std::string bytes;
    for (const Json& byte : list)
        bytes.push_back(static_cast<char>(byte.get<int>()));
    return bytes;
}

TEST_F(ImageMenuTray, ImagesKeepTheirPixelsAndRefuseWrongSizes) {
    std::string pixels;
    // The 24 bytes run 0, 10, 20 up to 230, all different and within one byte, so a swapped
    // channel, pixel or row changes the result.
    for (int i = 0; i < 3 * 2 * 4; ++i)
        pixels.push_back(static_cast<char>(i * 10));
    auto made = rid_of(call("plugin:image|new", {{"width", 3}, {"height", 2}}, pixels));
    EXPECT_EQ(call("plugin:image|size", {{"rid", made}}).value(), Json({{"width", 3}, {"height", 2}}));
    EXPECT_EQ(bytes_of(call("plugin:image|rgba", {{"rid", made}}).value()), pixels);

    auto decoded =
        rid_of(call("plugin:image|from_bytes", Json::object(), std::string(k_png.begin(), k_png.end())));
    EXPECT_EQ(call("plugin:image|size", {{"rid", decoded}}).value(), Json({{"width", 2}, {"height", 2}}));
    // The explicit length of 16 is needed because the pixels contain zero bytes; without it the
    // string would end after the first \xff. The last pixel, ff ff ff 00, shows that colour
    // survives full transparency, so alpha is not multiplied into the channels.
    std::string expected =
        std::string("\xff\x00\x00\xff\x00\xff\x00\x80\x00\x00\xff\xff\xff\xff\xff\x00", 16);
    EXPECT_EQ(bytes_of(call("plugin:image|rgba", {{"rid", decoded}}).value()), expected);
    // The same file read from disk, and its bytes as a list.
    fs::path file = fs::temp_directory_path() / fmt::format("image-test-{}.png", getpid());
    // The temporary stream closes at the end of this statement, which flushes the bytes to disk
    // before from_path reads them.
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(k_png.data()), k_png.size());
    auto from_path = call("plugin:image|from_path", {{"path", file.string()}});
    // The file goes before rgba is asked for, so the image resource must already hold what it
    // needs.
    fs::remove(file);
    EXPECT_EQ(bytes_of(call("plugin:image|rgba", {{"rid", rid_of(from_path)}}).value()), expected);
    auto from_list = call("plugin:image|from_bytes", {{"bytes", k_png}});
    EXPECT_EQ(bytes_of(call("plugin:image|rgba", {{"rid", rid_of(from_list)}}).value()), expected);

    struct Case {
        const char* key;
        Json args;
        std::optional<std::string> body;
    };
    // A body must hold exactly width × height × 4 bytes: 3×2 needs 24 and gets 23, 2×2 needs 16
    // and gets 17. The zero-width case has a matching length of 0 and must be refused for its
    // width. With both sides at 2^31 the byte count is 2^64, one more than 64 bits can hold. The
    // last two cases are bytes that are no image and an id that names nothing.
    for (const auto& [key, args, body] : std::vector<Case>{
             {"plugin:image|new", {{"width", 3}, {"height", 2}}, std::string(23, 'x')},
             {"plugin:image|new", {{"width", 2}, {"height", 2}}, std::string(17, 'x')},
             {"plugin:image|new", {{"width", 0}, {"height", 2}}, std::string()},
             {"plugin:image|new", {{"width", 1u << 31}, {"height", 1u << 31}}, std::string(16, 'x')},
             {"plugin:image|from_bytes", Json::object(), std::string("not an image")},
             {"plugin:image|size", {{"rid", 9999}}, std::nullopt}}) {
        auto answer = call(key, args, body);
        EXPECT_FALSE(answer) << key << " " << args.dump();
    }
    // A file whose header claims 60000×60000 pixels is refused before they are made.
    std::string huge(k_huge_png.begin(), k_huge_png.end());
    auto refused = call("plugin:image|from_bytes", Json::object(), huge);
    ASSERT_FALSE(refused);
    // The message is checked because the nearly empty file could also be refused for its missing
    // data. Only the text about the limit shows that the header's size was the reason; 60000×60000
    // pixels at 4 bytes each would take 14.4 billion bytes.
    EXPECT_NE(refused.error().find("at most 16384 pixels"), std::string::npos) << refused.error();
}

// Needs neither fixture nor display, because check_icon judges an Icon value alone.
TEST(WindowIcon, HoldsExactlyItsPixels) {
    struct Case {
        int width;
        int height;
        std::size_t bytes;
        bool shown;
    };
    // 128×128 needs 65536 bytes, so one byte fewer or one pixel more is refused. In the 0×128 and
    // -2×-2 cases the length equals the product, 0 and 16, so comparing lengths is not enough:
    // each side must also be positive.
    for (const auto& [width, height, bytes, shown] : std::vector<Case>{
             {128, 128, 128 * 128 * 4, true},
             {1, 1, 4, true},
             {128, 128, 128 * 128 * 4 - 1, false},
             {128, 128, 128 * 128 * 4 + 4, false},
             {0, 128, 0, false},
             {-2, -2, 16, false},
             {1 << 30, 1 << 30, 0, false}, // the product would not fit in 64 bits
         }) {
        Icon icon{width, height, std::vector<std::uint8_t>(bytes)};
        EXPECT_EQ(check_icon(icon).has_value(), shown) << width << "x" << height << " " << bytes;
    }
}

TEST_F(ImageMenuTray, ClosingAResourceIdClosesWhatItNames) {
    fs::path file = fs::temp_directory_path() / fmt::format("resources-test-{}.txt", getpid());
    auto capability = parse_capability(Json::parse(R"({"identifier": "main", "windows": ["main"],
        "permissions": [{"identifier": "fs:allow-write-file", "allow": [{"path": "**"}]}]})"));
    // The scopes come by the same steps a capability file goes through: parse, resolve against the
    // manifests, then check one command for one window. They are worked out for open and passed to
    // the writes as well.
    auto grant = resolve_capability(capability.value(), facility_manifests());
    ScopeSet scopes = check_call(grant.value(), "plugin:fs|open", "main", true).value();

    auto rid = rid_of(call("plugin:fs|open",
                           {{"path", file.string()}, {"options", {{"write", true}, {"create", true}}}},
                           std::nullopt, scopes));
    ASSERT_TRUE(call("plugin:fs|write", {{"rid", rid}}, "one", scopes));
    ASSERT_TRUE(call("plugin:resources|close", {{"rid", rid}}));
    // The closed id must fail here, and the content read below proves that nothing got through: a
    // late write would leave "onetwo" in the file.
    EXPECT_FALSE(call("plugin:fs|write", {{"rid", rid}}, "two", scopes));
    std::string content;
    std::getline(std::ifstream(file), content);
    fs::remove(file);
    EXPECT_EQ(content, "one");

    // Ids are one sequence across kinds: an image's id names no file.
    auto image = rid_of(call("plugin:image|new", {{"width", 1}, {"height", 1}}, std::string(4, '\0')));
    // The file's id was closed before the image was made, so a greater id also shows that a closed
    // one is not handed out again.
    EXPECT_GT(image, rid);
    EXPECT_FALSE(call("plugin:fs|write", {{"rid", image}}, "x", scopes));

    auto unknown = call("plugin:resources|close", {{"rid", 4242}});
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error(), "resource id 4242 is invalid");
    // Closing is not repeatable: the file's id is now as unknown as 4242. The image closes through
    // the same command, so the command does not depend on the kind of resource.
    EXPECT_FALSE(call("plugin:resources|close", {{"rid", rid}}));
    EXPECT_TRUE(call("plugin:resources|close", {{"rid", image}}));
    EXPECT_FALSE(call("plugin:image|size", {{"rid", image}}));
}

// Items are made on their own first and then joined by resource id, so the order matters: check
// must exist before the submenu that lists it, and the submenu before the append.
TEST_F(ImageMenuTray, MenusBuildListAndChangeTheirItemsOnTheWindow) {
    auto open = new_item("MenuItem", {{"id", "open"}, {"text", "Open"}, {"accelerator", "CmdOrCtrl+O"}});
    auto check = new_item("Check", {{"id", "grid"}, {"text", "Show grid"}, {"checked", true}});
    auto separator = new_item("Predefined", {{"item", "Separator"}});
    auto submenu = new_item("Submenu", {{"id", "view"}, {"text", "View"}, {"items", {check}}});
    auto menu = new_item("Menu", {{"items", {open, separator}}});
    ASSERT_TRUE(call("plugin:menu|append", {{"rid", menu}, {"items", {submenu}}}));
    ASSERT_TRUE(call("plugin:menu|set_as_window_menu", {{"rid", menu}}));

    // The list covers one level, so "grid" inside the submenu is absent. The separator was given
    // no id and answers with its resource id as text: with rid 3 its id would be "3". Doubled
    // braces are fmt's escape for single ones.
    EXPECT_EQ(call("plugin:menu|items", {{"rid", menu}}).value(),
              Json::parse(fmt::format(R"([{{"rid": {}, "id": "open", "kind": "MenuItem"}},
                                          {{"rid": {}, "id": "{}", "kind": "Predefined"}},
                                          {{"rid": {}, "id": "view", "kind": "Submenu"}}])",
                                      open, separator, separator, submenu)));
    // Unlike items, get searches below the top level: "grid" lies inside "view". An id that is not
    // found gives null, not an error.
    EXPECT_EQ(call("plugin:menu|get", {{"rid", menu}, {"id", "grid"}}).value()["rid"], check);
    EXPECT_EQ(call("plugin:menu|get", {{"rid", menu}, {"id", "none"}}).value(), nullptr);

    EXPECT_EQ(call("plugin:menu|text", {{"rid", check}}).value(), "Show grid");
    ASSERT_TRUE(call("plugin:menu|set_text", {{"rid", check}, {"text", "Grid"}}));
    EXPECT_EQ(call("plugin:menu|text", {{"rid", check}}).value(), "Grid");
    EXPECT_EQ(call("plugin:menu|is_checked", {{"rid", check}}).value(), true);
    ASSERT_TRUE(call("plugin:menu|set_checked", {{"rid", check}, {"checked", false}}));
    EXPECT_EQ(call("plugin:menu|is_checked", {{"rid", check}}).value(), false);
    EXPECT_FALSE(call("plugin:menu|is_checked", {{"rid", open}}));

    // The window shows the bar: its first item opens the page's own item.
    auto* window = static_cast<GtkWindow*>(windows->native_window("main"));
    GtkWidget* box = gtk_bin_get_child(GTK_BIN(window));
    ASSERT_TRUE(GTK_IS_BOX(box));
    GList* rows = gtk_container_get_children(GTK_CONTAINER(box));
    // The box holds the menu bar first and one more child below it.
    ASSERT_EQ(g_list_length(rows), 2u);
    GtkWidget* bar = GTK_WIDGET(rows->data);
    // Frees only the list cells; the widgets belong to their container, so bar stays valid for the
    // rest of the test.
    g_list_free(rows);
    ASSERT_TRUE(GTK_IS_MENU_BAR(bar));
    GList* entries = gtk_container_get_children(GTK_CONTAINER(bar));
    ASSERT_EQ(g_list_length(entries), 3u);
    // Activating the widget stands in for a click. The event must carry both the item's own id and
    // its resource id.
    gtk_menu_item_activate(GTK_MENU_ITEM(entries->data));
    g_list_free(entries);
    ASSERT_EQ(windows->emitted.size(), 1u);
    EXPECT_EQ(windows->emitted[0].event, "menu://item-activated");
    EXPECT_EQ(windows->emitted[0].payload, Json({{"id", "open"}, {"rid", open}}));

    // Positions count from 0, so 1 is the separator between "open" and "view". A position past the
    // end gives null and leaves the menu as it is.
    auto removed = call("plugin:menu|remove_at", {{"rid", menu}, {"position", 1}});
    EXPECT_EQ(removed.value()["rid"], separator);
    EXPECT_EQ(call("plugin:menu|remove_at", {{"rid", menu}, {"position", 5}}).value(), nullptr);
    EXPECT_EQ(call("plugin:menu|items", {{"rid", menu}}).value().size(), 2u);
    // The same bar widget is read again, so the removal must reach the menu already on the window
    // without another set_as_window_menu.
    entries = gtk_container_get_children(GTK_CONTAINER(bar));
    EXPECT_EQ(g_list_length(entries), 2u);
    g_list_free(entries);

    // A submenu cannot go inside itself.
    EXPECT_FALSE(call("plugin:menu|append", {{"rid", submenu}, {"items", {submenu}}}));
}

// A tray icon has two names, the caller's id and a resource id, and the test checks that both stop
// working together.
TEST_F(ImageMenuTray, TrayIconsComeAndGoByTheirIds) {
    auto icon =
        rid_of(call("plugin:image|from_bytes", Json::object(), std::string(k_png.begin(), k_png.end())));
    auto tray = rid_of(call("plugin:tray|new", {{"options", {{"id", "main-tray"}, {"icon", icon}}}}));
    ASSERT_TRUE(call("plugin:tray|set_tooltip", {{"rid", tray}, {"tooltip", "TevkPDF"}}));
    EXPECT_EQ(call("plugin:tray|get_by_id", {{"id", "main-tray"}}).value(),
              Json({{"rid", tray}, {"id", "main-tray"}}));
    // The id is still taken, so a second icon under it is refused instead of replacing the first.
    EXPECT_FALSE(call("plugin:tray|new", {{"options", {{"id", "main-tray"}}}}));

    ASSERT_TRUE(call("plugin:tray|remove_by_id", {{"id", "main-tray"}}));
    EXPECT_EQ(call("plugin:tray|get_by_id", {{"id", "main-tray"}}).value(), nullptr);
    EXPECT_FALSE(call("plugin:tray|set_tooltip", {{"rid", tray}, {"tooltip", "gone"}}));
    // Looking up a missing id gives null, but removing one is an error.
    EXPECT_FALSE(call("plugin:tray|remove_by_id", {{"id", "main-tray"}}));
}

} // namespace
} // namespace desktop
