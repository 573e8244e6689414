#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/result.hpp"

namespace desktop {

// The desktop's choice of application per content type.
class DefaultApps {
public:
    virtual ~DefaultApps() = default;

    // The desktop-file id of the default application for a content type
    // ("org.example.Viewer.desktop"); nothing when none is set.
    virtual std::optional<std::string> default_app_id(std::string_view content_type) = 0;

    // Opens the desktop's own settings page for default applications, without
    // waiting for it. False when this desktop has no such page.
    virtual Result<bool> open_default_apps_settings() = 0;

    // Makes an installed application (by desktop-file id) the user's default
    // for a content type.
    virtual Result<void> set_default_app(std::string_view desktop_id, std::string_view content_type) = 0;
};

// The default applications of this desktop (GIO, the desktop's settings program).
std::shared_ptr<DefaultApps> make_desktop_default_apps();

} // namespace desktop
