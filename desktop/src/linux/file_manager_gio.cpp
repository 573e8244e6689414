/*
 * Finds the user's standard folders through GLib and shows files in the desktop's file manager.
 * reveal_in_file_manager first passes the whole list to show_items, which makes one blocking call
 * on the session bus. If the bus or the call fails, it opens the items' parent folders through the
 * caller's Opener, where nothing is selected. Errors from the bus are dropped, so a caller sees
 * only a failure of that fallback.
 */
#include "../facilities/facility_support.hpp"
#include "desktop/text.hpp"

#include <gio/gio.h>
#include <mutex>
#include <set>

namespace desktop {

std::optional<std::filesystem::path> user_folder(UserFolder folder) {
    GUserDirectory directory = G_USER_DIRECTORY_DESKTOP;
    switch (folder) {
    case UserFolder::Desktop:
        directory = G_USER_DIRECTORY_DESKTOP;
        break;
    case UserFolder::Documents:
        directory = G_USER_DIRECTORY_DOCUMENTS;
        break;
    case UserFolder::Download:
        directory = G_USER_DIRECTORY_DOWNLOAD;
        break;
    case UserFolder::Music:
        directory = G_USER_DIRECTORY_MUSIC;
        break;
    case UserFolder::Pictures:
        directory = G_USER_DIRECTORY_PICTURES;
        break;
    case UserFolder::PublicShare:
        directory = G_USER_DIRECTORY_PUBLIC_SHARE;
        break;
    case UserFolder::Templates:
        directory = G_USER_DIRECTORY_TEMPLATES;
        break;
    case UserFolder::Videos:
        directory = G_USER_DIRECTORY_VIDEOS;
        break;
    }
    // GLib reads the user-dirs configuration once and keeps it; the lock keeps
    // that first read to one thread.
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    const char* path = g_get_user_special_dir(directory);
    // GLib gives null for a folder that is not set up. A path that is not absolute counts as
    // absent too, so callers never get one that depends on the working directory.
    if (!path || *path != '/')
        return std::nullopt;
    return std::filesystem::path(path);
}

namespace {

// Asks the file manager over the session bus to show the items selected.
bool show_items(const std::vector<std::filesystem::path>& items) {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        g_clear_error(&error);
        return false;
    }
    GVariantBuilder uris;
    g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
    for (const auto& item : items) {
        GFile* file = g_file_new_for_path(item.c_str());
        char* uri = g_file_get_uri(file);
        g_variant_builder_add(&uris, "s", uri);
        g_free(uri);
        g_object_unref(file);
    }
    // g_variant_new empties the builder and the call takes over the floating tuple, so neither is
    // freed here. The call waits at most 5000 ms for a reply.
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
        "ShowItems", g_variant_new("(ass)", &uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
        &error);
    g_object_unref(bus);
    if (!reply) {
        g_clear_error(&error);
        return false;
    }
    g_variant_unref(reply);
    return true;
}

} // namespace

Result<void> reveal_in_file_manager(const std::vector<std::filesystem::path>& items, Opener& fallback) {
    if (items.empty() || show_items(items))
        return {};
    // The set opens each folder once: /a/x and /a/y lead to a single open of /a.
    std::set<std::filesystem::path> folders;
    for (const auto& item : items)
        folders.insert(item.parent_path());
    for (const auto& folder : folders)
        TRY(fallback.open_path(folder));
    return {};
}

} // namespace desktop
