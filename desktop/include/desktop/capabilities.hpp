#pragma once

#include "desktop/json.hpp"
#include "desktop/result.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Which facility commands a window may call, and within which scope.
//
// Each facility declares a permission manifest: for every command it offers an
// "allow-<command>" and a "deny-<command>" permission ("_" written as "-"),
// plus permission sets and a default set. A program writes a capability
// definition that names permissions of these manifests for its windows; the
// resolver turns it into a resolved grant, which the bridge consults on every
// "plugin:<facility>|<command>" call through check_call. The program's own
// commands are never checked against it.
namespace desktop {

// A scope value: here always a map with one member, "path" (a path pattern)
// or "url" (a URL pattern).
using ScopeValue = Json;

struct Permission {
    std::string identifier;
    std::vector<std::string> commands_allow;
    std::vector<std::string> commands_deny;
    std::optional<std::vector<ScopeValue>> scope_allow;
    std::optional<std::vector<ScopeValue>> scope_deny;
};

// A named list of permissions (or further sets). An identifier with a ":"
// names one of another manifest ("core:window:default"); without, one of the
// same manifest.
struct PermissionSet {
    std::string identifier;
    std::string description;
    std::vector<std::string> permissions;
};

struct PermissionManifest {
    std::optional<PermissionSet> default_set;
    std::map<std::string, Permission> permissions;
    std::map<std::string, PermissionSet> sets;
};

// Manifests by permission prefix: "core", "core:window", "fs", "http", …
// The facility of "core:<name>" is <name>; of any other prefix, the prefix.
using Manifests = std::map<std::string, PermissionManifest>;

// The manifests of the shell's facilities (app, event, image, menu, path,
// resources, tray, webview, window under "core:", and deep-link, dialog, fs,
// http, log, opener, shell, store), built once.
const Manifests& facility_manifests();

// One permission named by a capability, with scope values of its own for the
// commands it allows.
struct CapabilityPermission {
    std::string identifier; // "<prefix>:<permission or set>"
    std::vector<ScopeValue> allow;
    std::vector<ScopeValue> deny;
};

struct Capability {
    std::string identifier;
    std::vector<std::string> windows; // glob patterns for window labels
    // Granted to the program's own embedded pages. A capability without the
    // local context grants nothing here: no remote origin is ever granted.
    bool local = true;
    std::vector<CapabilityPermission> permissions;
};

// Reads a capability definition:
//   {"identifier": "...", "local": true, "windows": ["main"],
//    "permissions": ["core:default", {"identifier": "fs:allow-read-file",
//                                     "allow": [{"path": "**"}]}, ...]}
Result<Capability> parse_capability(const Json& definition);

struct GrantEntry {
    std::vector<std::string> windows;
    std::optional<std::uint64_t> scope_id;
    bool local = true;
    bool operator==(const GrantEntry&) const = default;
};

struct ScopeSet {
    std::vector<ScopeValue> allow;
    std::vector<ScopeValue> deny;

    // True when the URL matches one "url" allow pattern and no "url" deny
    // pattern. A URL with a NUL byte, white space, a control character or a
    // backslash is never allowed.
    bool allows_url(std::string_view url) const;

    // The path made absolute (a relative one against base_dir, which must be
    // absolute) and normalised lexically, when it lies within the "path"
    // patterns; else nothing. The path is judged twice, as named and with its
    // existing symbolic links resolved, and both must be allowed, so a link
    // inside an allowed folder cannot lead outside it. The facility works on
    // the path returned, never on the one it was given. A NUL byte refuses.
    std::optional<std::string> allowed_path(std::string_view path, std::string_view base_dir,
                                            bool require_literal_leading_dot) const;
};

struct ResolvedGrant {
    // "plugin:<facility>|<command>" → entries, ordered by key.
    std::map<std::string, std::vector<GrantEntry>> allowed;
    std::map<std::string, std::vector<GrantEntry>> denied;
    std::map<std::uint64_t, ScopeSet> command_scopes;
    std::map<std::string, ScopeSet> global_scopes; // by facility name
};

// Resolves a capability against the manifests. Scope ids are given from 1 in
// the order of the capability's permissions, one per permission that carries
// scope values of its own and allows commands; the scope values of a
// permission that allows no command go to its facility's global scope.
Result<ResolvedGrant> resolve_capability(const Capability& capability, const Manifests& manifests);

// The check of a facility call: the scopes that apply to it (those of every
// matching entry and the facility's global scope), or the refusal
// "Command <key> not allowed by ACL" when the key is denied for the window,
// not allowed, or allowed by no entry whose window pattern matches the
// calling window's label and whose context is the caller's (local).
Result<ScopeSet> check_call(const ResolvedGrant& grant, std::string_view key, std::string_view window_label,
                            bool origin_is_local);

// The matchers behind the scopes, for the facilities and the tests.

// A label or name against a pattern where "*" matches any run of characters.
bool wildcard_match(std::string_view pattern, std::string_view text);

// "/"-rooted path against a path pattern: "*" matches a run of characters
// within one component, "**" as a whole component matches any number of
// components, any other character stands for itself (case counts). A pattern
// not starting with "/" matches only when it starts with "**". With
// require_literal_leading_dot, a component beginning with "." is matched only
// by a pattern component beginning with ".".
bool path_pattern_match(std::string_view pattern, std::string_view absolute_path,
                        bool require_literal_leading_dot);

// A URL against a URL pattern: "<scheme>://<host>[:<port>]" or
// "<scheme>:<rest>". The host pattern "*" matches any host, else "*" matches
// within one dot-separated label (a host written with percent-escapes, whose
// labels are known only once it is decoded, is matched by "*" alone); the
// port pattern "*" matches any port or none, and a pattern without a port
// matches only URLs without one (a scheme's default port counts as none); any
// path, query and fragment pass. "<rest>" is matched against everything after
// "<scheme>:", "*" matching any run. Scheme and host compare without ASCII case.
bool url_pattern_match(std::string_view pattern, std::string_view url);

// The absolute, lexically normal form of a path: empty and "." components
// dropped, ".." removing the component before it (never above "/"), no
// trailing "/". A relative path is taken against base_dir. Nothing for an
// empty path, a NUL byte, or a relative path without an absolute base.
std::optional<std::string> normalize_path(std::string_view path, std::string_view base_dir);

// The normal absolute path with every symbolic link among its existing
// components replaced by its target (components that do not exist are kept
// as they are). Nothing when a component cannot be examined or links loop.
std::optional<std::string> resolve_links(std::string_view normal_path);

} // namespace desktop
