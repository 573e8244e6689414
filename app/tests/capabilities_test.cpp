/*
 * Holds the generated grant of the window "main" against tables written out by hand. The tables
 * give the expected commands and scope ids; the first test compares them with the grant entry by
 * entry, and later ones put command keys through check_call, which answers with scopes or a
 * refusal text. The scope tests then ask those scopes about single URLs and paths. A change to the
 * grant therefore has to be followed in the tables, in the counts 108 and 221 and in the case
 * lists it touches.
 */
#include "lib/capabilities.hpp"
#include "lib/context.hpp"

#include "desktop/facilities.hpp"

#include <gtest/gtest.h>
#include <map>
#include <set>

namespace app {
namespace {

using desktop::check_call;
using desktop::GrantEntry;
using desktop::Json;
using desktop::ResolvedGrant;

// What the window "main" is granted, facility by facility.
const std::map<std::string, std::vector<std::string>> k_granted = {
    {"app",
     {"bundle_type", "identifier", "name", "register_listener", "remove_listener", "shell_version",
      "version"}},
    {"dialog", {"ask", "confirm", "message", "open", "save"}},
    {"event", {"emit", "emit_to", "listen", "unlisten"}},
    {"fs", {"open", "read_file", "remove", "write", "write_file"}},
    {"http", {"fetch", "fetch_cancel", "fetch_cancel_body", "fetch_read_body", "fetch_send"}},
    {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
    {"menu",
     {"append",
      "create_default",
      "get",
      "insert",
      "is_checked",
      "is_enabled",
      "items",
      "new",
      "popup",
      "prepend",
      "remove",
      "remove_at",
      "set_accelerator",
      "set_as_app_menu",
      "set_as_help_menu_for_nsapp",
      "set_as_window_menu",
      "set_as_windows_menu_for_nsapp",
      "set_checked",
      "set_enabled",
      "set_icon",
      "set_text",
      "text"}},
    {"opener", {"open_url", "reveal_item_in_dir"}},
    {"path",
     {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"}},
    {"resources", {"close"}},
    {"shell", {"open"}},
    {"tray",
     {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_menu",
      "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"}},
    {"webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
    {"window",
     {"available_monitors",
      "close",
      "current_monitor",
      "cursor_position",
      "destroy",
      "get_all_windows",
      "inner_position",
      "inner_size",
      "internal_toggle_maximize",
      "is_always_on_top",
      "is_closable",
      "is_decorated",
      "is_enabled",
      "is_focused",
      "is_fullscreen",
      "is_maximizable",
      "is_maximized",
      "is_minimizable",
      "is_minimized",
      "is_resizable",
      "is_visible",
      "monitor_from_point",
      "outer_position",
      "outer_size",
      "primary_monitor",
      "scale_factor",
      "theme",
      "title"}},
};

// The scope ids of a key's entries, where they differ from one entry without scope.
const std::map<std::string, std::vector<std::optional<std::uint64_t>>> k_entries = {
    {"plugin:dialog|message", {std::nullopt, std::nullopt}},
    {"plugin:dialog|open", {std::nullopt, std::nullopt}},
    {"plugin:dialog|save", {std::nullopt, std::nullopt}},
    {"plugin:http|fetch", {std::nullopt, 1}},
    {"plugin:http|fetch_cancel", {std::nullopt, std::nullopt}},
    {"plugin:http|fetch_read_body", {std::nullopt, std::nullopt}},
    {"plugin:http|fetch_send", {std::nullopt, std::nullopt}},
    {"plugin:fs|read_file", {2}},
    {"plugin:fs|open", {3}},
    {"plugin:fs|write", {3}},
    {"plugin:fs|write_file", {3}},
    {"plugin:fs|remove", {4}},
};

// Twenty patterns in the order in which the grant holds them. The test compares JSON arrays, which
// are equal only element by element, so a reordered list fails just as a shortened one does.
const char* const k_fetch_patterns[] = {
    "http://*",           "http://*:*",           "https://*",           "https://*:*",
    "http://192.168.*.*", "http://192.168.*.*:*", "https://192.168.*.*", "https://192.168.*.*:*",
    "http://10.*.*.*",    "http://10.*.*.*:*",    "https://10.*.*.*",    "https://10.*.*.*:*",
    "http://172.16.*.*",  "http://172.16.*.*:*",  "https://172.16.*.*",  "https://172.16.*.*:*",
    "http://localhost:*", "https://localhost:*",  "http://127.0.0.1:*",  "https://127.0.0.1:*"};

// Starts from an explicit array so that a call without patterns gives [] and not null. Each
// pattern becomes an object of its own: "tel:*" turns into {"url": "tel:*"}, the form the scope
// entries have in the grant.
Json urls(std::initializer_list<const char*> patterns) {
    Json list = Json::array();
    for (const char* pattern : patterns)
        list.push_back({{"url", pattern}});
    return list;
}

// The static local builds the grant on the first call and hands the same object to later callers.
// The tests compare an iterator from one call with end() from another, which is only defined while
// both belong to the same container.
const ResolvedGrant& grant() {
    static const ResolvedGrant resolved = main_window_grant();
    return resolved;
}

// Reads the setting from the generated context instead of repeating it here, so the path test runs
// with the value the program carries. A missing key or a value that is no boolean throws and fails
// the test, where a default would hide it.
bool require_literal_leading_dot() {
    return generate_context().facility_settings.at("fs").at("requireLiteralLeadingDot").get<bool>();
}

// Equality is shown in two steps: each table row must be found in the grant, and both sides must
// count 108, which leaves no room for an additional key. This holds as long as the table names no
// command twice, since the counter counts rows and not distinct names.
TEST(MainWindowGrant, EqualsTheTablesKeyByKey) {
    std::size_t keys = 0;
    for (const auto& [facility, commands] : k_granted) {
        for (const auto& command : commands) {
            std::string key = "plugin:" + facility + "|" + command;
            ++keys;
            auto found = grant().allowed.find(key);
            // Has to end the test on failure, because the iterator is dereferenced below.
            ASSERT_NE(found, grant().allowed.end()) << key;
            // One entry without scope is the rule, and a row in k_entries replaces it as a whole.
            // "plugin:http|fetch" thus expects two entries, first without scope and then with id
            // 1, while "plugin:fs|remove" expects a single one with id 4.
            std::vector<std::optional<std::uint64_t>> expected = {std::nullopt};
            if (auto special = k_entries.find(key); special != k_entries.end())
                expected = special->second;
            std::vector<GrantEntry> entries;
            for (auto scope : expected)
                entries.push_back(GrantEntry{{"main"}, scope, true});
            EXPECT_EQ(found->second, entries) << key;
        }
    }
    EXPECT_EQ(keys, 108u);
    EXPECT_EQ(grant().allowed.size(), 108u);
    EXPECT_TRUE(grant().denied.empty());

    Json fetch_scope = Json::array();
    for (const char* pattern : k_fetch_patterns)
        fetch_scope.push_back({{"url", pattern}});
    const Json everywhere = Json::parse(R"([{"path": "**"}])");
    // Ends the test on any other size, since at(id) below throws for an id that does not exist.
    ASSERT_EQ(grant().command_scopes.size(), 4u);
    // Scope ids start at 1 and the array at 0, hence the id - 1 below. Id 1 is the fetch list; 2
    // belongs to reading files, 3 to opening and writing them, 4 to removing them.
    const Json expected_scopes[] = {fetch_scope, everywhere, everywhere, everywhere};
    for (std::uint64_t id = 1; id <= 4; ++id) {
        EXPECT_EQ(Json(grant().command_scopes.at(id).allow), expected_scopes[id - 1]) << id;
        EXPECT_TRUE(grant().command_scopes.at(id).deny.empty()) << id;
    }
    ASSERT_EQ(grant().global_scopes.size(), 1u);
    EXPECT_EQ(Json(grant().global_scopes.at("opener").allow),
              urls({"mailto:*", "tel:*", "http://*", "https://*"}));
    EXPECT_TRUE(grant().global_scopes.at("opener").deny.empty());
}

// Every command any facility offers is refused unless the table grants it,
// from the window "main" and its own page; nothing from elsewhere.
TEST(MainWindowGrant, EveryOtherCommandIsRefused) {
    // A set, because more than one permission may allow the same command and the count below is of
    // distinct keys.
    std::set<std::string> commands;
    for (const auto& [prefix, manifest] : desktop::facility_manifests()) {
        // Command keys do not carry the "core:" of a manifest's prefix. Left in place, it would
        // give keys starting with "plugin:core:", which match nothing in the grant.
        std::string facility = prefix.starts_with("core:") ? prefix.substr(5) : prefix;
        for (const auto& [name, permission] : manifest.permissions)
            for (const auto& command : permission.commands_allow)
                commands.insert("plugin:" + facility + "|" + command);
    }
    EXPECT_EQ(commands.size(), 221u); // the commands of all seventeen facilities
    std::size_t accepted = 0;
    for (const auto& key : commands) {
        // The expectation comes from the grant itself, whose keys the first test ties to the
        // table. What is tested here is that check_call decides by those keys.
        bool granted = grant().allowed.contains(key);
        auto answer = check_call(grant(), key, "main", true);
        EXPECT_EQ(answer.has_value(), granted) << key;
        if (!granted) {
            EXPECT_EQ(answer.error(), "Command " + key + " not allowed by ACL");
        }
        // Adds one for each accepted key. Ending at 108 of 221 means that 113 are refused, and
        // also that each of the 108 granted keys is a command some manifest offers.
        accepted += answer.has_value();
        EXPECT_FALSE(check_call(grant(), key, "main", false)) << key; // a remote page
        EXPECT_FALSE(check_call(grant(), key, "other", true)) << key;
        // Window labels are compared with regard to case.
        EXPECT_FALSE(check_call(grant(), key, "Main", true)) << key;
    }
    EXPECT_EQ(accepted, 108u);
}

// A granted command is one the shell can carry out: each has its facility.
TEST(MainWindowGrant, EveryGrantedCommandHasItsFacility) {
    // The table is filled with empty settings, so a facility that added a command only under some
    // setting would be reported here.
    desktop::FacilityTable facilities;
    desktop::add_shell_facilities(facilities, Json::object());
    for (const auto& [key, entries] : grant().allowed)
        EXPECT_TRUE(facilities.contains(key)) << key;
}

// The answers are written by hand for single commands, so a grant that changes one of them is
// reported under that command's name, even when the tables above were changed along with it.
TEST(MainWindowGrant, TheCallsTheWebUiReliesOn) {
    struct Case {
        std::string key;
        bool allowed;
    };
    // Several pairs mark a boundary within one facility: shell may open but not execute or spawn,
    // and the window may be closed and destroyed but not shown or focused.
    const Case cases[] = {
        {"plugin:store|get", false},
        {"plugin:store|set", false},
        {"plugin:deep-link|get_current", false},
        {"plugin:log|log", false},
        {"plugin:shell|execute", false},
        {"plugin:shell|spawn", false},
        {"plugin:shell|open", true},
        {"plugin:opener|open_path", false},
        {"plugin:opener|open_url", true},
        {"plugin:fs|mkdir", false},
        {"plugin:fs|read_dir", false},
        {"plugin:fs|stat", false},
        {"plugin:fs|write_file", true},
        {"plugin:window|set_title", false},
        {"plugin:window|show", false},
        {"plugin:window|unminimize", false},
        {"plugin:window|set_focus", false},
        {"plugin:window|request_user_attention", false},
        {"plugin:window|title", true},
        {"plugin:window|close", true},
        {"plugin:window|destroy", true},
        {"plugin:path|resolve_directory", true},
        {"plugin:app|version", true},
        {"plugin:app|app_hide", false},
        {"plugin:webview|create_webview", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(check_call(grant(), c.key, "main", true).has_value(), c.allowed) << c.key;
    EXPECT_EQ(check_call(grant(), "plugin:store|get", "main", true).error(),
              "Command plugin:store|get not allowed by ACL");
}

// That the command is granted says nothing yet about the address. The accepted call hands back the
// scopes, and these judge each URL.
TEST(MainWindowGrant, FetchScope) {
    auto scopes = check_call(grant(), "plugin:http|fetch", "main", true);
    ASSERT_TRUE(scopes);
    const std::pair<std::string, bool> cases[] = {
        {"http://localhost:51234/api/v1/info/status", true},
        {"http://localhost:8080/", true},
        {"http://192.168.1.20:8080/api", true},
        {"https://pdf.example.org/api/v1/convert", true},
        {"https://[::1]:8443/", true},
        {"ftp://localhost:21/", false},
        {"file:///etc/passwd", false},
        {"ws://localhost:1/", false},
        {"javascript:fetch('http://x')", false},
        {std::string("http://localhost:8080/\0x", 24), false},
        {"http://localhost:8080/\nx", false},
    };
    for (const auto& [url, allowed] : cases)
        EXPECT_EQ(scopes->allows_url(url), allowed) << url;
}

// The entry of open_url has no scope id, so the patterns that decide here are those of the global
// scope "opener".
TEST(MainWindowGrant, OpenerScope) {
    auto scopes = check_call(grant(), "plugin:opener|open_url", "main", true);
    ASSERT_TRUE(scopes);
    // The web patterns name no path, yet "/download/2.5.4" passes, while a port must be named to
    // be accepted. "/home/u/x.pdf" has no scheme and so fits none of the four patterns.
    const std::pair<std::string, bool> cases[] = {
        {"mailto:support@example.com", true},
        {"https://example.com/download/2.5.4", true},
        {"tel:+441234567", true},
        {"file:///home/u/x.pdf", false},
        {"/home/u/x.pdf", false},
        {"smb://host/share", false},
        {"https://example.com:8443/", false}, // "https://*" names no port
    };
    for (const auto& [url, allowed] : cases)
        EXPECT_EQ(scopes->allows_url(url), allowed) << url;
}

// The five keys lead to scopes 2, 3 and 4, each holding the single pattern "**". allowed_path
// answers with the path itself, not just with yes: in "/home/u/../../etc/./passwd" the two ".."
// take away u and home and the "." drops out, which leaves "/etc/passwd".
TEST(MainWindowGrant, FileScopesCoverEveryPathHiddenOnesIncluded) {
    // In glob matching this flag says whether a name's leading dot must be written out in the
    // pattern. Were it true, a wildcard would not match "/.hidden", and the hidden paths below
    // would be refused.
    const bool literal_dot = require_literal_leading_dot();
    EXPECT_FALSE(literal_dot);
    for (const char* key : {"plugin:fs|read_file", "plugin:fs|write_file", "plugin:fs|open",
                            "plugin:fs|write", "plugin:fs|remove"}) {
        auto scopes = check_call(grant(), key, "main", true);
        ASSERT_TRUE(scopes) << key;
        EXPECT_EQ(scopes->allowed_path("/home/u/.config/tevk/out.pdf", "", literal_dot),
                  "/home/u/.config/tevk/out.pdf")
            << key;
        EXPECT_EQ(scopes->allowed_path("/.hidden", "", literal_dot), "/.hidden") << key;
        // Hostile forms: still judged, and handed on, in their normal form.
        EXPECT_EQ(scopes->allowed_path("/home/u/../../etc/./passwd", "", literal_dot), "/etc/passwd") << key;
        // The length 18 is 13 characters of path, the NUL and ".txt". Without it the string would
        // be the ordinary path "/home/u/a.pdf".
        EXPECT_EQ(scopes->allowed_path(std::string("/home/u/a.pdf\0.txt", 18), "", literal_dot), std::nullopt)
            << key;
        // A relative path is refused, not completed from some base folder.
        EXPECT_EQ(scopes->allowed_path("relative.pdf", "", literal_dot), std::nullopt) << key;
    }
}

} // namespace
} // namespace app
