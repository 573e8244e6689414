#include "desktop/capabilities.hpp"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <initializer_list>
#include <system_error>
#include <utility>

namespace desktop {

namespace {

// ---------------------------------------------------------------------------
// The facilities' manifests

using Names = std::vector<std::string>;

std::string dashed(std::string_view command) {
    std::string name(command);
    std::ranges::replace(name, '_', '-');
    return name;
}

Permission make_permission(std::string identifier, Names allow, Names deny = {}) {
    return Permission{std::move(identifier), std::move(allow), std::move(deny), std::nullopt, std::nullopt};
}

Permission make_scope_permission(std::string identifier, Names paths) {
    std::vector<ScopeValue> allow;
    for (auto& path : paths)
        allow.push_back(Json{{"path", std::move(path)}});
    Permission permission = make_permission(std::move(identifier), {});
    permission.scope_allow = std::move(allow);
    return permission;
}

void add(PermissionManifest& manifest, Permission permission) {
    auto identifier = permission.identifier;
    manifest.permissions.emplace(std::move(identifier), std::move(permission));
}

void add_set(PermissionManifest& manifest, std::string identifier, Names members) {
    manifest.sets.emplace(identifier, PermissionSet{identifier, "", std::move(members)});
}

// allow-<command> and deny-<command> for every command; the default set.
PermissionManifest facility(const Names& commands, Names default_set) {
    PermissionManifest manifest;
    for (const auto& command : commands) {
        add(manifest, make_permission("allow-" + dashed(command), {command}));
        add(manifest, make_permission("deny-" + dashed(command), {}, {command}));
    }
    manifest.default_set = PermissionSet{"default", "", std::move(default_set)};
    return manifest;
}

Names allow_all(const Names& commands) {
    Names names;
    for (const auto& command : commands)
        names.push_back("allow-" + dashed(command));
    return names;
}

Names concat(std::initializer_list<Names> lists) {
    Names all;
    for (const auto& list : lists)
        all.insert(all.end(), list.begin(), list.end());
    return all;
}

PermissionManifest file_system_manifest() {
    const Names read_all = {"read_dir",
                            "read_file",
                            "read",
                            "open",
                            "read_text_file",
                            "read_text_file_lines",
                            "read_text_file_lines_next",
                            "seek",
                            "stat",
                            "lstat",
                            "fstat",
                            "exists",
                            "watch",
                            "unwatch"};
    const Names write_all = {"mkdir",    "create",    "copy_file", "remove",     "rename",
                             "truncate", "ftruncate", "write",     "write_file", "write_text_file"};
    const Names commands = concat({read_all, write_all, {"size"}});
    PermissionManifest manifest =
        facility(commands, {"create-app-specific-dirs", "read-app-specific-dirs-recursive", "deny-default"});
    manifest.permissions.at("allow-read-text-file-lines")
        .commands_allow.push_back("read_text_file_lines_next");
    manifest.permissions.at("allow-write-file").commands_allow = {"write_file", "open", "write"};
    add(manifest, make_permission("deny-webview-data-linux", {}));
    add(manifest, make_permission("deny-webview-data-windows", {}));

    // Scopes over the base folders; the folder variables are expanded by
    // whoever grants them (none of them is granted by a pattern here).
    const Names app_folders = {"$APPCONFIG", "$APPDATA", "$APPLOCALDATA", "$APPCACHE", "$APPLOG"};
    const Names variables = {"$APPCACHE", "$APPCONFIG", "$APPDATA", "$APPLOCALDATA", "$APPLOG",   "$AUDIO",
                             "$CACHE",    "$CONFIG",    "$DATA",    "$DESKTOP",      "$DOCUMENT", "$DOWNLOAD",
                             "$EXE",      "$FONT",      "$HOME",    "$LOCALDATA",    "$LOG",      "$PICTURE",
                             "$PUBLIC",   "$RESOURCE",  "$RUNTIME", "$TEMP",         "$TEMPLATE", "$VIDEO"};
    auto scopes_of = [](const Names& folders, std::string_view suffix) {
        Names paths;
        for (const auto& folder : folders) {
            paths.push_back(folder);
            if (!suffix.empty())
                paths.push_back(folder + std::string(suffix));
        }
        return paths;
    };
    std::vector<std::pair<std::string, Names>> bases;
    for (const auto& variable : variables) {
        std::string base = variable.substr(1);
        for (auto& c : base)
            c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        bases.emplace_back(base, Names{variable});
    }
    bases.emplace_back("app", app_folders);
    for (const auto& [base, folders] : bases) {
        add(manifest, make_scope_permission("scope-" + base + "-index", scopes_of(folders, "")));
        add(manifest, make_scope_permission("scope-" + base, scopes_of(folders, "/*")));
        add(manifest, make_scope_permission("scope-" + base + "-recursive", scopes_of(folders, "/**")));
        add_set(manifest, "allow-" + base + "-meta", {"read-meta", "scope-" + base + "-index"});
        add_set(manifest, "allow-" + base + "-meta-recursive", {"read-meta", "scope-" + base + "-recursive"});
        add_set(manifest, "allow-" + base + "-read", {"read-all", "scope-" + base});
        add_set(manifest, "allow-" + base + "-read-recursive", {"read-all", "scope-" + base + "-recursive"});
        add_set(manifest, "allow-" + base + "-write", {"write-all", "scope-" + base});
        add_set(manifest, "allow-" + base + "-write-recursive",
                {"write-all", "scope-" + base + "-recursive"});
    }
    add(manifest, make_scope_permission("scope", {}));
    add_set(manifest, "deny-default", {"deny-webview-data-linux", "deny-webview-data-windows"});

    Names write_files = write_all;
    std::erase(write_files, "mkdir");
    add(manifest, make_permission("read-all", read_all));
    add(manifest, make_permission("write-all", write_all));
    add(manifest, make_permission("read-dirs", {"read_dir", "stat", "lstat", "fstat", "exists"}));
    add(manifest, make_permission("read-files",
                                  {"read_file", "read", "open", "read_text_file", "read_text_file_lines",
                                   "read_text_file_lines_next", "seek", "stat", "lstat", "fstat", "exists"}));
    add(manifest, make_permission("read-meta", {"read_dir", "stat", "lstat", "fstat", "exists", "size"}));
    add(manifest, make_permission("write-files", write_files));

    // The application folders: created, and read below them.
    Permission create = make_scope_permission("create-app-specific-dirs", scopes_of(app_folders, ""));
    create.commands_allow = {"mkdir"};
    add(manifest, std::move(create));
    Permission read =
        make_scope_permission("read-app-specific-dirs-recursive", scopes_of(app_folders, "/**"));
    read.commands_allow = {
        "read_dir", "read_file", "read_text_file", "read_text_file_lines", "read_text_file_lines_next",
        "exists"};
    add(manifest, std::move(read));
    return manifest;
}

Manifests build_manifests() {
    const Names app = {"app_hide",
                       "app_show",
                       "bundle_type",
                       "default_window_icon",
                       "fetch_data_store_identifiers",
                       "identifier",
                       "name",
                       "register_listener",
                       "remove_data_store",
                       "remove_listener",
                       "set_app_theme",
                       "set_dock_visibility",
                       "shell_version",
                       "version"};
    const Names event = {"emit", "emit_to", "listen", "unlisten"};
    const Names image = {"from_bytes", "from_path", "new", "rgba", "size"};
    const Names menu = {"append",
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
                        "text"};
    const Names path = {"basename", "dirname",   "extname", "is_absolute",
                        "join",     "normalize", "resolve", "resolve_directory"};
    const Names tray = {"get_by_id",
                        "new",
                        "remove_by_id",
                        "set_icon",
                        "set_icon_as_template",
                        "set_menu",
                        "set_show_menu_on_left_click",
                        "set_temp_dir_path",
                        "set_title",
                        "set_tooltip",
                        "set_visible"};
    const Names webview_defaults = {"get_all_webviews", "webview_position", "webview_size",
                                    "internal_toggle_devtools"};
    const Names webview =
        concat({webview_defaults,
                {"clear_all_browsing_data", "create_webview", "create_webview_window", "print", "reparent",
                 "set_webview_auto_resize", "set_webview_background_color", "set_webview_focus",
                 "set_webview_position", "set_webview_size", "set_webview_zoom", "webview_close",
                 "webview_hide", "webview_show"}});
    // The window's queries (and the one maximise toggle) make its default set;
    // every other command changes a window.
    const Names window_queries = {"available_monitors",
                                  "current_monitor",
                                  "cursor_position",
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
                                  "title"};
    const Names window = concat({window_queries,
                                 {"center",
                                  "close",
                                  "create",
                                  "destroy",
                                  "hide",
                                  "maximize",
                                  "minimize",
                                  "request_user_attention",
                                  "set_always_on_bottom",
                                  "set_always_on_top",
                                  "set_background_color",
                                  "set_badge_count",
                                  "set_badge_label",
                                  "set_closable",
                                  "set_content_protected",
                                  "set_cursor_grab",
                                  "set_cursor_icon",
                                  "set_cursor_position",
                                  "set_cursor_visible",
                                  "set_decorations",
                                  "set_effects",
                                  "set_enabled",
                                  "set_focus",
                                  "set_focusable",
                                  "set_fullscreen",
                                  "set_icon",
                                  "set_ignore_cursor_events",
                                  "set_max_size",
                                  "set_maximizable",
                                  "set_min_size",
                                  "set_minimizable",
                                  "set_overlay_icon",
                                  "set_position",
                                  "set_progress_bar",
                                  "set_resizable",
                                  "set_shadow",
                                  "set_simple_fullscreen",
                                  "set_size",
                                  "set_size_constraints",
                                  "set_skip_taskbar",
                                  "set_theme",
                                  "set_title",
                                  "set_title_bar_style",
                                  "set_visible_on_all_workspaces",
                                  "show",
                                  "start_dragging",
                                  "start_resize_dragging",
                                  "toggle_maximize",
                                  "unmaximize",
                                  "unminimize"}});
    const Names dialog = {"ask", "confirm", "message", "open", "save"};
    const Names http = {"fetch", "fetch_cancel", "fetch_cancel_body", "fetch_read_body", "fetch_send"};
    const Names store = {"clear",  "delete", "entries", "get",   "get_store", "has", "keys",
                         "length", "load",   "reload",  "reset", "save",      "set", "values"};

    Manifests manifests;
    PermissionManifest core;
    core.default_set = PermissionSet{"default",
                                     "",
                                     {"core:path:default", "core:event:default", "core:window:default",
                                      "core:webview:default", "core:app:default", "core:image:default",
                                      "core:resources:default", "core:menu:default", "core:tray:default"}};
    manifests.emplace("core", std::move(core));
    manifests.emplace(
        "core:app", facility(app, {"allow-version", "allow-name", "allow-shell-version", "allow-identifier",
                                   "allow-bundle-type", "allow-register-listener", "allow-remove-listener"}));
    manifests.emplace("core:event",
                      facility(event, {"allow-listen", "allow-unlisten", "allow-emit", "allow-emit-to"}));
    manifests.emplace("core:image", facility(image, allow_all(image)));
    manifests.emplace("core:menu", facility(menu, allow_all(menu)));
    manifests.emplace("core:path", facility(path, allow_all(path)));
    manifests.emplace("core:resources", facility({"close"}, {"allow-close"}));
    manifests.emplace("core:tray", facility(tray, allow_all(tray)));
    manifests.emplace("core:webview", facility(webview, allow_all(webview_defaults)));
    manifests.emplace("core:window", facility(window, allow_all(window_queries)));
    manifests.emplace("deep-link", facility({"get_current", "is_registered", "register", "unregister"},
                                            {"allow-get-current"}));
    manifests.emplace("dialog", facility(dialog, {"allow-ask", "allow-confirm", "allow-message", "allow-save",
                                                  "allow-open"}));
    manifests.emplace("fs", file_system_manifest());
    manifests.emplace("http", facility(http, allow_all(http)));
    manifests.emplace("log", facility({"log"}, {"allow-log"}));

    PermissionManifest opener =
        facility({"open_path", "open_url", "reveal_item_in_dir"},
                 {"allow-open-url", "allow-reveal-item-in-dir", "allow-default-urls"});
    Permission default_urls = make_permission("allow-default-urls", {});
    default_urls.scope_allow = std::vector<ScopeValue>{Json{{"url", "mailto:*"}}, Json{{"url", "tel:*"}},
                                                       Json{{"url", "http://*"}}, Json{{"url", "https://*"}}};
    add(opener, std::move(default_urls));
    manifests.emplace("opener", std::move(opener));
    manifests.emplace("shell", facility({"execute", "kill", "open", "spawn", "stdin_write"}, {"allow-open"}));
    manifests.emplace("store", facility(store, allow_all(store)));
    return manifests;
}

// ---------------------------------------------------------------------------
// Resolution

struct Reference {
    std::string prefix;
    std::string name;
};

std::optional<Reference> split_reference(std::string_view identifier) {
    auto colon = identifier.rfind(':');
    if (colon == std::string_view::npos || colon == 0 || colon + 1 == identifier.size())
        return std::nullopt;
    return Reference{std::string(identifier.substr(0, colon)), std::string(identifier.substr(colon + 1))};
}

std::string facility_of(std::string_view prefix) {
    if (prefix.starts_with("core:"))
        prefix.remove_prefix(5);
    return std::string(prefix);
}

struct Expanded {
    std::string prefix;
    const Permission* permission;
};

// The permissions a permission, a set or a default set stands for, in order.
Result<void> expand(const Manifests& manifests, const Reference& reference, int depth,
                    std::vector<Expanded>& out) {
    auto missing = [&] {
        return fail("Permission {}:{} not found", reference.prefix, reference.name);
    };
    if (depth > 16)
        return fail("Permission {}:{} nests too deeply", reference.prefix, reference.name);
    auto manifest = manifests.find(reference.prefix);
    if (manifest == manifests.end())
        return missing();
    const PermissionSet* set = nullptr;
    if (reference.name == "default") {
        if (!manifest->second.default_set)
            return missing();
        set = &*manifest->second.default_set;
    } else if (auto found = manifest->second.permissions.find(reference.name);
               found != manifest->second.permissions.end()) {
        out.push_back({reference.prefix, &found->second});
        return {};
    } else if (auto named = manifest->second.sets.find(reference.name);
               named != manifest->second.sets.end()) {
        set = &named->second;
    } else {
        return missing();
    }
    for (const auto& member : set->permissions) {
        Reference next{reference.prefix, member};
        if (member.find(':') != std::string::npos) {
            auto qualified = split_reference(member);
            if (!qualified)
                return fail("Permission {} not found", member);
            next = std::move(*qualified);
        }
        TRY(expand(manifests, next, depth + 1, out));
    }
    return {};
}

Result<std::vector<ScopeValue>> read_scope_values(const Json& object, const char* member) {
    std::vector<ScopeValue> values;
    if (!object.contains(member))
        return values;
    const Json& list = object.at(member);
    if (!list.is_array())
        return fail("capability: \"{}\" is not a list", member);
    for (const auto& value : list)
        values.push_back(value);
    return values;
}

template <class T>
void append(std::vector<T>& to, const std::vector<T>& from) {
    to.insert(to.end(), from.begin(), from.end());
}

// ---------------------------------------------------------------------------
// Matching

// "*" matches any run of bytes; everything else stands for itself.
bool star_match(std::string_view pattern, std::string_view text) {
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

std::string ascii_lower(std::string_view text) {
    std::string lower(text);
    for (auto& c : lower)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

struct UrlParts {
    std::string scheme;
    bool has_authority = false;
    std::string host;
    std::optional<std::string> port;
    std::string rest; // everything after "<scheme>:"
};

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

const Manifests& facility_manifests() {
    static const Manifests manifests = build_manifests();
    return manifests;
}

Result<Capability> parse_capability(const Json& definition) {
    if (!definition.is_object())
        return fail("capability: not an object");
    for (const auto& [member, value] : definition.items()) {
        if (member != "identifier" && member != "description" && member != "local" && member != "windows" &&
            member != "permissions")
            return fail("capability: unknown member \"{}\"", member);
    }
    Capability capability;
    if (!definition.contains("identifier") || !definition["identifier"].is_string())
        return fail("capability: \"identifier\" is missing");
    capability.identifier = definition["identifier"].get<std::string>();
    if (definition.contains("local")) {
        if (!definition["local"].is_boolean())
            return fail("capability {}: \"local\" is not a boolean", capability.identifier);
        capability.local = definition["local"].get<bool>();
    }
    if (!definition.contains("windows") || !definition["windows"].is_array())
        return fail("capability {}: \"windows\" is missing", capability.identifier);
    for (const auto& window : definition["windows"]) {
        if (!window.is_string())
            return fail("capability {}: a window pattern is not text", capability.identifier);
        capability.windows.push_back(window.get<std::string>());
    }
    if (!definition.contains("permissions") || !definition["permissions"].is_array())
        return fail("capability {}: \"permissions\" is missing", capability.identifier);
    for (const auto& entry : definition["permissions"]) {
        CapabilityPermission permission;
        if (entry.is_string()) {
            permission.identifier = entry.get<std::string>();
        } else if (entry.is_object() && entry.contains("identifier") && entry["identifier"].is_string()) {
            for (const auto& [member, value] : entry.items())
                if (member != "identifier" && member != "allow" && member != "deny")
                    return fail("capability {}: unknown member \"{}\"", capability.identifier, member);
            permission.identifier = entry["identifier"].get<std::string>();
            permission.allow = TRY(read_scope_values(entry, "allow"));
            permission.deny = TRY(read_scope_values(entry, "deny"));
        } else {
            return fail("capability {}: a permission is neither text nor an object with an identifier",
                        capability.identifier);
        }
        capability.permissions.push_back(std::move(permission));
    }
    return capability;
}

Result<ResolvedGrant> resolve_capability(const Capability& capability, const Manifests& manifests) {
    ResolvedGrant grant;
    std::uint64_t next_scope_id = 1;
    for (const auto& named : capability.permissions) {
        auto reference = split_reference(named.identifier);
        if (!reference)
            return fail("Permission {} not found", named.identifier);
        std::vector<Expanded> permissions;
        TRY(expand(manifests, *reference, 0, permissions));
        for (const auto& [prefix, permission] : permissions) {
            std::string facility = facility_of(prefix);
            bool has_commands = !permission->commands_allow.empty() || !permission->commands_deny.empty();
            ScopeSet scope;
            if (permission->scope_allow)
                scope.allow = *permission->scope_allow;
            if (permission->scope_deny)
                scope.deny = *permission->scope_deny;
            if (!has_commands) {
                // A scope without commands holds for the whole facility.
                if (!scope.allow.empty() || !scope.deny.empty()) {
                    auto& global = grant.global_scopes[facility];
                    append(global.allow, scope.allow);
                    append(global.deny, scope.deny);
                }
                continue;
            }
            append(scope.allow, named.allow);
            append(scope.deny, named.deny);
            GrantEntry entry{capability.windows, std::nullopt, capability.local};
            if (!scope.allow.empty() || !scope.deny.empty()) {
                entry.scope_id = next_scope_id++;
                grant.command_scopes.emplace(*entry.scope_id, std::move(scope));
            }
            for (const auto& command : permission->commands_allow)
                grant.allowed[fmt::format("plugin:{}|{}", facility, command)].push_back(entry);
            for (const auto& command : permission->commands_deny)
                grant.denied[fmt::format("plugin:{}|{}", facility, command)].push_back(entry);
        }
    }
    return grant;
}

Result<ScopeSet> check_call(const ResolvedGrant& grant, std::string_view key, std::string_view window_label,
                            bool origin_is_local) {
    auto refuse = [&] {
        return fail("Command {} not allowed by ACL", key);
    };
    if (!key.starts_with("plugin:") || key.find('|') == std::string_view::npos)
        return refuse();
    auto window_matches = [&](const GrantEntry& entry) {
        return std::ranges::any_of(
            entry.windows, [&](const std::string& pattern) { return wildcard_match(pattern, window_label); });
    };
    if (auto denied = grant.denied.find(std::string(key)); denied != grant.denied.end())
        if (std::ranges::any_of(denied->second, window_matches))
            return refuse();
    auto allowed = grant.allowed.find(std::string(key));
    if (allowed == grant.allowed.end())
        return refuse();
    ScopeSet scopes;
    bool granted = false;
    for (const auto& entry : allowed->second) {
        if (!entry.local || !origin_is_local || !window_matches(entry))
            continue;
        granted = true;
        if (!entry.scope_id)
            continue;
        if (auto scope = grant.command_scopes.find(*entry.scope_id); scope != grant.command_scopes.end()) {
            append(scopes.allow, scope->second.allow);
            append(scopes.deny, scope->second.deny);
        }
    }
    if (!granted)
        return refuse();
    std::string_view facility = key.substr(7, key.find('|') - 7);
    if (auto global = grant.global_scopes.find(std::string(facility)); global != grant.global_scopes.end()) {
        append(scopes.allow, global->second.allow);
        append(scopes.deny, global->second.deny);
    }
    return scopes;
}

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
    if (!wanted->port)
        return !given->port;
    return *wanted->port == "*" || wanted->port == given->port;
}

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
        if (++links > k_max_links)
            return std::nullopt;
        auto target = fs::read_symlink(next, error);
        if (error || target.empty())
            return std::nullopt;
        std::string target_text = target.string();
        if (target_text.starts_with('/'))
            current.clear();
        push_components(target_text);
    }
    return current.empty() ? std::string("/") : current;
}

} // namespace desktop
