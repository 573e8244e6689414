// The scopes of a grant: window, path and URL patterns and the matching of
// labels, paths and URLs against them; paths normalised and their links resolved.

#include "desktop/capabilities.hpp"
#include "desktop/text.hpp"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <system_error>
#include <utility>

namespace desktop {

namespace {

// "*" matches any run of bytes; everything else stands for itself.
bool star_match(std::string_view pattern, std::string_view text) {
    // Greedy match with one point of return: star is the last "*" seen and mark the text position
    // up to which it has swallowed. With "a*c" on "abcc" the star first takes "b" and the next "c"
    // matches but leaves one byte over, so the star is widened to "bc" and the last "c" fits.
    std::size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            mark = t;
        } else if (p < pattern.size() && pattern[p] == text[t]) {
            ++p;
            ++t;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            t = ++mark;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

// Keeps empty parts, so "a..b" gives three and an empty text gives one. The parts are views into
// the text, which must outlive them.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        auto end = text.find(separator, start);
        parts.push_back(
            text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos)
            return parts;
        start = end + 1;
    }
}

std::vector<std::string_view> path_components(std::string_view path) {
    std::vector<std::string_view> components;
    for (auto part : split(path, '/'))
        if (!part.empty())
            components.push_back(part);
    return components;
}

// Scheme and host are held in lower case. In a parsed URL the port is unset when it is absent,
// empty or the default of http or https; a pattern's port is kept as written.
struct UrlParts {
    std::string scheme;
    bool has_authority = false;
    std::string host;
    std::optional<std::string> port;
    std::string rest; // everything after "<scheme>:"
};

// Writes rest only on success. The first byte must be a letter, so a pattern such as "*://host"
// has no scheme and matches no URL.
std::optional<std::string> split_scheme(std::string_view text, std::string_view& rest) {
    auto colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0)
        return std::nullopt;
    auto is_alpha = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    };
    if (!is_alpha(text[0]))
        return std::nullopt;
    for (char c : text.substr(0, colon))
        if (!is_alpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.')
            return std::nullopt;
    rest = text.substr(colon + 1);
    return ascii_lower(text.substr(0, colon));
}

// "host[:port]" of an authority without user information; IPv6 in brackets.
bool split_host_port(std::string_view authority, UrlParts& parts) {
    std::string_view host = authority;
    if (authority.starts_with('[')) {
        auto close = authority.find(']');
        if (close == std::string_view::npos)
            return false;
        // The brackets stay part of the host, which keeps the address's own colons from being read
        // as a port: "[::1]:8080" gives "[::1]" and "8080".
        host = authority.substr(0, close + 1);
    } else {
        host = authority.substr(0, authority.find(':'));
    }
    std::string_view after = authority.substr(host.size());
    if (!after.empty()) {
        if (after[0] != ':')
            return false;
        parts.port = std::string(after.substr(1));
    }
    if (host.empty())
        return false;
    parts.host = ascii_lower(host);
    return true;
}

std::optional<UrlParts> parse_url_parts(std::string_view url) {
    // Checked before any splitting: browsers strip some of these bytes and may read a backslash as
    // a slash, so the host they reach could differ from the one compared here. The unsigned type
    // lets bytes from 0x80 up pass instead of counting as negative.
    for (unsigned char c : url)
        if (c <= 0x20 || c == 0x7F || c == '\\')
            return std::nullopt;
    UrlParts parts;
    std::string_view rest;
    auto scheme = split_scheme(url, rest);
    if (!scheme)
        return std::nullopt;
    parts.scheme = std::move(*scheme);
    parts.rest = std::string(rest);
    if (!rest.starts_with("//"))
        return parts;
    parts.has_authority = true;
    std::string_view authority = rest.substr(2, rest.find_first_of("/?#", 2) - 2);
    // User information cannot hold an "@" of its own: two make the host
    // ambiguous, so such a URL is no URL here.
    if (std::ranges::count(authority, '@') > 1)
        return std::nullopt;
    if (auto at = authority.rfind('@'); at != std::string_view::npos)
        authority.remove_prefix(at + 1);
    if (!split_host_port(authority, parts))
        return std::nullopt;
    if (parts.port) {
        if (parts.port->empty()) {
            parts.port.reset();
        } else {
            // The whole port must be digits in range: from_chars takes no sign for an unsigned
            // number, and the end check refuses "80a".
            unsigned number = 0;
            auto [end, error] =
                std::from_chars(parts.port->data(), parts.port->data() + parts.port->size(), number);
            if (error != std::errc() || end != parts.port->data() + parts.port->size() || number > 65535)
                return std::nullopt;
            bool is_default =
                (parts.scheme == "http" && number == 80) || (parts.scheme == "https" && number == 443);
            if (is_default)
                parts.port.reset();
            else
                parts.port = std::to_string(number);
        }
    }
    return parts;
}

// A pattern that fails to parse matches no URL. One without "//", such as "mailto:*", keeps its
// text after the colon for star matching.
std::optional<UrlParts> parse_url_pattern(std::string_view pattern) {
    UrlParts parts;
    std::string_view rest;
    auto scheme = split_scheme(pattern, rest);
    if (!scheme)
        return std::nullopt;
    parts.scheme = std::move(*scheme);
    parts.rest = std::string(rest);
    if (!rest.starts_with("//"))
        return parts;
    parts.has_authority = true;
    std::string_view authority = rest.substr(2);
    // Patterns name a host and a port, never a path or user information.
    if (authority.find_first_of("/?#@") != std::string_view::npos || !split_host_port(authority, parts))
        return std::nullopt;
    return parts;
}

bool host_match(std::string_view pattern, std::string_view host) {
    if (pattern == "*")
        return true;
    // A browser decodes a percent-escaped host before it looks up its labels
    // ("a%2eb.example.com" is a.b.example.com): such a host has other labels
    // than the ones seen here, so only "*" matches it.
    if (host.find('%') != std::string_view::npos)
        return false;
    // Compared label by label, so a star does not cross a dot: "*.example.com" matches
    // "a.example.com" but neither "example.com" nor "a.b.example.com".
    auto pattern_labels = split(pattern, '.');
    auto host_labels = split(host, '.');
    if (pattern_labels.size() != host_labels.size())
        return false;
    for (std::size_t i = 0; i < host_labels.size(); ++i)
        if (!star_match(pattern_labels[i], host_labels[i]))
            return false;
    return true;
}

bool any_url_match(const std::vector<ScopeValue>& values, std::string_view url) {
    // Values that are no object or have no text under "url" are passed over. The tests must stay
    // in this order, since indexing a const value by a missing key is undefined.
    return std::ranges::any_of(values, [&](const ScopeValue& value) {
        return value.is_object() && value.contains("url") && value["url"].is_string() &&
               url_pattern_match(value["url"].get_ref<const std::string&>(), url);
    });
}

bool any_path_match(const std::vector<ScopeValue>& values, std::string_view path, bool literal_dot) {
    return std::ranges::any_of(values, [&](const ScopeValue& value) {
        return value.is_object() && value.contains("path") && value["path"].is_string() &&
               path_pattern_match(value["path"].get_ref<const std::string&>(), path, literal_dot);
    });
}

} // namespace

// A deny match outweighs an allow match, and an empty allow list permits nothing.
bool ScopeSet::allows_url(std::string_view url) const {
    return any_url_match(allow, url) && !any_url_match(deny, url);
}

std::optional<std::string> ScopeSet::allowed_path(std::string_view path, std::string_view base_dir,
                                                  bool require_literal_leading_dot) const {
    auto within = [&](std::string_view candidate) {
        return any_path_match(allow, candidate, require_literal_leading_dot) &&
               !any_path_match(deny, candidate, require_literal_leading_dot);
    };
    auto normal = normalize_path(path, base_dir);
    if (!normal || !within(*normal))
        return std::nullopt;
    // The path must pass again with its links followed: a link inside an allowed folder that leads
    // to a denied or unlisted place is refused. The caller still gets the path with its links in
    // place.
    auto resolved = resolve_links(*normal);
    if (!resolved || !within(*resolved))
        return std::nullopt;
    return normal;
}

bool wildcard_match(std::string_view pattern, std::string_view text) {
    return star_match(pattern, text);
}

bool path_pattern_match(std::string_view pattern, std::string_view absolute_path,
                        bool require_literal_leading_dot) {
    if (!absolute_path.starts_with('/') || absolute_path.find('\0') != std::string_view::npos)
        return false;
    auto patterns = path_components(pattern);
    if (!pattern.starts_with('/') && (patterns.empty() || patterns.front() != "**"))
        return false;
    auto components = path_components(absolute_path);
    // With the flag set, a component that starts with a dot is matched only by a pattern component
    // that starts with one too; "*" and "**" do not take it.
    auto hidden = [&](std::string_view component) {
        return require_literal_leading_dot && component.starts_with('.');
    };
    auto component_match = [&](std::string_view p, std::string_view c) {
        if (hidden(c) && !p.starts_with('.'))
            return false;
        return star_match(p, c);
    };
    // matches[j]: the patterns from i on match the components from j on,
    // computed from the last pattern back to the first.
    const std::size_t n = components.size();
    std::vector<char> matches(n + 1, 0), next(n + 1, 0);
    next[n] = 1;
    for (std::size_t i = patterns.size(); i-- > 0;) {
        matches[n] = patterns[i] == "**" ? next[n] : 0;
        for (std::size_t j = n; j-- > 0;) {
            if (patterns[i] == "**")
                matches[j] = next[j] || (!hidden(components[j]) && matches[j + 1]);
            else
                matches[j] = component_match(patterns[i], components[j]) && next[j + 1];
        }
        std::swap(matches, next);
    }
    return next[0] != 0;
}

bool url_pattern_match(std::string_view pattern, std::string_view url) {
    auto wanted = parse_url_pattern(pattern);
    auto given = parse_url_parts(url);
    if (!wanted || !given || wanted->scheme != given->scheme)
        return false;
    if (!wanted->has_authority)
        return star_match(wanted->rest, given->rest);
    if (!given->has_authority || !host_match(wanted->host, given->host))
        return false;
    // A pattern without a port accepts only URLs whose port was absent or dropped; "*" accepts a
    // URL with or without one.
    if (!wanted->port)
        return !given->port;
    return *wanted->port == "*" || wanted->port == given->port;
}

// Works on the text alone, without looking at the file system: "../x" on "/a/b" gives "/a/x". A
// relative path needs an absolute base, else there is no result.
std::optional<std::string> normalize_path(std::string_view path, std::string_view base_dir) {
    if (path.empty() || path.find('\0') != std::string_view::npos)
        return std::nullopt;
    std::string joined;
    if (!path.starts_with('/')) {
        if (!base_dir.starts_with('/') || base_dir.find('\0') != std::string_view::npos)
            return std::nullopt;
        joined = std::string(base_dir) + "/";
    }
    joined += path;
    std::vector<std::string_view> kept;
    for (auto component : split(joined, '/')) {
        if (component.empty() || component == ".")
            continue;
        if (component == "..") {
            // At the root there is nothing to take back, so "/../x" gives "/x".
            if (!kept.empty())
                kept.pop_back();
            continue;
        }
        kept.push_back(component);
    }
    std::string normal;
    for (auto component : kept) {
        normal += '/';
        normal += component;
    }
    return normal.empty() ? std::string("/") : normal;
}

std::optional<std::string> resolve_links(std::string_view normal_path) {
    namespace fs = std::filesystem;
    constexpr int k_max_links = 40;
    // The components still to walk, the next one last.
    std::vector<std::string> pending;
    // Pushed in reverse so that the first component is popped first; a link's target thereby comes
    // before what followed the link.
    auto push_components = [&](std::string_view path) {
        auto parts = path_components(path);
        for (auto it = parts.rbegin(); it != parts.rend(); ++it)
            pending.emplace_back(*it);
    };
    push_components(normal_path);
    std::string current; // resolved so far, "" standing for "/"
    int links = 0;
    bool missing = false;
    while (!pending.empty()) {
        std::string component;
        component.swap(pending.back()); // a move here trips g++ 12's uninitialised-use warning at -O3
        pending.pop_back();
        if (component == ".")
            continue;
        if (component == "..") {
            // What is resolved holds no links, so ".." is lexical here.
            current.erase(current.rfind('/') == std::string::npos ? 0 : current.rfind('/'));
            continue;
        }
        std::string next = current + "/" + component;
        if (missing) {
            current = std::move(next);
            continue;
        }
        std::error_code error;
        auto status = fs::symlink_status(next, error);
        // Tested before error, which may be set for a missing name as well. A path that does not
        // exist yet, such as that of a file about to be created, still resolves.
        if (status.type() == fs::file_type::not_found) {
            // Nothing below a missing component exists, so nothing is a link.
            missing = true;
            current = std::move(next);
            continue;
        }
        if (error)
            return std::nullopt;
        if (status.type() != fs::file_type::symlink) {
            current = std::move(next);
            continue;
        }
        // Bounds chains that lead back to themselves: forty links are followed, and one more fails
        // the whole path.
        if (++links > k_max_links)
            return std::nullopt;
        auto target = fs::read_symlink(next, error);
        if (error || target.empty())
            return std::nullopt;
        std::string target_text = target.string();
        // A relative target goes on from the link's own folder, as current does not yet include
        // the link's name. With "/a/l/f" and l pointing to "../b", current goes from "/a" to "",
        // then to "/b" and "/b/f".
        if (target_text.starts_with('/'))
            current.clear();
        push_components(target_text);
    }
    return current.empty() ? std::string("/") : current;
}

} // namespace desktop
