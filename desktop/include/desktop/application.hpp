#pragma once

// The desktop application a program runs on: one GTK main loop, windows with
// a web view each, the program's pages served from its embedded assets, the
// command bridge between the pages and the program, and the run events.

#include "desktop/app_handle.hpp"
#include "desktop/capabilities.hpp"
#include "desktop/commands.hpp"
#include "desktop/log.hpp"
#include "desktop/result.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace desktop {

class AssetTable;

struct WindowConfig {
    std::string label = "main";
    std::string url = "index.html"; // a path among the embedded assets
    std::string title;
    int width = 800; // the restore size, logical pixels
    int height = 600;
    std::optional<int> min_width;
    std::optional<int> min_height;
    bool maximized = false;
    bool resizable = true;
    bool decorations = true;
    bool visible = true;
    bool focus = true;
    bool drag_drop_enabled = true;
};

// An image as rows of RGBA bytes, top row first.
struct Icon {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
};

// Whether the icon can be shown: both sides positive and within the bounds of
// an image, and exactly width × height × 4 bytes of pixels. The window code
// reads that many bytes, so an icon is checked before it is handed over.
Result<void> check_icon(const Icon& icon);

struct AppConfig {
    std::string product_name;
    std::string version;
    std::string identifier;
    std::vector<WindowConfig> windows;
    const AssetTable* assets = nullptr;
    std::optional<Icon> default_window_icon;
    // The URL schemes whose links start the program, and the desktop file
    // that registers the program for them.
    std::vector<std::string> deep_link_schemes;
    std::string desktop_file_id;
    // What the windows' pages may call of the facilities; nothing without it.
    std::shared_ptr<const ResolvedGrant> capability_grant;
    // The facilities' settings by facility name.
    Json facility_settings = Json::object();
    // The share of its volume's space that the web view's storage of one
    // origin (its databases, caches) may take, 0..1; unset: the engine's own.
    std::optional<double> origin_storage_ratio;
};

enum class RunEventKind {
    Ready,                // the loop runs, the windows exist, setup has run
    WindowCloseRequested, // the user asked to close a window; the close goes on
    FilesDropped,         // paths dropped on a window
    ExitRequested,        // the last window closed, or an exit was asked for
    Exit,                 // the loop ends now
};

struct RunEvent {
    RunEventKind kind = RunEventKind::Ready;
    std::string window_label;       // for the window events
    std::vector<std::string> paths; // for a drop: the paths as the system gave them
};

class Application;

using SetupHandler = std::function<Result<void>(Application&)>;
using RunEventHandler = std::function<void(Application&, const RunEvent&)>;
// The second launch's arguments (program path first) and working directory.
using SecondInstanceHandler =
    std::function<void(Application&, const std::vector<std::string>& args, const std::string& cwd)>;
using InvokeHandler =
    std::function<bool(const AppHandle&, const InvokeRequest&, const std::shared_ptr<Responder>&)>;

// Puts an application together: facilities, managed state, handlers. build()
// recognises a second launch, hands it to the running instance and ends the
// process with exit code 0 before any window opens.
class Builder {
  public:
    Builder();
    ~Builder();
    Builder(Builder&&) noexcept;

    Builder& log(log::Level threshold);
    template <class T>
    Builder& manage(std::shared_ptr<T> value) {
        m_managers.push_back([value](const AppHandle& app) { app.manage(value); });
        return *this;
    }
    Builder& single_instance(SecondInstanceHandler handler);
    Builder& setup(SetupHandler handler);
    Builder& invoke_handler(InvokeHandler handler);

    // args: the process's arguments, program path first.
    Result<std::unique_ptr<Application>> build(AppConfig config, std::vector<std::string> args);

  private:
    std::vector<std::function<void(const AppHandle&)>> m_managers;
    std::optional<log::Level> m_log_threshold;
    SecondInstanceHandler m_second_instance;
    SetupHandler m_setup;
    InvokeHandler m_invoke;
};

class Application {
  public:
    virtual ~Application() = default;

    virtual const AppHandle& handle() const = 0;
    virtual const AppConfig& config() const = 0;
    // The process's arguments as the program sees them, program path first.
    virtual const std::vector<std::string>& args() const = 0;

    // Listens to an event the program's own code emits (emit() also reaches these).
    virtual void listen(std::string event, std::function<void(const Json& payload)> listener) = 0;

    // The deep-link facility: registers the schemes for this user; the links
    // of the start's own command line; a later launch's arguments examined,
    // and a link among them raised as "deep-link://new-url".
    virtual Result<void> register_deep_links() = 0;
    virtual std::vector<std::string> current_deep_links() = 0;
    virtual void raise_deep_links(const std::vector<std::string>& args) = 0;

    // Runs the main loop; ends the process when the application exits.
    [[noreturn]] virtual void run(RunEventHandler on_event) = 0;
};

} // namespace desktop
