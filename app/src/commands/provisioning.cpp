/*
 * Applies a provisioning file, which sets a self-hosted server and may lock the connection. The
 * file is found, parsed and checked, then written to the connection store, copied to the shared
 * state and, if it is the per-user one, removed. The order matters: a failure up to the save
 * returns with the file still in place, so a later call can apply it again.
 */
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "commands/connection.hpp"
#include "desktop/files.hpp"
#include "desktop/strict_json.hpp"
#include "desktop/text.hpp"
#include "utils/logging.hpp"

namespace app {

namespace fs = std::filesystem;
using desktop::Result, desktop::fail, desktop::path_to_text, desktop::os_error_text;

namespace {

constexpr const char* k_file_name = "quorvane-provisioning.json";

// The provisioning file as it is read: both members may be missing or null.
struct ProvisioningConfig {
    std::optional<std::string> server_url;
    std::optional<bool> lock_connection_mode;
};

const desktop::JsonRecordShape<ProvisioningConfig>& provisioning_shape() {
    // Built at the first call and shared by later ones, hence the returned reference.
    static const desktop::JsonRecordShape<ProvisioningConfig> shape(
        "ProvisioningConfig", {desktop::optional_text("serverUrl", &ProvisioningConfig::server_url),
                               desktop::optional_bool("lockConnectionMode", &ProvisioningConfig::lock_connection_mode)});
    return shape;
}

// The first candidate whose entry exists: the per-user file, then the machine-wide one.
std::optional<fs::path> find_provisioning_file() {
    std::vector<fs::path> candidates = {app_data_dir() / k_file_name};
    if (auto machine = program_data_dir())
        candidates.push_back(*machine / k_file_name);
    for (const auto& candidate : candidates) {
        struct stat info {};
        // A failing stat of whatever cause counts as absent, and the search moves on.
        if (::stat(candidate.c_str(), &info) == 0)
            return candidate;
    }
    return std::nullopt;
}


// Whether the path lies inside the folder, compared component by component.
bool lies_inside(const fs::path& path, const fs::path& folder) {
    // Whole components are compared because a text prefix would mislead: "/a/bc/f" begins with
    // "/a/b" but does not lie inside it. Nothing is resolved here, neither links nor "..".
    auto p = path.begin();
    for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
        if (f->empty())
            continue; // a trailing separator
        if (p == path.end() || *p != *f)
            return false;
    }
    return true;
}

} // namespace

Result<void> apply_provisioning_file(const desktop::AppHandle& app) {
    auto path = find_provisioning_file();
    // Having no file is the normal case and counts as success.
    if (!path)
        return {};
    log_to_file(fmt::format("🧩 Provisioning file detected: {}", path_to_text(*path)));

    auto text = desktop::read_utf8_file(*path);
    if (!text)
        return fail("Failed to read provisioning file: {}", text.error());
    auto config = desktop::read_json_document(*text, provisioning_shape());
    if (!config)
        return fail("Failed to parse provisioning file: {}", config.error().display());

    std::string url(desktop::trim_unicode_white_space(config->server_url.value_or("")));
    // A missing, null or blank address is no failure: nothing is stored and the file stays.
    if (url.empty()) {
        log_to_file("⚠️ Provisioning file missing serverUrl; skipping apply");
        return {};
    }
    bool lock = config->lock_connection_mode.value_or(false);

    auto store = TRY(open_connection_store(app));
    // The store is written directly and not through set_connection_mode, which would refuse once
    // the connection is locked. A new file can therefore change a locked connection, and one
    // without a lock member unlocks it.
    store->set("connection_mode", connection_mode_to_value(ConnectionMode::SelfHosted));
    store->set("server_config", server_config_to_value(ServerConfig{url}));
    store->set("lock_connection_mode", lock);
    store->set("setup_completed", true);
    if (auto saved = store->save(); !saved)
        return fail("Failed to save store: {}", saved.error());

    {
        auto& state = app.state<AppConnectionState>();
        std::lock_guard guard(state.mutex);
        state.config = ConnectionConfig{ConnectionMode::SelfHosted, ServerConfig{url}, lock};
    }

    if (lies_inside(*path, app_data_dir())) {
        // By now the settings are in force, so a failed removal is only logged and the call still
        // succeeds.
        if (::unlink(path->c_str()) == 0)
            log_to_file("✅ Provisioning file applied and removed");
        else
            log_to_file(fmt::format("⚠️ Provisioning applied but failed to remove file: {}", os_error_text(errno)));
    } else {
        log_to_file("ℹ️ Provisioning applied from system location; leaving file in place");
    }
    return {};
}

} // namespace app
