// The permission manifests of the shell's own facilities: which commands each
// facility offers, its permission sets and its default set.

#include "desktop/capabilities.hpp"

#include <initializer_list>
#include <utility>

namespace desktop {

namespace {

using Names = std::vector<std::string>;

// Commands use underscores and permission identifiers use dashes: "read_dir" becomes "read-dir".
// facility and allow_all both go through here, which keeps the names they build identical.
std::string dashed(std::string_view command) {
    std::string name(command);
    std::ranges::replace(name, '_', '-');
    return name;
}

// Both scopes are left unset; callers that need one fill it in afterwards.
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
    // Copied before the move, so that the map key and the identifier inside the permission both
    // keep the text. emplace leaves an existing entry alone, so the first permission under an
    // identifier stays.
    auto identifier = permission.identifier;
    manifest.permissions.emplace(std::move(identifier), std::move(permission));
}

// The members are not looked up here, so a set may name permissions that are added later. A name
// that never appears fails only when expand reaches it.
void add_set(PermissionManifest& manifest, std::string identifier, Names members) {
    manifest.sets.emplace(identifier, PermissionSet{identifier, "", std::move(members)});
}

// allow-<command> and deny-<command> for every command; the default set.
PermissionManifest facility(const Names& commands, Names default_set) {
    PermissionManifest manifest;
    for (const auto& command : commands) {
        // For "set_icon" this gives "allow-set-icon", which allows only "set_icon", and the next
        // line gives "deny-set-icon", which denies only that. Callers can widen a permission
        // afterwards.
        add(manifest, make_permission("allow-" + dashed(command), {command}));
        add(manifest, make_permission("deny-" + dashed(command), {}, {command}));
    }
    // The default set has its own field because expand looks for "default" there and not among the
    // named sets.
    manifest.default_set = PermissionSet{"default", "", std::move(default_set)};
    return manifest;
}

// Gives the identifiers that facility makes for the same commands, for use as a default set. The
// commands must therefore be among those passed to facility, or expanding the set fails.
Names allow_all(const Names& commands) {
    Names names;
    for (const auto& command : commands)
        names.push_back("allow-" + dashed(command));
    return names;
}

// Order and repeats are kept. A command listed twice does no harm in facility, as the second
// emplace changes nothing.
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
    // "size" is in neither list, so "read-all" and "write-all" don't cover it. It is reached
    // through "allow-size" or "read-meta".
    const Names commands = concat({read_all, write_all, {"size"}});
    // The three default names don't exist yet. They are added further down, before the manifest is
    // returned, and are looked up only on expansion.
    PermissionManifest manifest =
        facility(commands, {"create-app-specific-dirs", "read-app-specific-dirs-recursive", "deny-default"});
    // Widens what facility made, so that allowing the first command also allows the one that
    // follows it: the list becomes "read_text_file_lines", "read_text_file_lines_next". The
    // matching deny permission still covers only the first. at() throws if the identifier is
    // missing, so this must come after the call to facility.
    manifest.permissions.at("allow-read-text-file-lines")
        .commands_allow.push_back("read_text_file_lines_next");
    // Replaces the list. All three commands sit in one permission, so any scope given with
    // "allow-write-file" holds for "open" and "write" too.
    manifest.permissions.at("allow-write-file").commands_allow = {"write_file", "open", "write"};
    // The default set reaches these two names through "deny-default"; without them expanding
    // "fs:default" would fail as not found.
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
        // Drops the dollar sign and lowers the ASCII letters, so "$APPLOCALDATA" gives
        // "applocaldata" as the middle part of the identifiers below.
        std::string base = variable.substr(1);
        for (auto& c : base)
            c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        bases.emplace_back(base, Names{variable});
    }
    // "app" stands for the five application folders together. Each also has its own base from the
    // loop above, so access can be given to one or to all.
    bases.emplace_back("app", app_folders);
    // Each of the 25 bases, 24 variables and "app", gets three scope permissions and six sets, 75
    // and 150 in all. For "$HOME" these include "scope-home-recursive" and
    // "allow-home-read-recursive".
    for (const auto& [base, folders] : bases) {
        add(manifest, make_scope_permission("scope-" + base + "-index", scopes_of(folders, "")));
        add(manifest, make_scope_permission("scope-" + base, scopes_of(folders, "/*")));
        add(manifest, make_scope_permission("scope-" + base + "-recursive", scopes_of(folders, "/**")));
        // Each set pairs a permission that has commands but no scope with one that has a scope but
        // no commands. On resolving, the scope goes to the global scopes of "fs", and check_call
        // adds it to every granted command of the facility. A folder granted through
        // "allow-home-read" is thus also in the scope returned for a write command that another
        // permission allows.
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

    // "write-files" is "write-all" without "mkdir", nine commands of ten. It is derived from the
    // list, so a command added to write_all enters both.
    Names write_files = write_all;
    std::erase(write_files, "mkdir");
    add(manifest, make_permission("read-all", read_all));
    add(manifest, make_permission("write-all", write_all));
    add(manifest, make_permission("read-dirs", {"read_dir", "stat", "lstat", "fstat", "exists"}));
    // This is read_all without "read_dir", "watch" and "unwatch", but written out by hand. A new
    // read command has to be added here as well if it works on files.
    add(manifest, make_permission("read-files",
                                  {"read_file", "read", "open", "read_text_file", "read_text_file_lines",
                                   "read_text_file_lines_next", "seek", "stat", "lstat", "fstat", "exists"}));
    // "size" appears here and not in "read-all", so a set built on "read-all" doesn't allow it.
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
    // Kept apart because it serves twice: as the first part of the full command list and as the
    // source of the default set. Both uses stay in step when a command is added here.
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
    // "core" has no commands or permissions of its own, only this set. Its members are fully
    // qualified because a plain name would be looked up in "core" itself and not be found. A new
    // core facility joins "core:default" only if it is listed here.
    PermissionManifest core;
    core.default_set = PermissionSet{"default",
                                     "",
                                     {"core:path:default", "core:event:default", "core:window:default",
                                      "core:webview:default", "core:app:default", "core:image:default",
                                      "core:resources:default", "core:menu:default", "core:tray:default"}};
    manifests.emplace("core", std::move(core));
    // The "core:" in these names belongs to the permission identifiers only.
    // "core:app:allow-version" resolves to the key "plugin:app|version". Seven of the fourteen
    // commands are in the default set; the others, such as "app_hide" or "remove_data_store", must
    // be granted by name.
    manifests.emplace(
        "core:app", facility(app, {"allow-version", "allow-name", "allow-shell-version", "allow-identifier",
                                   "allow-bundle-type", "allow-register-listener", "allow-remove-listener"}));
    manifests.emplace("core:event",
                      facility(event, {"allow-listen", "allow-unlisten", "allow-emit", "allow-emit-to"}));
    manifests.emplace("core:image", facility(image, allow_all(image)));
    manifests.emplace("core:menu", facility(menu, allow_all(menu)));
    manifests.emplace("core:path", facility(path, allow_all(path)));
    // Every manifest named in the "core" default set must be added here under exactly that prefix,
    // or resolving "core:default" fails as a whole.
    manifests.emplace("core:resources", facility({"close"}, {"allow-close"}));
    manifests.emplace("core:tray", facility(tray, allow_all(tray)));
    manifests.emplace("core:webview", facility(webview, allow_all(webview_defaults)));
    manifests.emplace("core:window", facility(window, allow_all(window_queries)));
    // Only the query for the current value is granted by default; registering and unregistering
    // need their own permission.
    manifests.emplace("deep-link", facility({"get_current", "is_registered", "register", "unregister"},
                                            {"allow-get-current"}));
    manifests.emplace("dialog", facility(dialog, {"allow-ask", "allow-confirm", "allow-message", "allow-save",
                                                  "allow-open"}));
    manifests.emplace("fs", file_system_manifest());
    // The manifest has no scope, so scope values can come only from the "allow" and "deny" lists
    // of a capability entry. They are added to each expanded permission separately: one "allow"
    // value on "http:default" yields five command scopes, one for each command.
    manifests.emplace("http", facility(http, allow_all(http)));
    manifests.emplace("log", facility({"log"}, {"allow-log"}));

    PermissionManifest opener =
        facility({"open_path", "open_url", "reveal_item_in_dir"},
                 {"allow-open-url", "allow-reveal-item-in-dir", "allow-default-urls"});
    // Despite its prefix this permission allows no command; it carries only a scope. That scope
    // becomes global for "opener", so with "opener:default" a check of "plugin:opener|open_url"
    // returns the four URL patterns. They are returned for "open_path" as well once that command
    // is granted.
    Permission default_urls = make_permission("allow-default-urls", {});
    default_urls.scope_allow = std::vector<ScopeValue>{Json{{"url", "mailto:*"}}, Json{{"url", "tel:*"}},
                                                       Json{{"url", "http://*"}}, Json{{"url", "https://*"}}};
    add(opener, std::move(default_urls));
    manifests.emplace("opener", std::move(opener));
    // Only "open" is in the default set. Running, feeding and ending processes must each be
    // granted by name.
    manifests.emplace("shell", facility({"execute", "kill", "open", "spawn", "stdin_write"}, {"allow-open"}));
    manifests.emplace("store", facility(store, allow_all(store)));
    return manifests;
}

} // namespace

const Manifests& facility_manifests() {
    // Built on the first call and then shared. Initialising a local static is thread-safe, and the
    // object lives until the program ends, so the pointers that expand takes into it stay valid.
    static const Manifests manifests = build_manifests();
    return manifests;
}

} // namespace desktop
