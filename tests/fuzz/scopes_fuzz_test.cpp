// The scope matchers against mutated patterns, paths and URLs, each checked
// against a plain model written independently of the code: a path allowed is
// absolute and normal and lies within the pattern as named and with its links
// resolved; "*" never crosses "/"; a URL matched by a host pattern goes, as
// GLib reads it, to a host the pattern names.

#include "desktop/capabilities.hpp"
#include "fuzz.hpp"

#include <filesystem>
#include <fstream>
#include <glib.h>
#include <gtest/gtest.h>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;
using desktop::Json;

// "*" matches any run of bytes: the textbook table, row by row.
bool model_glob(std::string_view pattern, std::string_view text) {
    // After each pattern byte, row[j] tells whether the pattern read so far matches the first j
    // bytes of the text. For "a*" on "abc" the row is 0,1,0,0 after "a" and 0,1,1,1 after "*", so
    // the last cell gives a match.
    std::vector<char> row(text.size() + 1, 0), next(text.size() + 1, 0);
    row[0] = 1; // the empty pattern matches the empty text
    for (char p : pattern) {
        next.assign(text.size() + 1, 0);
        if (p == '*') {
            next[0] = row[0];
            // row[j] lets the star match nothing; next[j - 1] lets it take one more byte.
            for (std::size_t j = 1; j <= text.size(); ++j)
                next[j] = row[j] || next[j - 1];
        } else {
            // next[0] stays 0 here, since a literal byte cannot match an empty text.
            for (std::size_t j = 1; j <= text.size(); ++j)
                next[j] = row[j - 1] && text[j - 1] == p;
        }
        row.swap(next);
    }
    return row[text.size()] != 0;
}

// Empty parts are dropped, so "/a//b/" gives "a" and "b". The views point into the caller's text,
// which must outlive them.
std::vector<std::string_view> components(std::string_view path) {
    std::vector<std::string_view> parts;
    while (!path.empty()) {
        auto slash = path.find('/');
        auto part = path.substr(0, slash);
        if (!part.empty())
            parts.push_back(part);
        if (slash == std::string_view::npos)
            break;
        path.remove_prefix(slash + 1);
    }
    return parts;
}

// A path pattern, matched from the front with a memo of (pattern, component).
bool model_path_match(std::string_view pattern, std::string_view path, bool literal_dot) {
    if (!path.starts_with('/') || path.find('\0') != std::string_view::npos)
        return false;
    const auto patterns = components(pattern);
    // A relative pattern matches nothing unless its first component is "**".
    if (!pattern.starts_with('/') && (patterns.empty() || patterns.front() != "**"))
        return false;
    const auto parts = components(path);
    // -1 marks a pair not yet worked out; 0 and 1 are answers. Both sides have one extra slot
    // because either index may stand just past its last component. Without the memo, several "**"
    // would try the same pairs over and over.
    std::vector<signed char> memo((patterns.size() + 1) * (parts.size() + 1), -1);
    // Reads parts[j] unchecked, so each use below tests j against the size first.
    auto hidden = [&](std::size_t j) {
        return literal_dot && parts[j].starts_with('.');
    };
    std::function<bool(std::size_t, std::size_t)> match = [&](std::size_t i, std::size_t j) -> bool {
        signed char& known = memo[i * (parts.size() + 1) + j];
        if (known >= 0)
            return known;
        bool result;
        if (i == patterns.size())
            result = j == parts.size();
        else if (patterns[i] == "**")
            result = match(i + 1, j) || (j < parts.size() && !hidden(j) && match(i, j + 1));
        else
            result = j < parts.size() && !(hidden(j) && !patterns[i].starts_with('.')) &&
                     model_glob(patterns[i], parts[j]) && match(i + 1, j + 1);
        known = result;
        return result;
    };
    return match(0, 0);
}

bool is_normal(std::string_view path) {
    // The root is the one normal path that ends in "/", so it is settled before the rule below
    // rejects it.
    if (path == "/")
        return true;
    if (!path.starts_with('/') || path.ends_with('/') || path.find('\0') != std::string_view::npos)
        return false;
    for (auto part : components(path))
        if (part == "." || part == "..")
            return false;
    // components() swallows empty parts, so a doubled slash has to be looked for in the whole
    // text.
    return path.find("//") == std::string_view::npos;
}

// Works from left to right and does not scan inserted text again. `from` must not be empty: it
// would be found at 0 each time and the loop would never advance.
std::string replaced(std::string_view text, std::string_view from, std::string_view to) {
    std::string out;
    for (;;) {
        auto at = text.find(from);
        if (at == std::string_view::npos)
            return out.append(text);
        out.append(text.substr(0, at)).append(to);
        text.remove_prefix(at + from.size());
    }
}

// A folder with files, a hidden folder, and links that lead out of it, up,
// and round in a circle.
class ScopeFolder {
  public:
    ScopeFolder() {
        std::string name = (fs::temp_directory_path() / "qpdf-fuzz-XXXXXX").string();
        // mkdtemp writes the final name over the X's in place, so m_root can be set only after it.
        if (!::mkdtemp(name.data()))
            throw std::runtime_error("cannot make a temporary folder");
        m_root = name;
        fs::create_directories(m_root / "docs" / "sub");
        fs::create_directories(m_root / "docs" / ".hidden");
        std::ofstream(m_root / "docs" / "a.txt") << "a";
        std::ofstream(m_root / "secret.txt") << "s";
        // Relative targets resolve from docs: "up" leads to the root folder beside secret.txt, and
        // "loop" leads to itself.
        fs::create_symlink("/etc", m_root / "docs" / "out");
        fs::create_symlink("..", m_root / "docs" / "up");
        fs::create_symlink("loop", m_root / "docs" / "loop");
        fs::create_symlink("sub", m_root / "docs" / "inside");
    }
    ~ScopeFolder() {
        std::error_code ignored;
        // remove_all deletes links rather than following them, so /etc is left alone. The
        // error_code form keeps the destructor from throwing.
        fs::remove_all(m_root, ignored);
    }
    std::string root() const { return m_root.string(); }

  private:
    fs::path m_root;
};

// One folder serves the whole run. Its name differs between runs, so seeds and tokens write $BASE,
// which is replaced in both halves of an input before use. Matching is compared with the model in
// both directions, while allowed_path is checked only when it allows something.
TEST(PathScopeFuzz, AllowedPathsAreNormalAndWithin) {
    const ScopeFolder folder;
    const std::string base = folder.root();
    const std::string docs = base + "/docs";
    const std::vector<std::string> tokens = {"$BASE",   "docs",  "sub",  "out", "up",    "loop", "inside",
                                             ".hidden", "a.txt", "/**/", "/*",  "*.txt", ".*"};
    fuzz::run({"path_scope", tokens, 4'000, 512}, [&](const std::string& input) {
        auto [raw_pattern, raw_path] = fuzz::split_pair(input);
        const std::string pattern = replaced(raw_pattern, "$BASE", base);
        const std::string path = replaced(raw_path, "$BASE", base);

        const auto normal = desktop::normalize_path(path, docs);
        // An empty path, or one with a NUL byte, has no normal form; any other must have one.
        if (path.empty() || path.find('\0') != std::string::npos) {
            EXPECT_FALSE(normal);
        } else {
            ASSERT_TRUE(normal);
            EXPECT_TRUE(is_normal(*normal)) << *normal;
            EXPECT_EQ(desktop::normalize_path(*normal, ""), normal) << "normalising twice changes it";
            // The standard library's lexical form, without its trailing "/"
            // (and with one leading "/": it keeps a leading "//" as written).
            std::string joined = path.starts_with('/') ? path : docs + "/" + path;
            // Cuts the leading slashes down to one: "//a" has its first other byte at 2, so one
            // byte goes; "///" has none, so all but the last go.
            joined.erase(0, joined.find_first_not_of('/') == std::string::npos
                                ? joined.size() - 1
                                : joined.find_first_not_of('/') - 1);
            std::string lexical = fs::path(joined).lexically_normal();
            // lexically_normal turns "/a/b/.." into "/a/". The size test keeps "/" itself whole.
            if (lexical.size() > 1 && lexical.ends_with('/'))
                lexical.pop_back();
            EXPECT_EQ(*normal, lexical);
        }

        for (bool literal_dot : {false, true}) {
            // The path as written is matched too, so that doubled slashes and dot components also
            // reach the matcher.
            for (const std::string* subject : {&path, normal ? &*normal : nullptr}) {
                if (!subject)
                    continue;
                EXPECT_EQ(desktop::path_pattern_match(pattern, *subject, literal_dot),
                          model_path_match(pattern, *subject, literal_dot))
                    << "pattern " << fuzz::c_literal(pattern) << " path " << fuzz::c_literal(*subject)
                    << " literal dot " << literal_dot;
            }

            // A fresh set with this single entry, so a path allowed can be owed to no other
            // pattern.
            desktop::ScopeSet scope;
            scope.allow.push_back(Json{{"path", pattern}});
            const auto allowed = scope.allowed_path(path, docs, literal_dot);
            if (allowed) {
                EXPECT_EQ(allowed, normal);
                EXPECT_TRUE(model_path_match(pattern, *allowed, literal_dot)) << *allowed;
                // Where the file system leads, the path stays within the pattern.
                std::error_code error;
                const auto canonical = fs::weakly_canonical(*allowed, error);
                if (!error) {
                    EXPECT_TRUE(model_path_match(pattern, canonical.string(), literal_dot))
                        << *allowed << " leads to " << canonical;
                }
            }
            // The allow entry is still in place, so this also holds deny to winning over allow.
            scope.deny.push_back(Json{{"path", pattern}});
            EXPECT_FALSE(scope.allowed_path(path, docs, literal_dot)) << "a denied path was allowed";
        }
    });
}

std::string ascii_lower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower)
        c = g_ascii_tolower(c);
    return lower;
}

// The host of a URL pattern "<scheme>://<host>[:<port>]", or nothing.
struct HostPattern {
    std::string scheme, host, port;
    // Tells a pattern ending in a bare ":" from one without a port; `port` is empty in both.
    bool has_port = false;
};
std::optional<HostPattern> host_pattern(std::string_view pattern) {
    auto scheme_end = pattern.find(':');
    if (scheme_end == std::string_view::npos || scheme_end == 0 || pattern.substr(scheme_end, 3) != "://")
        return std::nullopt;
    HostPattern parsed{ascii_lower(pattern.substr(0, scheme_end)), "", ""};
    std::string_view authority = pattern.substr(scheme_end + 3);
    std::string_view host = authority;
    // A bracketed address holds colons of its own, so the host ends at "]": "[::1]:443" gives
    // "[::1]" and "443".
    if (authority.starts_with('[')) {
        host = authority.substr(0, authority.find(']') + 1);
    } else {
        host = authority.substr(0, authority.find(':'));
    }
    if (host.size() < authority.size()) {
        parsed.has_port = true;
        parsed.port = std::string(authority.substr(host.size() + 1));
    }
    parsed.host = host;
    return parsed;
}

// Every label of the host against the pattern's label in its place.
bool model_host_match(std::string_view pattern, std::string_view host) {
    // Only a lone "*" spans dots. Otherwise the label counts must agree: "*.example.com" takes
    // "a.example.com", but neither "example.com" nor "a.b.example.com".
    if (pattern == "*")
        return true;
    std::vector<std::string_view> patterns, labels;
    // Splits both texts with the same loop. Empty labels are kept, so "a..b" has three and an
    // empty host has one.
    for (auto [text, out] : {std::pair{pattern, &patterns}, std::pair{host, &labels}}) {
        for (;;) {
            auto dot = text.find('.');
            out->push_back(text.substr(0, dot));
            if (dot == std::string_view::npos)
                break;
            text.remove_prefix(dot + 1);
        }
    }
    if (patterns.size() != labels.size())
        return false;
    for (std::size_t i = 0; i < labels.size(); ++i)
        if (!model_glob(patterns[i], labels[i]))
            return false;
    return true;
}

TEST(UrlScopeFuzz, MatchedUrlsGoWhereThePatternSays) {
    const std::vector<std::string> tokens = {"https://", "http://",  "mailto:", "://", "example.com",
                                             "*.",       ".*",       ":443",    ":80", ":*",
                                             "@",        "user:pw@", "[::1]",   "%2e", "%40"};
    fuzz::run({"url_scope", tokens, 8'000, 512}, [&](const std::string& input) {
        auto [pattern, url] = fuzz::split_pair(input);
        EXPECT_EQ(desktop::wildcard_match(pattern, url), model_glob(pattern, url));
        if (!desktop::url_pattern_match(pattern, url))
            return;

        // Unsigned, because as a signed char a byte above 0x7F would be negative and count as a
        // control byte.
        for (unsigned char c : url)
            ASSERT_FALSE(c <= 0x20 || c == 0x7F || c == '\\') << "matched a URL with a byte it must not hold";
        const auto scheme = ascii_lower(url.substr(0, url.find(':')));
        EXPECT_EQ(scheme, ascii_lower(pattern.substr(0, pattern.find(':'))));

        // How GLib reads the URL (host decoded, as a browser would) must agree
        // with the host and port the pattern asks for.
        const auto wanted = host_pattern(pattern);
        if (!wanted)
            return;
        gchar *host = nullptr, *parsed_scheme = nullptr;
        gint port = -1;
        // The view need not end in a NUL, which g_uri_split requires. The loop above has already
        // ruled out a NUL inside it.
        const std::string text(url);
        if (!g_uri_split(text.c_str(), G_URI_FLAGS_NONE, &parsed_scheme, nullptr, &host, &port, nullptr,
                         nullptr, nullptr, nullptr)) {
            return; // GLib's reading is stricter; nothing to compare
        }
        const std::string glib_host = host ? ascii_lower(host) : std::string();
        g_free(host);
        g_free(parsed_scheme);
        ASSERT_TRUE(!glib_host.empty() || wanted->host == "*") << "matched a URL without a host";
        std::string wanted_host = ascii_lower(wanted->host);
        // GLib gives an IPv6 host without its brackets, so "[::1]" is compared as "::1".
        if (wanted_host.starts_with('[') && wanted_host.ends_with(']'))
            wanted_host = wanted_host.substr(1, wanted_host.size() - 2);
        // GLib has decoded the host, so a pattern host that holds an escape cannot be compared
        // with it byte for byte.
        if (wanted_host.find('%') == std::string::npos) {
            EXPECT_TRUE(model_host_match(wanted_host, glib_host)) << "GLib reads the host as " << glib_host;
        }
        const bool default_port =
            port == -1 || (scheme == "http" && port == 80) || (scheme == "https" && port == 443);
        if (!wanted->has_port) {
            EXPECT_TRUE(default_port) << "GLib reads the port as " << port;
        } else if (wanted->port != "*") {
            // A URL without a port gives "-1" here, so a pattern naming 443 may match only URLs
            // that write it out.
            EXPECT_EQ(wanted->port, std::to_string(port));
        }
    });
}

} // namespace
