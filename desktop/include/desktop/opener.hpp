#pragma once

#include <filesystem>
#include <memory>
#include <string_view>

#include "desktop/result.hpp"

namespace desktop {

// Hands files and folders to the desktop's own applications. Nothing goes
// through a shell: paths travel as arguments, never as command text.
class Opener {
public:
    virtual ~Opener() = default;

    // Opens a file or a folder (a folder shows in the file manager) with the
    // desktop's default application for it. Does not wait for that application.
    virtual Result<void> open_path(const std::filesystem::path& path) = 0;

    // Opens a file with the desktop's default application for a content type
    // ("text/plain"), whatever the file's own type. Does not wait either.
    virtual Result<void> open_path_as(const std::filesystem::path& path, std::string_view content_type) = 0;

    // Opens an address (a web page in the browser) with the desktop's default
    // handler for its scheme. Does not wait either. An opener that cannot
    // reach a browser refuses.
    virtual Result<void> open_url(std::string_view /*url*/) { return fail("no handler for web addresses"); }
};

// The opener of this desktop (GIO).
std::shared_ptr<Opener> make_desktop_opener();

} // namespace desktop
