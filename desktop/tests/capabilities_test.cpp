/*
 * Checks how permissions written in a capability become a decision about a single call. Names are
 * looked up in the facilities' manifests, a parsed capability is resolved against them into a
 * grant, and check_call() then answers for a command, a window and the kind of page, handing back
 * the scopes that apply. The later tests take the scopes further: patterns for paths, addresses
 * and labels are matched first on plain text, then against a real folder with links and against
 * addresses built to mislead. Most tests are tables, with the failing row named in the message.
 */
#include "desktop/capabilities.hpp"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

namespace desktop {
namespace {

namespace fs = std::filesystem;

// Both lookups use at(), so a misspelt name throws and fails the test instead of adding an empty
// entry.
const Permission& permission(const std::string& manifest, const std::string& name) {
    return facility_manifests().at(manifest).permissions.at(name);
}

TEST(Manifests, SizesPerFacility) {
    struct Case {
        std::string manifest;
        std::size_t permissions, sets, default_size;
    };
    const Case cases[] = {
        {"core", 0, 0, 9},           {"core:app", 28, 0, 7},   {"core:event", 8, 0, 4},
        {"core:image", 10, 0, 5},    {"core:menu", 44, 0, 22}, {"core:path", 16, 0, 8},
        {"core:resources", 2, 0, 1}, {"core:tray", 22, 0, 11}, {"core:webview", 36, 0, 4},
        {"core:window", 152, 0, 26}, {"deep-link", 8, 0, 1},   {"dialog", 10, 0, 5},
        {"fs", 136, 151, 3},         {"http", 10, 0, 5},       {"log", 2, 0, 1},
        {"opener", 7, 0, 3},         {"shell", 10, 0, 1},      {"store", 28, 0, 14},
    };
    // Together with the lookup of each row this makes the table complete: a facility added without
    // a row here fails the test.
    EXPECT_EQ(facility_manifests().size(), std::size(cases));
    for (const auto& c : cases) {
        const auto& manifest = facility_manifests().at(c.manifest);
        EXPECT_EQ(manifest.permissions.size(), c.permissions) << c.manifest;
        EXPECT_EQ(manifest.sets.size(), c.sets) << c.manifest;
        // Fatal, because the lines below read through the optional.
        ASSERT_TRUE(manifest.default_set) << c.manifest;
        EXPECT_EQ(manifest.default_set->permissions.size(), c.default_size) << c.manifest;
        // Every name in a default set or a set exists.
        for (const auto& member : manifest.default_set->permissions) {
            // A name with a colon points into another facility and is not looked up here. "core"
            // has neither permissions nor sets of its own, so its nine members must all be of that
            // kind.
            bool qualified = member.find(':') != std::string::npos;
            EXPECT_TRUE(qualified || manifest.permissions.contains(member) || manifest.sets.contains(member))
                << c.manifest << " " << member;
        }
    }
}

TEST(Manifests, NamingRuleAndItsExceptions) {
    // The rule drops "allow-" and turns dashes into underscores: allow-read-text-file gives
    // read_text_file. With "deny-" the command goes into the other list and the allow list stays
    // empty.
    EXPECT_EQ(permission("fs", "allow-read-text-file").commands_allow,
              std::vector<std::string>{"read_text_file"});
    EXPECT_EQ(permission("store", "deny-get-store").commands_deny, std::vector<std::string>{"get_store"});
    EXPECT_TRUE(permission("store", "deny-get-store").commands_allow.empty());
    // An exception to the rule: reading by lines takes a second command for the next line, so one
    // permission has to bring both. Writing a file likewise brings open and write.
    EXPECT_EQ(permission("fs", "allow-read-text-file-lines").commands_allow,
              (std::vector<std::string>{"read_text_file_lines", "read_text_file_lines_next"}));
    EXPECT_EQ(permission("fs", "allow-write-file").commands_allow,
              (std::vector<std::string>{"write_file", "open", "write"}));
    const auto& urls = permission("opener", "allow-default-urls");
    // This permission grants no command at all. It only carries addresses, which count for the
    // commands that other permissions allow.
    EXPECT_TRUE(urls.commands_allow.empty());
    EXPECT_EQ(Json(*urls.scope_allow), Json::parse(R"([{"url":"mailto:*"},{"url":"tel:*"},{"url":"http://*"},
                                                      {"url":"https://*"}])"));
    EXPECT_EQ(permission("fs", "scope-app").scope_allow->size(), 10u);
    // Two values are needed, one for the folder itself and one for everything below it. The folder
    // variable is kept as written.
    EXPECT_EQ(Json(*permission("fs", "scope-audio-recursive").scope_allow),
              Json::parse(R"([{"path":"$AUDIO"},{"path":"$AUDIO/**"}])"));
    // A set holds names and not commands, and its members may be plain permissions or scope
    // permissions.
    EXPECT_EQ(facility_manifests().at("fs").sets.at("allow-audio-read").permissions,
              (std::vector<std::string>{"read-all", "scope-audio"}));
    // A permission may be known and yet carry no command and no allow scope. Naming it is then no
    // error, unlike a name that is missing.
    const auto& deny_linux = permission("fs", "deny-webview-data-linux");
    EXPECT_TRUE(deny_linux.commands_allow.empty() && deny_linux.commands_deny.empty() &&
                !deny_linux.scope_allow);
}

// A definition that cannot be parsed is recorded as a failure, and an empty capability is returned
// so that the test can go on.
Capability capability_from(const char* text) {
    auto parsed = parse_capability(Json::parse(text));
    EXPECT_TRUE(parsed) << error_of(parsed);
    return parsed.value_or(Capability{});
}

TEST(Resolve, EntriesScopesAndGlobalScopes) {
    auto capability = capability_from(R"({
        "identifier": "test", "windows": ["main", "tool-*"],
        "permissions": [
            "dialog:default", "dialog:allow-open",
            {"identifier": "http:allow-fetch", "allow": [{"url": "https://*"}], "deny": [{"url": "https://bad"}]},
            "fs:allow-audio-read",
            {"identifier": "fs:allow-remove", "allow": [{"path": "**"}]},
            "store:deny-get", "opener:default"
        ]})");
    auto grant = resolve_capability(capability, facility_manifests());
    ASSERT_TRUE(grant) << grant.error();

    // What a permission without scope values leaves for each of its commands: the capability's
    // windows and no scope id.
    const GrantEntry plain{{"main", "tool-*"}, std::nullopt, true};
    // Both dialog:default and dialog:allow-open grant this command, and each leaves an entry.
    // Equal entries are not merged.
    EXPECT_EQ(grant->allowed.at("plugin:dialog|open"), (std::vector<GrantEntry>{plain, plain}));
    EXPECT_EQ(grant->allowed.at("plugin:dialog|ask"), std::vector<GrantEntry>{plain});
    // Scope ids follow the order of the permissions that carry scope values.
    EXPECT_EQ(grant->allowed.at("plugin:http|fetch").at(0).scope_id, 1u);
    // Counting starts at 1 with http:allow-fetch. The audio set stands between the two but takes
    // no number, because its scope is not tied to a command, so fs:allow-remove gets 2.
    EXPECT_EQ(grant->allowed.at("plugin:fs|remove").at(0).scope_id, 2u);
    EXPECT_EQ(Json(grant->command_scopes.at(1).deny), Json::parse(R"([{"url":"https://bad"}])"));
    EXPECT_EQ(grant->command_scopes.size(), 2u);
    // A set brings its commands; its scope permission holds for the facility.
    EXPECT_EQ(grant->allowed.at("plugin:fs|read_dir"), std::vector<GrantEntry>{plain});
    // Comes from scope-audio, the second member of the set. The single star covers the folder's
    // direct entries; the recursive form would have two.
    EXPECT_EQ(Json(grant->global_scopes.at("fs").allow),
              Json::parse(R"([{"path":"$AUDIO"},{"path":"$AUDIO/*"}])"));
    EXPECT_EQ(grant->global_scopes.at("opener").allow.size(), 4u);
    // A deny permission makes an entry among the denied and none among the allowed, so a later
    // check can tell a ban from a missing grant.
    EXPECT_EQ(grant->denied.at("plugin:store|get"), std::vector<GrantEntry>{plain});
    EXPECT_FALSE(grant->allowed.contains("plugin:store|get"));
    EXPECT_FALSE(grant->allowed.contains("plugin:fs|mkdir"));
}

TEST(Resolve, RefusesWhatItCannotRead) {
    struct Case {
        const char* definition;
        std::string error;
    };
    // These definitions are well formed and pass the parser; the names fail only when they are
    // looked up. They cover an unknown permission, an unknown facility and a name without a colon.
    const Case cases[] = {
        {R"({"identifier":"c","windows":["main"],"permissions":["fs:allow-nothing"]})",
         "Permission fs:allow-nothing not found"},
        {R"({"identifier":"c","windows":["main"],"permissions":["nowhere:default"]})",
         "Permission nowhere:default not found"},
        {R"({"identifier":"c","windows":["main"],"permissions":["plain"]})", "Permission plain not found"},
    };
    for (const auto& c : cases) {
        auto capability = parse_capability(Json::parse(c.definition));
        ASSERT_TRUE(capability) << c.definition;
        EXPECT_EQ(error_of(resolve_capability(*capability, facility_manifests())), c.error);
    }
    // These fail earlier, in the parser: no windows, a number as a permission, a key "remote", an
    // entry with a key "scope", and a "local" that is not true or false.
    for (const char* bad :
         {R"({"identifier":"c","permissions":[]})",
          R"({"identifier":"c","windows":["main"],"permissions":[5]})",
          R"({"identifier":"c","windows":["main"],"permissions":[],"remote":{}})",
          R"({"identifier":"c","windows":["main"],"permissions":[{"identifier":"a:b","scope":1}]})",
          R"({"identifier":"c","windows":["main"],"local":"yes","permissions":[]})"})
        EXPECT_FALSE(parse_capability(Json::parse(bad))) << bad;
}

TEST(CheckCall, RefusesWithTheAclMessageAndGathersScopes) {
    auto capability = capability_from(R"({
        "identifier": "test", "windows": ["main", "tool-*"],
        "permissions": [
            "http:default",
            {"identifier": "http:allow-fetch", "allow": [{"url": "https://*"}]},
            "opener:default", "core:window:allow-close", "core:window:deny-close"
        ]})");
    auto grant = resolve_capability(capability, facility_manifests()).value();

    // Two entries match this call, one from http:default without a scope and one from
    // http:allow-fetch. Their scopes are gathered, which here leaves one address.
    auto fetch = check_call(grant, "plugin:http|fetch", "main", true);
    ASSERT_TRUE(fetch);
    EXPECT_EQ(Json(fetch->allow),
              Json::parse(R"([{"url":"https://*"}])")); // the entry without scope adds nothing
    EXPECT_TRUE(check_call(grant, "plugin:http|fetch", "tool-merge", true));
    auto opener = check_call(grant, "plugin:opener|open_url", "main", true);
    ASSERT_TRUE(opener);
    EXPECT_EQ(opener->allow.size(), 4u); // the facility's global scope

    struct Refused {
        std::string key, window;
        bool local;
    };
    // The pattern "tool-*" includes the dash, so the window "tool" is not covered. The permissions
    // for closing are written core:window, while the command's key is plugin:window|close without
    // "core".
    const Refused refused[] = {
        {"plugin:store|get", "main", true},      // not granted
        {"plugin:http|fetch", "main2", true},    // no window pattern matches
        {"plugin:http|fetch", "tool", true},     //
        {"plugin:http|fetch", "main", false},    // not the program's own page
        {"plugin:window|close", "main", true},   // denied wins over allowed
        {"plugin:http|fetch|x", "main", true},   // no such key
        {"get_connection_config", "main", true}, // not a facility command
    };
    // The message is the same for every reason, so it does not tell the page whether a command
    // exists, is denied or belongs to another window.
    for (const auto& c : refused)
        EXPECT_EQ(error_of(check_call(grant, c.key, c.window, c.local)),
                  "Command " + c.key + " not allowed by ACL")
            << c.key << " " << c.window;
}

TEST(CheckCall, CapabilityWithoutLocalContextGrantsNothing) {
    // The window pattern "*" matches any label, so the window cannot be the cause of the refusals
    // below; "local" alone decides.
    auto capability = capability_from(R"({"identifier":"t","local":false,"windows":["*"],
                                          "permissions":["dialog:default"]})");
    auto grant = resolve_capability(capability, facility_manifests()).value();
    EXPECT_FALSE(check_call(grant, "plugin:dialog|ask", "main", true));
    EXPECT_FALSE(check_call(grant, "plugin:dialog|ask", "main", false));
}

TEST(Matchers, PathPatterns) {
    struct Case {
        std::string pattern, path;
        bool literal_dot, matches;
    };
    const Case cases[] = {
        {"**", "/", false, true},
        {"**", "/home/u/.ssh/id", false, true},
        {"**", "/home/u/.ssh/id", true, false},
        {"/home/*/doc", "/home/u/doc", false, true},
        {"/home/*/doc", "/home/u/v/doc", false, false}, // "*" stays within one component
        {"/home/*", "/home/.hidden", false, true},
        {"/home/*", "/home/.hidden", true, false},
        {"/home/.*", "/home/.hidden", true, true},
        {"/home/**", "/home", false, true},
        {"/home/**", "/home/a/b/c", false, true},
        {"/home/**", "/homer/a", false, false},
        {"/home/**/x.pdf", "/home/a/b/x.pdf", false, true},
        {"/home/**/x.pdf", "/home/x.pdf", false, true},
        {"/home/**/x.pdf", "/home/a/x.pdf.exe", false, false},
        {"/home/*.pdf", "/home/a.PDF", false, false}, // case counts
        {"/home/*.pdf", "/home/\xC3\xA9t\xC3\xA9.pdf", false, true},
        {"/Home/*", "/home/a", false, false},
        {"*", "/a", false, false},          // a relative pattern needs a leading "**"
        {"$AUDIO/*", "/a/b", false, false}, // folder variables are never expanded here
        {"/a/?", "/a/b", false, false},     // "?" is a plain character
    };
    for (const auto& c : cases)
        EXPECT_EQ(path_pattern_match(c.pattern, c.path, c.literal_dot), c.matches)
            << c.pattern << " " << c.path << " " << c.literal_dot;
}

TEST(Matchers, UrlPatternsAndLabels) {
    struct Case {
        std::string pattern, url;
        bool matches;
    };
    // Scheme and host are compared without regard to case, and ports as numbers, so 08080 equals
    // 8080. A pattern without a port accepts only the scheme's default one, while ":*" accepts any
    // port and none.
    const Case cases[] = {
        {"http://*", "http://example.com/a?b#c", true},
        {"http://*", "http://example.com:8080/", false}, // an explicit port needs a port pattern
        {"http://*", "http://example.com:80/", true},    // the default port counts as none
        {"http://*:*", "http://example.com:8080/", true},
        {"http://*:*", "https://example.com/", false},
        {"http://localhost:*", "http://localhost:51234/api/v1/info/status", true},
        {"http://localhost:*", "http://localhost/", true},
        {"http://localhost:*", "HTTP://LocalHost:8080/", true},
        {"http://192.168.*.*:*", "http://192.168.1.20:8080/", true},
        {"http://192.168.*.*", "http://192.168.1.20/", true},
        {"http://192.168.*.*", "http://192.168.1.20.evil.com/", false}, // "*" stays within one label
        {"http://10.*.*.*", "http://10.0.0.1:9/", false},
        {"http://localhost:8080", "http://localhost:08080/", true},
        {"mailto:*", "mailto:someone@example.com?subject=x", true},
        {"mailto:*", "MAILTO:a", true},
        {"tel:*", "tel:+441234", true},
        {"https://*", "file:///etc/passwd", false},
        {"http://*/path", "http://a/path", false}, // patterns hold no path
    };
    for (const auto& c : cases)
        EXPECT_EQ(url_pattern_match(c.pattern, c.url), c.matches) << c.pattern << " " << c.url;

    // Labels have no components: the pattern must cover the whole label, and a star runs over
    // slashes and dashes alike, so "tool-*-x" takes "a-b" as its middle.
    EXPECT_TRUE(wildcard_match("main", "main"));
    EXPECT_FALSE(wildcard_match("main", "main2"));
    EXPECT_TRUE(wildcard_match("*", "any/label"));
    EXPECT_TRUE(wildcard_match("tool-*-x", "tool-a-b-x"));
}

TEST(Matchers, NormalizePath) {
    struct Case {
        std::string path, base;
        std::optional<std::string> normal;
    };
    // Works on the text alone. In "/a/b/../../../../etc" the first two steps up remove b and a,
    // and the others stay at the root, which leaves "/etc". A relative path needs an absolute
    // base: "x/../../y" on "/base/dir" loses x, then dir, and gives "/base/y". An empty path or
    // one with a zero byte gives nothing; the length 4 keeps that byte in the string.
    const Case cases[] = {
        {"/a/./b//c/", "", "/a/b/c"},
        {"/a/b/../../../../etc", "", "/etc"},
        {"/..", "", "/"},
        {"x/../../y", "/base/dir", "/base/y"},
        {"x", "", std::nullopt},
        {"x", "relative", std::nullopt},
        {"", "/base", std::nullopt},
        {std::string("/a\0b", 4), "", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(normalize_path(c.path, c.base), c.normal) << c.path;
}

// A folder with an allowed part and a secret outside it, and links that try
// to lead from one to the other.
class HostilePaths : public ::testing::Test {
  protected:
    void SetUp() override {
        root = fs::temp_directory_path() / ("caps-" + std::to_string(::getpid()));
        fs::remove_all(root);
        fs::create_directories(root / "allowed" / "sub");
        fs::create_directories(root / "flat");
        fs::create_directories(root / "outside");
        std::ofstream(root / "outside" / "secret") << "s";
        std::ofstream(root / "allowed" / "ok") << "o";
        fs::create_directory_symlink(root / "outside", root / "allowed" / "link-out");
        // A relative target counts from the link's own folder, so this leads from "allowed" up and
        // into "outside".
        fs::create_symlink("../outside/secret", root / "allowed" / "relative-out");
        // The target does not exist yet. A check that only followed links to existing files would
        // miss that writing here creates it outside.
        fs::create_symlink(root / "outside" / "new-file", root / "allowed" / "dangling-out");
        fs::create_symlink("sub", root / "allowed" / "link-in");
        // The two links point at each other, so resolving them never reaches a file.
        fs::create_symlink("loop-b", root / "allowed" / "loop-a");
        fs::create_symlink("loop-a", root / "allowed" / "loop-b");
        // Leads from one allowed area into the other, while its neighbour leads out of both. Only
        // the target tells them apart.
        fs::create_directory_symlink(root / "allowed" / "sub", root / "flat" / "nested-link");
        fs::create_directory_symlink(root / "outside", root / "flat" / "out-link");
        // The first pattern covers a whole tree, the second the direct entries of one folder. The
        // denied path lies inside the first, so it shows that a denial wins over a matching allow.
        scopes.allow = {Json{{"path", (root / "allowed" / "**").string()}},
                        Json{{"path", (root / "flat" / "*").string()}}};
        scopes.deny = {Json{{"path", (root / "allowed" / "sub" / "denied").string()}}};
    }
    void TearDown() override { fs::remove_all(root); }

    fs::path root;
    ScopeSet scopes;
};

TEST_F(HostilePaths, NeverReachOutsideThePatterns) {
    const std::string r = root.string();
    struct Case {
        std::string path;
        std::optional<std::string> allowed; // the path the facility works on
    };
    const Case cases[] = {
        {r + "/allowed/ok", r + "/allowed/ok"},
        {r + "/allowed/sub/../ok", r + "/allowed/ok"},
        {r + "/allowed/new/file.pdf", r + "/allowed/new/file.pdf"},
        {r + "/allowed/link-in/x", r + "/allowed/link-in/x"}, // a link that stays inside
        {r + "/allowed/../outside/secret", std::nullopt},
        {r + "/allowed/./sub/../../outside/secret", std::nullopt},
        {r + "/allowed/link-out/secret", std::nullopt},
        // ".." is taken before any link, and the facility works on that form:
        // the system never gets to read "link-out/.." as the link target's parent.
        {r + "/allowed/link-out/../outside/secret", r + "/allowed/outside/secret"},
        {r + "/allowed/relative-out", std::nullopt},
        {r + "/allowed/dangling-out", std::nullopt}, // writing through it would create a file outside
        {r + "/allowed/loop-a", std::nullopt},
        {r + "/allowed/sub/denied", std::nullopt},
        {r + "/flat/a", r + "/flat/a"},
        {r + "/flat/a/b", std::nullopt}, // "*" does not cross "/"
        {r + "/flat/a\xE2\x88\x95"
             "b",
         r + "/flat/a\xE2\x88\x95"
             "b"},                                          // a division slash is no separator
        {r + "/flat/nested-link", r + "/flat/nested-link"}, // resolves into "allowed/**"
        {r + "/flat/nested-link/x", std::nullopt},          // "flat/*" holds no second component
        {r + "/flat/out-link", std::nullopt},
        {r + "/FLAT/a", std::nullopt},
        {r + "/ALLOWED/ok", std::nullopt},
        {r + "/allowed\xEF\xBC\x8F"
             "ok",
         std::nullopt}, // a fullwidth solidus is no separator either
        {r + "/allowed/ok" + std::string("\0/../../outside/secret", 22), std::nullopt},
        {"../outside/secret", std::nullopt},
    };
    // The base is the folder "allowed", so the relative "../outside/secret" becomes a path in
    // "outside" and is refused like the absolute one.
    for (const auto& c : cases)
        EXPECT_EQ(scopes.allowed_path(c.path, r + "/allowed", false), c.allowed) << c.path;
    // A relative path is accepted when it stays inside, and it comes back absolute and without its
    // dots.
    EXPECT_EQ(scopes.allowed_path("sub/../ok", r + "/allowed", false), r + "/allowed/ok");
}

TEST(HostileUrls, NeverReachOutsideThePatterns) {
    ScopeSet scopes;
    scopes.allow = {Json{{"url", "http://localhost:*"}}, Json{{"url", "http://192.168.*.*:*"}},
                    Json{{"url", "mailto:*"}}};
    const std::pair<std::string, bool> cases[] = {
        {"http://localhost:8080/x", true},
        {"http://192.168.0.7:8080/x", true},
        {"mailto:a@b.c", true},
        {"http://localhost.evil.com:8080/", false},
        {"http://evil.com/localhost", false},
        {"http://localhost@evil.com/", false},
        {"http://localhost:80@evil.com/", false},
        {"http://evil.com#@localhost", false},
        {"http://evil.com\\@localhost/", false},
        {"http://a@b@localhost:1/", false},
        {"http://evil.com?@localhost:1/", false},
        {"http://192.168.1.1.evil.com:80/", false},
        {"http://192.168.1.evil.com:8/", false},
        {"http://192.168.1.1%2eevil%2ecom:8/", false}, // a browser goes to 192.168.1.1.evil.com
        {"http://localhost:99999/", false},
        {"http://localhost:-1/", false},
        {std::string("http://localhost:8080\0.evil.com/", 33), false},
        {"http://l\xD0\xBE"
         "calhost:1/",
         false}, // a Cyrillic "o"
        {" http://localhost:1/", false},
        {"http://local host:1/", false},
        {"http:localhost:80", false},
        {"http:///localhost:1", false},
        {"http://[::1]:80/", false},
        {"https://localhost:1/", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)//mailto:", false},
        {"data:text/html,mailto:", false},
    };
    for (const auto& [url, allowed] : cases)
        EXPECT_EQ(scopes.allows_url(url), allowed) << url;

    ScopeSet denied = scopes;
    denied.deny = {Json{{"url", "http://localhost:9"}}};
    EXPECT_FALSE(denied.allows_url("http://localhost:9/x"));
    EXPECT_TRUE(denied.allows_url("http://localhost:10/x"));
    EXPECT_FALSE(ScopeSet{}.allows_url("http://localhost:10/x")); // no allow value accepts nothing
}

} // namespace
} // namespace desktop
