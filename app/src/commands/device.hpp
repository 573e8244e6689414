#pragma once

#include "desktop/result.hpp"

#include <filesystem>
#include <string>
#include <string_view>

namespace app {

// Where this machine's identifier is read.
inline const std::filesystem::path k_machine_id_file = "/etc/machine-id";

// The key the device identifier is derived with: a build setting
// (QPDF_DEVICE_ID_KEY), the same in every installation. Identifiers stay
// stable only while it stays the same.
std::string_view device_id_key();

// HMAC-SHA256 of the text under the key, as 64 lower-case hexadecimal digits.
std::string device_id_digest(std::string_view key, std::string_view hardware_text);

// The machine-identifier provider: the machine id read from the file, white
// space and then "|" trimmed from both ends, derived under the key. Fails with
// "The key can't be empty" or, when the file cannot be read, is empty or is
// not UTF-8, with "Empty result machine ID".
desktop::Result<std::string> machine_device_id(const std::filesystem::path& machine_id_file,
                                               std::string_view key);

// The command's work: the identifier, or "Failed to get device ID: {}" after
// a warning record.
desktop::Result<std::string> get_device_id(const std::filesystem::path& machine_id_file = k_machine_id_file,
                                           std::string_view key = device_id_key());

} // namespace app
