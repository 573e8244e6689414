#pragma once

#include <filesystem>
#include <system_error>

namespace desktop {

// Creates a folder with every missing parent, like `mkdir -p`; an existing
// folder is fine. The error is the one mkdir gave, so a file in the way reads
// "File exists" rather than the library's "Not a directory".
std::error_code create_dir_all(const std::filesystem::path& path);

} // namespace desktop
