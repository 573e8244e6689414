/*
 * Derives a device identifier from the machine id file and offers it as a command. The file's text
 * is checked, trimmed and put through HMAC-SHA256 under the build's key, so the command answers
 * with the digest and not with the machine id itself. Expected failures travel as Result values;
 * only a failing HMAC call throws.
 */
#include "commands/device.hpp"

#include "commands/auth/auth.hpp"
#include "desktop/log.hpp"
#include "desktop/text.hpp"

#include <array>
#include <fstream>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <sstream>
#include <stdexcept>

#ifndef QPDF_DEVICE_ID_KEY
#error "QPDF_DEVICE_ID_KEY, the device identifier's key, is set by the build"
#endif

namespace app {

using desktop::Result, desktop::fail;

namespace {

constexpr std::string_view k_target = "app_lib::commands::device";
// How the provider is named in the warning.
constexpr std::string_view k_provider_name = "machine-id";

std::string_view trim_hardware_text(std::string_view text) {
    // White space goes first because a final line feed would hide a closing bar: "|ab12|\n"
    // becomes "|ab12|" and then "ab12". White space inside the bars stays and counts in the
    // digest, so changing this trimming would change identifiers.
    text = desktop::trim_unicode_white_space(text);
    while (text.starts_with('|'))
        text.remove_prefix(1);
    while (text.ends_with('|'))
        text.remove_suffix(1);
    return text;
}

} // namespace

std::string_view device_id_key() {
    return QPDF_DEVICE_ID_KEY;
}

std::string device_id_digest(std::string_view key, std::string_view hardware_text) {
    // The buffer has room for the library's longest digest; SHA-256 fills 32 bytes, and length
    // limits the hexadecimal text to those.
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned length = 0;
    if (!HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
              reinterpret_cast<const unsigned char*>(hardware_text.data()), hardware_text.size(),
              digest.data(), &length))
        throw std::runtime_error("HMAC-SHA256 is not available");
    // The library keeps state per thread; a pool worker may outlive its last
    // use of it, so let it go now rather than at the thread's end.
    OPENSSL_thread_stop();
    return desktop::to_hex(std::string_view(reinterpret_cast<const char*>(digest.data()), length));
}

Result<std::string> machine_device_id(const std::filesystem::path& machine_id_file, std::string_view key) {
    if (key.empty())
        return fail("The key can't be empty");
    std::ifstream file(machine_id_file, std::ios::binary);
    std::stringstream content;
    content << file.rdbuf();
    auto text = content.str();
    // A file that did not open shows up here, as the stream's failed state, and gets the same
    // message as an empty one.
    if (!file || text.empty() || !desktop::is_valid_utf8(text))
        return fail("Empty result machine ID");
    return device_id_digest(key, trim_hardware_text(text));
}

Result<std::string> get_device_id(const std::filesystem::path& machine_id_file, std::string_view key) {
    auto id = machine_device_id(machine_id_file, key);
    if (!id) {
        // The reason is logged with the provider's name, while the caller gets it behind a general
        // prefix, such as "Failed to get device ID: Empty result machine ID".
        desktop::log::record(desktop::log::Level::Warn, k_target,
                             "[device] Failed to obtain device ID via {}: {}", k_provider_name, id.error());
        return fail("Failed to get device ID: {}", id.error());
    }
    return id;
}

void register_device_commands(desktop::CommandTable& table) {
    table.add({"get_device_id",
               {},
               desktop::CommandRun::Task,
               [](const desktop::AppHandle&, const desktop::CommandArgs&) -> Result<desktop::Answer> {
                   return desktop::Answer(TRY(get_device_id()));
               }});
}

} // namespace app
