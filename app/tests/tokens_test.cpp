#include "commands/auth/tokens.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <vector>

#include "desktop/log.hpp"
#include "desktop/store.hpp"
#include "desktop/testing/fake_credentials.hpp"
#include "support.hpp"

namespace app {
namespace {

namespace fs = std::filesystem;
using desktop::Json;
using desktop::log::Level;
using Answer = desktop::Answer;

struct Record {
    Level level;
    std::string target;
    std::string message;
};

// Keeps every record, Debug included.
class RecordingSink final : public desktop::log::Sink {
public:
    void write(Level level, std::string_view target, std::string_view message) override {
        std::lock_guard lock(mutex);
        records.push_back({level, std::string(target), std::string(message)});
    }
    bool has(Level level, const std::string& message) {
        std::lock_guard lock(mutex);
        return std::any_of(records.begin(), records.end(), [&](const Record& r) {
            return r.level == level && r.message == message && r.target == "app_lib::commands::auth";
        });
    }
    // The first record that holds the text, or "".
    std::string holding(const std::string& text) {
        std::lock_guard lock(mutex);
        for (const auto& r : records)
            if (r.message.find(text) != std::string::npos)
                return r.message;
        return "";
    }
    std::mutex mutex;
    std::vector<Record> records;
};

// Stands in for a system whose data protection works: a reversible sealing
// that only this double can undo.
class SealingProtection final : public desktop::DataProtection {
public:
    bool available() const override { return true; }
    desktop::Result<std::string> protect(std::string_view bytes) override {
        return "sealed:" + std::string(bytes.rbegin(), bytes.rend());
    }
    desktop::Result<std::string> unprotect(std::string_view bytes) override {
        if (!bytes.starts_with("sealed:"))
            return desktop::fail("not sealed for this user");
        bytes.remove_prefix(7);
        return std::string(bytes.rbegin(), bytes.rend());
    }
};

// A program whose tokens go to the given credential store and data protection.
struct TokensEnv {
    explicit TokensEnv(std::shared_ptr<desktop::CredentialStore> credentials,
                       std::shared_ptr<desktop::DataProtection> protection = desktop::make_user_data_protection())
        : app({desktop::PathResolver("tevk.pdf.dev", root.path() / "data"),
               std::make_shared<testing::RecordingOpener>(), runtime, nullptr, std::move(credentials),
               std::move(protection)}) {
        app.manage(std::make_shared<desktop::StoreCollection>(runtime));
        desktop::log::install(sink, Level::Trace);
    }
    ~TokensEnv() { desktop::log::install(nullptr); }

    fs::path tokens_file() const { return root.path() / "data" / "tevk.pdf.dev" / "tokens.json"; }
    void put_tokens(const std::string& text) {
        fs::create_directories(tokens_file().parent_path());
        std::ofstream(tokens_file()) << text;
    }
    std::string answer(const std::string& command, Json args = Json::object()) {
        auto result = testing::call(app, command, std::move(args));
        return result ? result->dump() : "failure: " + result.error();
    }
    void expect_no_record_holds(const std::string& token) {
        EXPECT_EQ(sink->holding(token), "") << "a record holds the token";
    }

    testing::TempRoot root;
    std::shared_ptr<desktop::Runtime> runtime = std::make_shared<desktop::Runtime>(2);
    std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
    desktop::AppHandle app;
};

std::string quoted(const std::string& text) { return Json(text).dump(); }

// The session's Secret Service. These tests write and delete the program's own
// entries, so they run only in the throw-away keyring that scripts/test starts
// (and marks), never in a user's keyring. Each token is exercised by one test
// only: tests run in parallel processes.
std::shared_ptr<desktop::CredentialStore> isolated_secret_service() {
    const char* marker = std::getenv("QPDF_TEST_SECRET_SERVICE");
    if (!marker || std::string_view(marker) != "isolated")
        return nullptr;
    return desktop::make_secret_service_credentials();
}
constexpr const char* k_not_isolated =
    "not in scripts/test's D-Bus session with its own keyring (QPDF_TEST_SECRET_SERVICE=isolated)";

TEST(TokensInTheSecretService, AccessTokenIsSavedTrimmedReadBackAndCleared) {
    auto keyring = isolated_secret_service();
    ASSERT_TRUE(keyring) << k_not_isolated;
    TokensEnv env(keyring);
    ASSERT_EQ(env.answer("clear_auth_token"), "null");
    EXPECT_EQ(env.answer("get_auth_token"), "null");
    EXPECT_FALSE(env.sink->has(Level::Error, "Failed to retrieve token from keyring: ")) << "no entry is no error";

    const std::string token = "eyJhbGci.payload sig\u00e9";
    EXPECT_EQ(env.answer("save_auth_token", {{"token", "  " + token + "\n"}}), "null");
    EXPECT_TRUE(env.sink->has(Level::Debug, "Auth token had surrounding whitespace; storing trimmed token"));
    EXPECT_EQ(env.answer("get_auth_token"), quoted(token));

    for (const char* blank : {"", "   ", "\t\r\n\v\f", "\u00a0\u3000\u2028\u0085"}) {
        EXPECT_EQ(env.answer("save_auth_token", {{"token", blank}}), "failure: Token cannot be empty") << blank;
        EXPECT_TRUE(env.sink->has(Level::Warn, "Attempted to save empty auth token"));
    }
    EXPECT_EQ(env.answer("get_auth_token"), quoted(token)) << "a refused token leaves the stored one";

    EXPECT_EQ(env.answer("save_auth_token", {{"token", token}}), "null"); // the same token again
    EXPECT_EQ(env.answer("clear_auth_token"), "null");
    EXPECT_EQ(env.answer("get_auth_token"), "null");
    EXPECT_EQ(env.answer("clear_auth_token"), "null");
    env.expect_no_record_holds("eyJhbGci");
}

TEST(TokensInTheSecretService, RefreshTokenIsKeptAsGivenAndClearedEverywhere) {
    auto keyring = isolated_secret_service();
    ASSERT_TRUE(keyring) << k_not_isolated;
    TokensEnv env(keyring);
    ASSERT_EQ(env.answer("clear_refresh_token"), "null");
    EXPECT_EQ(testing::read_file(env.tokens_file()), "{}") << "clear saves, also with nothing to remove";
    fs::remove(env.tokens_file());
    EXPECT_EQ(env.answer("get_refresh_token"), "null");
    EXPECT_FALSE(fs::exists(env.tokens_file()));

    for (const std::string token : {" rt-0123 \n", "", "rt-\U0001F600"}) {
        EXPECT_EQ(env.answer("save_refresh_token", {{"token", token}}), "null") << token;
        EXPECT_TRUE(env.sink->has(Level::Info, "✅ Refresh token saved to keyring (production mode)"));
        EXPECT_EQ(env.answer("get_refresh_token"), quoted(token));
    }
    EXPECT_FALSE(fs::exists(env.tokens_file())) << "a token the keyring keeps never reaches the file";

    EXPECT_EQ(env.answer("clear_refresh_token"), "null");
    EXPECT_TRUE(env.sink->has(Level::Info, "Cleared from keyring"));
    EXPECT_EQ(env.answer("get_refresh_token"), "null");
    env.expect_no_record_holds("rt-");
}

TEST(Tokens, CallsWithoutATextTokenAreRefused) {
    auto keyring = std::make_shared<desktop::testing::FakeCredentials>();
    TokensEnv env(keyring);
    for (const char* command : {"save_auth_token", "save_refresh_token"}) {
        EXPECT_EQ(env.answer(command),
                  fmt::format("failure: invalid args `token` for command `{0}`: command {0} missing required key token",
                              command));
        EXPECT_EQ(env.answer(command, {{"token", 42}}),
                  fmt::format("failure: invalid args `token` for command `{}`: invalid type: integer `42`, expected "
                              "a string",
                              command));
    }
    EXPECT_TRUE(keyring->entries.empty());
}

TEST(Tokens, AccessTokenFailuresOfTheCredentialStore) {
    using Fake = desktop::testing::FakeCredentials;
    const auto entry = Fake::key("quorvane-pdf", "auth-token");
    struct Case {
        const char* name;
        std::function<void(Fake&)> setup;
        const char* command;
        std::string answer;
        std::optional<std::string> entry_after; // nothing: no entry
    };
    const Case cases[] = {
        {"write fails", [](Fake& f) { f.set_failure = "collection is locked"; }, "save_auth_token",
         "failure: Failed to save token to keyring: collection is locked", std::nullopt},
        {"write not kept", [](Fake& f) { f.forget_writes = true; }, "save_auth_token",
         "failure: Token verification failed: no matching entry found in the keyring", std::nullopt},
        {"another token read back",
         [&](Fake& f) {
             f.entries[entry] = "older";
             f.forget_writes = true;
         },
         "save_auth_token", "failure: Token verification failed after save", "older"},
        {"read-back fails", [](Fake& f) { f.get_failure = "bus gone"; }, "save_auth_token",
         "failure: Token verification failed: bus gone", "secret-token"},
        {"read fails", [](Fake& f) { f.get_failure = "bus gone"; }, "get_auth_token",
         "failure: Failed to retrieve token: bus gone", std::nullopt},
        {"empty entry", [&](Fake& f) { f.entries[entry] = ""; }, "get_auth_token", R"("")", ""},
        {"delete fails, overwrite done",
         [&](Fake& f) {
             f.entries[entry] = "secret-token";
             f.remove_failure = "delete denied";
         },
         "clear_auth_token", "null", ""},
        {"delete and overwrite fail",
         [&](Fake& f) {
             f.entries[entry] = "secret-token";
             f.remove_failure = "delete denied";
             f.set_failure = "write denied";
         },
         "clear_auth_token", "failure: Failed to clear token (delete + overwrite failed): write denied",
         "secret-token"},
    };
    for (const auto& c : cases) {
        auto keyring = std::make_shared<Fake>();
        c.setup(*keyring);
        TokensEnv env(keyring);
        EXPECT_EQ(env.answer(c.command, {{"token", " secret-token "}}), c.answer) << c.name;
        auto found = keyring->entries.find(entry);
        EXPECT_EQ(found == keyring->entries.end() ? std::nullopt : std::optional(found->second), c.entry_after)
            << c.name;
        env.expect_no_record_holds("secret-token");
    }
}

TEST(Tokens, AccessTokenFailuresAreRecorded) {
    auto keyring = std::make_shared<desktop::testing::FakeCredentials>();
    keyring->entries[{"quorvane-pdf", "auth-token"}] = "t";
    keyring->remove_failure = "delete denied";
    keyring->get_failure = "bus gone";
    TokensEnv env(keyring);
    env.answer("get_auth_token");
    env.answer("clear_auth_token");
    EXPECT_TRUE(env.sink->has(Level::Error, "Failed to retrieve token from keyring: bus gone"));
    EXPECT_TRUE(env.sink->has(Level::Warn,
                              "Failed to delete keyring credential: delete denied. Attempting overwrite with empty token."));
}

// Linux has no data protection: the token never goes to "tokens.json".
TEST(Tokens, RefreshTokenTheKeyringDoesNotKeepIsRefusedNotWrittenInTheClear) {
    using Fake = desktop::testing::FakeCredentials;
    const auto entry = Fake::key("quorvane-pdf", "refresh-token");
    const std::string tail = "), and this system has no protected storage for a fallback copy";
    struct Case {
        const char* name;
        std::function<void(Fake&)> setup;
        std::string answer;
    };
    const Case cases[] = {
        {"write fails", [](Fake& f) { f.set_failure = "collection is locked"; },
         "failure: Failed to save refresh token: the keyring did not keep it (collection is locked" + tail},
        {"write not kept", [](Fake& f) { f.forget_writes = true; },
         "failure: Failed to save refresh token: the keyring did not keep it (the token was not there when read back" +
             tail},
        {"another token read back",
         [&](Fake& f) {
             f.entries[entry] = "older";
             f.forget_writes = true;
         },
         "failure: Failed to save refresh token: the keyring did not keep it (the token read back did not match" + tail},
        {"read-back fails", [](Fake& f) { f.get_failure = "bus gone"; },
         "failure: Failed to save refresh token: the keyring did not keep it (reading the token back failed: bus gone" +
             tail},
    };
    for (const auto& c : cases) {
        auto keyring = std::make_shared<Fake>();
        c.setup(*keyring);
        TokensEnv env(keyring);
        EXPECT_EQ(env.answer("save_refresh_token", {{"token", "secret-refresh"}}), c.answer) << c.name;
        EXPECT_FALSE(fs::exists(env.tokens_file())) << c.name;
        env.expect_no_record_holds("secret-refresh");
    }
}

TEST(Tokens, RefreshTokenCopiesInTheFileAreIgnoredWhereNothingCanUnprotectThem) {
    for (const char* keyring_failure : {"", "bus gone"}) {
        auto keyring = std::make_shared<desktop::testing::FakeCredentials>();
        keyring->get_failure = keyring_failure;
        TokensEnv env(keyring);
        env.put_tokens(R"({"refresh_token":"c2VhbGVkOm5la290"})");
        EXPECT_EQ(env.answer("get_refresh_token"), "null") << keyring_failure;
        EXPECT_TRUE(env.sink->has(Level::Info, "No refresh token found"));
    }
}

TEST(Tokens, ClearingARefreshTokenTheKeyringStillHoldsFailsAfterEmptyingTheFile) {
    auto keyring = std::make_shared<desktop::testing::FakeCredentials>();
    keyring->entries[{"quorvane-pdf", "refresh-token"}] = "secret-refresh";
    keyring->remove_failure = "delete denied";
    TokensEnv env(keyring);
    env.put_tokens(R"({"refresh_token":"c2VhbGVkOm5la290","other":1})");
    EXPECT_EQ(env.answer("clear_refresh_token"), "failure: Failed to clear refresh token from keyring: delete denied");
    EXPECT_TRUE(env.sink->has(Level::Warn, "Keyring clear error: delete denied"));
    EXPECT_EQ(Json::parse(testing::read_file(env.tokens_file())), Json::parse(R"({"other":1})"));

    keyring->remove_failure.clear();
    EXPECT_EQ(env.answer("clear_refresh_token"), "null");
    EXPECT_EQ(env.answer("get_refresh_token"), "null");
}

TEST(Tokens, TokensStoreFailuresAreReported) {
    auto keyring = std::make_shared<desktop::testing::FakeCredentials>();
    TokensEnv env(keyring, std::make_shared<SealingProtection>());
    fs::create_directories(env.root.path() / "data");
    std::ofstream(env.root.path() / "data" / "tevk.pdf.dev") << "in the way";
    EXPECT_EQ(env.answer("clear_refresh_token"), "failure: Failed to save tokens store: Not a directory (os error 20)");
    keyring->set_failure = "collection is locked";
    EXPECT_EQ(env.answer("save_refresh_token", {{"token", "t"}}),
              "failure: Failed to save tokens store: Not a directory (os error 20)");

    auto homeless = desktop::AppHandle({desktop::PathResolver("tevk.pdf.dev", desktop::fail("no home")),
                                        std::make_shared<testing::RecordingOpener>(), env.runtime, nullptr, keyring,
                                        std::make_shared<SealingProtection>()});
    homeless.manage(std::make_shared<desktop::StoreCollection>(env.runtime));
    for (const char* command : {"save_refresh_token", "get_refresh_token", "clear_refresh_token"}) {
        auto answer = testing::call(homeless, command, {{"token", "t"}});
        EXPECT_EQ(error_of(answer), "Failed to access tokens store: unknown path") << command;
    }
}

// Where the system can protect data for the user, a token the keyring does not
// keep goes to "tokens.json" in protected form.
TEST(Tokens, RefreshTokenFallsBackToAProtectedCopyWhereTheSystemCanProtectIt) {
    auto keyring = std::make_shared<desktop::testing::FakeCredentials>();
    keyring->set_failure = "collection is locked";
    TokensEnv env(keyring, std::make_shared<SealingProtection>());
    EXPECT_EQ(env.answer("save_refresh_token", {{"token", " secret-refresh "}}), "null");
    EXPECT_TRUE(env.sink->has(Level::Info, "Keyring failed: collection is locked - using Shell Store fallback"));
    EXPECT_TRUE(env.sink->has(Level::Info, "✅ Refresh token saved to Shell Store (fallback)"));
    EXPECT_EQ(testing::read_file(env.tokens_file()),
              fmt::format("{{\n  \"refresh_token\": \"{}\"\n}}", base64_encode("sealed: hserfer-terces ")));
    EXPECT_EQ(env.answer("get_refresh_token"), R"(" secret-refresh ")");
    EXPECT_TRUE(env.sink->has(Level::Info, "✅ Refresh token retrieved from Shell Store"));

    // A token the keyring holds wins over the copy in the file.
    keyring->set_failure.clear();
    keyring->entries[{"quorvane-pdf", "refresh-token"}] = "older";
    keyring->forget_writes = true;
    EXPECT_EQ(env.answer("save_refresh_token", {{"token", "secret-refresh-2"}}), "null");
    EXPECT_TRUE(env.sink->has(Level::Info, "Keyring doesn't persist - using Shell Store fallback (dev mode)"));
    EXPECT_EQ(env.answer("get_refresh_token"), R"("older")");
    env.expect_no_record_holds("secret-refresh");
}

TEST(Tokens, StoredRefreshTokenValuesAreReadByTheirForm) {
    struct Case {
        std::string stored;
        std::string answer;
    };
    const Case cases[] = {
        {Json(base64_encode("sealed:nekot")).dump(), R"("token")"},
        {R"("plain token")", R"("plain token")"},       // not Base64: kept in plain form
        {R"("c2VjcmV0")", R"("c2VjcmV0")"},             // Base64 of bytes never protected
        {Json(base64_encode("sealed:\xff")).dump(), Json(base64_encode("sealed:\xff")).dump()}, // not UTF-8
        {"null", "null"}, {"true", "null"}, {"5", "null"}, {"[\"token\"]", "null"}, {R"({"t":"token"})", "null"},
    };
    for (const auto& c : cases) {
        TokensEnv env(std::make_shared<desktop::testing::FakeCredentials>(), std::make_shared<SealingProtection>());
        env.put_tokens(R"({"refresh_token":)" + c.stored + "}");
        EXPECT_EQ(env.answer("get_refresh_token"), c.answer) << c.stored;
    }
}

TEST(Tokens, Base64IsStandardPaddedAndStrictWhenRead) {
    const std::pair<const char*, const char*> vectors[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foobar", "Zm9vYmFy"}, {"\xfb\xff", "+/8="},
    };
    for (const auto& [bytes, text] : vectors) {
        EXPECT_EQ(base64_encode(bytes), text);
        EXPECT_EQ(base64_decode(text), std::optional<std::string>(bytes)) << text;
    }
    for (const char* text : {"Zg", "Zg=", "Zh==", "Z===", "Zm9v=", "Zg==Zg==", "Zm 9", "-_8=", "=Zg="})
        EXPECT_EQ(base64_decode(text), std::nullopt) << text;
}

} // namespace
} // namespace app
