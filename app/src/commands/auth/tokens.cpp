/*
 * Saves, reads and clears two sign-in tokens and offers this as commands. The auth token lives in
 * the system's credential store alone. The refresh token goes there first and falls back to
 * "tokens.json", in protected form, when the store fails or does not give it back; reading tries
 * the two places in the same order, and clearing covers both. Writes to the credential store are
 * read back, since a store may accept a token and not keep it.
 */
#include "commands/auth/tokens.hpp"

#include <array>

#include "commands/auth/auth.hpp"
#include "desktop/log.hpp"
#include "desktop/store.hpp"
#include "desktop/text.hpp"

namespace app {

using desktop::AppHandle, desktop::Answer, desktop::CommandArgs, desktop::Result, desktop::fail;
using desktop::log::Level;

namespace {

constexpr std::string_view k_target = "app_lib::commands::auth";

// What a read-back reports when the entry is gone.
constexpr const char* k_no_entry = "no matching entry found in the keyring";

// One entry of the credential store. Every call opens its entry anew; the
// program keeps no token in memory between calls.
struct KeyringEntry {
    // Neither member is owned: the entry is a short-lived handle, and the store and the name must
    // outlast it.
    desktop::CredentialStore& store;
    std::string_view user;

    // The result has two layers: a failure means the store could not be read, an empty optional
    // that it holds no such entry.
    Result<std::optional<std::string>> get() const { return store.get(k_keyring_service, user); }
    Result<void> set(std::string_view secret) const { return store.set(k_keyring_service, user, secret); }
    Result<bool> remove() const { return store.remove(k_keyring_service, user); }
};

KeyringEntry auth_keyring_entry(const AppHandle& app) {
    desktop::log::record(Level::Debug, k_target, "Creating keyring entry with service='{}' username='{}'",
                         k_keyring_service, k_auth_token_user);
    KeyringEntry entry{app.credentials(), k_auth_token_user};
    desktop::log::record(Level::Debug, k_target, "Keyring entry created successfully");
    return entry;
}

KeyringEntry refresh_keyring_entry(const AppHandle& app) { return {app.credentials(), k_refresh_token_user}; }

Result<std::shared_ptr<desktop::Store>> open_tokens_store(const AppHandle& app) {
    auto store = app.state<desktop::StoreCollection>().open(app.paths().app_data_dir(), "tokens.json");
    if (!store)
        return fail("Failed to access tokens store: {}", store.error());
    return *store;
}

// Called after a set or remove on the store. Its failure is passed on, so a change that did not
// reach the file is not reported as done.
Result<void> save_tokens_store(desktop::Store& store) {
    if (auto saved = store.save(); !saved)
        return fail("Failed to save tokens store: {}", saved.error());
    return {};
}

// The position of a character is its six-bit value, which encoding reads by index and decoding
// finds by search, so the order must not change.
constexpr std::string_view k_base64_alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The token held in "tokens.json" in its protected form, or the text itself
// when it is not in that form (a copy kept in plain form).
std::string unprotected_token(desktop::DataProtection& protection, const std::string& stored) {
    auto bytes = base64_decode(stored);
    if (!bytes)
        return stored;
    // A plain token can happen to be valid Base64, as "abcd" is, so decoding alone does not settle
    // it; unprotect must also accept the bytes and give valid UTF-8.
    auto token = protection.unprotect(*bytes);
    if (!token || !desktop::is_valid_utf8(*token))
        return stored;
    return *token;
}

} // namespace

// Packs three bytes into 24 bits and cuts them into four characters. "Hi" is 0x48 0x69, which
// makes the group 0x486900, the values 18, 6 and 36, and the text "SGk="; empty input gives empty
// text.
std::string base64_encode(std::string_view bytes) {
    std::string text;
    text.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
        std::uint32_t group = 0;
        // The cast keeps bytes above 0x7F from being sign-extended over the rest of the group;
        // missing bytes count as zero.
        for (std::size_t j = 0; j < 3; ++j)
            group = (group << 8) | (j < n ? static_cast<unsigned char>(bytes[i + j]) : 0u);
        // A group of n bytes needs n + 1 characters, and "=" fills the rest.
        for (std::size_t j = 0; j < 4; ++j)
            text += j <= n ? k_base64_alphabet[(group >> (18 - 6 * j)) & 0x3F] : '=';
    }
    return text;
}

// Accepts only what base64_encode could have written and gives nothing for other text, white space
// and missing padding included. Empty text is valid and gives an empty string, which is not the
// same as an empty optional.
std::optional<std::string> base64_decode(std::string_view text) {
    if (text.size() % 4 != 0)
        return std::nullopt;
    std::string bytes;
    bytes.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        bool last = i + 4 == text.size();
        std::uint32_t group = 0;
        std::size_t padding = 0;
        for (std::size_t j = 0; j < 4; ++j) {
            char c = text[i + j];
            if (c == '=') {
                // Padding only closes the last group, and only in its last two places.
                if (!last || j < 2)
                    return std::nullopt;
                ++padding;
                // The shift keeps the real bits in the places they have in a full group, so the
                // byte extraction below works for short groups too.
                group <<= 6;
                continue;
            }
            auto index = k_base64_alphabet.find(c);
            if (index == std::string_view::npos || padding > 0)
                return std::nullopt;
            group = (group << 6) | static_cast<std::uint32_t>(index);
        }
        // The bits below the last whole byte must be zero (one text per value).
        if ((padding == 1 && (group & 0xFF) != 0) || (padding == 2 && (group & 0xFFFF) != 0))
            return std::nullopt;
        // "SGk=" arrives here as 0x486900 with one padding place and gives two bytes. "SGl=" would
        // make 0x486940, whose low byte is not zero, so it was refused above.
        for (std::size_t j = 0; j < 3 - padding; ++j)
            bytes += static_cast<char>((group >> (16 - 8 * j)) & 0xFF);
    }
    return bytes;
}

// Writes the trimmed token, reads it back and compares. A store that reports success but did not
// keep the token makes the save fail, since this token has no second place to go.
Result<void> save_auth_token(const AppHandle& app, std::string_view token) {
    std::string_view trimmed = desktop::trim_unicode_white_space(token);
    if (trimmed.empty()) {
        desktop::log::record(Level::Warn, k_target, "Attempted to save empty auth token");
        return fail("Token cannot be empty");
    }
    auto entry = auth_keyring_entry(app);
    if (trimmed.size() < token.size())
        desktop::log::record(Level::Debug, k_target, "Auth token had surrounding whitespace; storing trimmed token");

    if (auto written = entry.set(trimmed); !written) {
        desktop::log::record(Level::Error, k_target, "Failed to set password in keyring: {}", written.error());
        return fail("Failed to save token to keyring: {}", written.error());
    }
    auto read_back = entry.get();
    if (!read_back || !*read_back) {
        std::string why = read_back ? k_no_entry : read_back.error();
        desktop::log::record(Level::Error, k_target, "Token verification failed: {}", why);
        return fail("Token verification failed: {}", why);
    }
    if (**read_back != trimmed) {
        desktop::log::record(Level::Error, k_target, "Token verification failed: Retrieved token doesn't match");
        return fail("Token verification failed after save");
    }
    return {};
}

Result<std::optional<std::string>> get_auth_token(const AppHandle& app) {
    auto token = auth_keyring_entry(app).get();
    if (!token) {
        desktop::log::record(Level::Error, k_target, "Failed to retrieve token from keyring: {}", token.error());
        return fail("Failed to retrieve token: {}", token.error());
    }
    return *token;
}

Result<void> clear_auth_token(const AppHandle& app) {
    auto entry = auth_keyring_entry(app);
    auto removed = entry.remove();
    // Tests whether the removal ran, not whether something was there, so clearing an absent token
    // succeeds.
    if (removed)
        return {};
    desktop::log::record(Level::Warn, k_target,
                         "Failed to delete keyring credential: {}. Attempting overwrite with empty token.",
                         removed.error());
    // A store that refuses to delete may still allow a write, so the secret is replaced; this
    // counts as cleared although the entry stays.
    if (auto overwritten = entry.set(""); !overwritten)
        return fail("Failed to clear token (delete + overwrite failed): {}", overwritten.error());
    return {};
}

// Stores the token as given, without the trimming that save_auth_token does. The file is touched
// only when the credential store failed or did not return the same token.
Result<void> save_refresh_token(const AppHandle& app, std::string_view token) {
    desktop::log::record(Level::Info, k_target, "Saving refresh token - trying keyring first");
    auto entry = refresh_keyring_entry(app);

    // Why the credential store did not keep the token, for the records and the
    // failure; never the token itself.
    bool write_failed = false;
    std::string keyring_failure;
    if (auto written = entry.set(token); !written) {
        write_failed = true;
        keyring_failure = written.error();
    } else {
        auto read_back = entry.get();
        if (read_back && *read_back && **read_back == token) {
            desktop::log::record(Level::Info, k_target, "✅ Refresh token saved to keyring (production mode)");
            return {};
        }
        keyring_failure = !read_back ? "reading the token back failed: " + read_back.error()
                          : !*read_back ? std::string("the token was not there when read back")
                                        : std::string("the token read back did not match");
    }

    // The fallback copy in "tokens.json" only ever holds the token protected
    // for the user. Without such protection the token stays out of the file.
    auto& protection = app.data_protection();
    if (!protection.available()) {
        desktop::log::record(Level::Error, k_target,
                             "Keyring failed: {} - no protected fallback storage on this system", keyring_failure);
        return fail("Failed to save refresh token: the keyring did not keep it ({}), and this system has no "
                    "protected storage for a fallback copy",
                    keyring_failure);
    }
    if (write_failed)
        desktop::log::record(Level::Info, k_target, "Keyring failed: {} - using Shell Store fallback", keyring_failure);
    else
        desktop::log::record(Level::Info, k_target, "Keyring doesn't persist - using Shell Store fallback (dev mode)");

    auto store = TRY(open_tokens_store(app));
    // Protected before anything is set, so a failure here leaves an earlier fallback copy as it
    // was.
    auto protected_token = protection.protect(token);
    if (!protected_token)
        return fail("Failed to protect refresh token: {}", protected_token.error());
    // The protected form is raw bytes while the store holds JSON values, so it goes in as Base64
    // text, which unprotected_token reverses.
    store->set(k_refresh_token_key, base64_encode(*protected_token));
    TRY(save_tokens_store(*store));
    desktop::log::record(Level::Info, k_target, "✅ Refresh token saved to Shell Store (fallback)");
    return {};
}

// A credential store error is only logged, since the fallback file may still hold the token;
// failing to open that file does end the call.
Result<std::optional<std::string>> get_refresh_token(const AppHandle& app) {
    auto from_keyring = refresh_keyring_entry(app).get();
    if (from_keyring && *from_keyring) {
        desktop::log::record(Level::Info, k_target, "✅ Refresh token retrieved from keyring");
        return *from_keyring;
    }
    if (from_keyring)
        desktop::log::record(Level::Debug, k_target, "No token in keyring, trying Shell Store");
    else
        desktop::log::record(Level::Warn, k_target, "Keyring error: {} - trying Shell Store", from_keyring.error());

    auto store = TRY(open_tokens_store(app));
    auto stored = store->get(k_refresh_token_key);
    // A value of another JSON type is passed over like a missing one.
    if (stored && stored->is_string()) {
        auto& protection = app.data_protection();
        if (protection.available()) {
            desktop::log::record(Level::Info, k_target, "✅ Refresh token retrieved from Shell Store");
            return unprotected_token(protection, stored->get<std::string>());
        }
        // Nothing here can turn a protected copy back into the token.
        desktop::log::record(Level::Warn, k_target,
                             "Shell Store holds a refresh token that this system cannot unprotect; ignoring it");
    }
    // Reached when the file has no token and when it has one that cannot be unprotected; both are
    // reported as absent, not as failures.
    desktop::log::record(Level::Info, k_target, "No refresh token found");
    return std::optional<std::string>();
}

Result<void> clear_refresh_token(const AppHandle& app) {
    desktop::log::record(Level::Info, k_target, "Clearing refresh token from all storage");
    auto removed = refresh_keyring_entry(app).remove();
    // Logged now and returned only at the end, so that the fallback copy is removed even when the
    // credential store refuses.
    if (!removed)
        desktop::log::record(Level::Warn, k_target, "Keyring clear error: {}", removed.error());
    else if (*removed)
        desktop::log::record(Level::Info, k_target, "Cleared from keyring");
    else
        desktop::log::record(Level::Debug, k_target, "Not in keyring");

    // The fallback copy goes in any case.
    auto store = TRY(open_tokens_store(app));
    store->remove(k_refresh_token_key);
    TRY(save_tokens_store(*store));

    // A token the keyring still holds is not cleared.
    if (!removed)
        return fail("Failed to clear refresh token from keyring: {}", removed.error());
    desktop::log::record(Level::Info, k_target, "✅ Refresh token cleared");
    return {};
}

// Each command wraps one function above: a failure passes through TRY, a call without a value
// answers null, and so does a get that finds no token.
void register_token_commands(desktop::CommandTable& table) {
    using desktop::ArgKind, desktop::CommandRun;
    // Captured by copy below, because the handlers are called after this function has returned and
    // its locals are gone.
    auto null_or_text = [](const std::optional<std::string>& text) { return text ? Answer(*text) : Answer(nullptr); };
    table.add({"save_auth_token", {{"token", ArgKind::Text}}, CommandRun::Task,
               [](const AppHandle& app, const CommandArgs& args) -> Result<Answer> {
                   TRY(save_auth_token(app, args.text("token")));
                   return Answer(nullptr);
               }});
    table.add({"get_auth_token", {}, CommandRun::Task,
               [null_or_text](const AppHandle& app, const CommandArgs&) -> Result<Answer> {
                   return null_or_text(TRY(get_auth_token(app)));
               }});
    table.add({"clear_auth_token", {}, CommandRun::Task, [](const AppHandle& app, const CommandArgs&) -> Result<Answer> {
                   TRY(clear_auth_token(app));
                   return Answer(nullptr);
               }});
    table.add({"save_refresh_token", {{"token", ArgKind::Text}}, CommandRun::Task,
               [](const AppHandle& app, const CommandArgs& args) -> Result<Answer> {
                   TRY(save_refresh_token(app, args.text("token")));
                   return Answer(nullptr);
               }});
    table.add({"get_refresh_token", {}, CommandRun::Task,
               [null_or_text](const AppHandle& app, const CommandArgs&) -> Result<Answer> {
                   return null_or_text(TRY(get_refresh_token(app)));
               }});
    table.add({"clear_refresh_token", {}, CommandRun::Task,
               [](const AppHandle& app, const CommandArgs&) -> Result<Answer> {
                   TRY(clear_refresh_token(app));
                   return Answer(nullptr);
               }});
}

} // namespace app
