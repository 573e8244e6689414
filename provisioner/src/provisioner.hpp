#pragma once

// tevkpdf_provisioner: writes one provisioning file ("quorvane-provisioning.json"
// when a deployment names it so) from its command line.

#include "desktop/result.hpp"

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

namespace provisioner {

// Process entry: runs run_provisioner on the arguments after the program name.
// Success: exit status 0 and nothing printed. Failure: exit status 1 and the
// one line "Error: " + debug_form(message) + "\n" on standard error.
int provisioner_main(int argc, char** argv);

// Does all the work: reads the options, then creates the output's parent
// directory, serialises the record and writes the file. `args` are the
// arguments after the program name.
desktop::Result<void> run_provisioner(std::span<const std::string> args);

// "Failed to write provisioning file {}: {}" from the output path (as text) and
// the system's error description.
std::string format_write_error(const std::filesystem::path& path, const std::error_code& error);
std::string format_write_error(const std::filesystem::path& path, std::string_view error_text);

// ---- Helpers, public for the tests ----

// The lock flag of a --lock value: trimmed, lower-cased, then "true", "yes",
// "1" or "y". Absent gives false.
bool lock_flag(const std::optional<std::string>& value);

// The file's exact bytes: the JSON writer's indented form (two spaces), no
// trailing line feed. Fails with the writer's error text when it cannot write
// the address (text that is not well-formed UTF-8).
desktop::Result<std::string> serialize_provisioning(std::string_view server_url, bool lock_connection_mode);

// The parent directory of a path: the path without its last component
// (trailing separators and "." components after the first are not
// components); "" for a bare file name; nothing for "" or the root.
std::optional<std::string> parent_of(std::string_view path);

} // namespace provisioner
