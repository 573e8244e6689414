#pragma once

#include <filesystem>
#include <string>
#include <system_error>

#include "desktop/result.hpp"

namespace desktop {

// Creates a folder with every missing parent, like `mkdir -p`; an existing
// folder is fine. The error is the one mkdir gave, so a file in the way reads
// "File exists" rather than the library's "Not a directory".
std::error_code create_dir_all(const std::filesystem::path& path);

// The whole file as UTF-8 text. The failure is the system's error text, or
// "stream did not contain valid UTF-8".
Result<std::string> read_utf8_file(const std::filesystem::path& path);

} // namespace desktop
