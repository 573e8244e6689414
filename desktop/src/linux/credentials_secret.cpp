#include "desktop/credentials.hpp"
#include "desktop/data_protection.hpp"

#include <libsecret/secret.h>

#include <fmt/format.h>

#include "desktop/text.hpp"

namespace desktop {

namespace {

// Items are found by the two attributes and by the schema's name, so an item
// of another program that happens to use the same attribute names is never
// taken for one of ours.
const SecretSchema* credential_schema() {
    static const SecretSchema schema = [] {
        SecretSchema s{};
        s.name = "dev.tevk.desktop.Credential";
        s.flags = SECRET_SCHEMA_NONE;
        s.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
        s.attributes[1] = {"user", SECRET_SCHEMA_ATTRIBUTE_STRING};
        s.attributes[2] = {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING};
        return s;
    }();
    return &schema;
}

Failure take_failure(GError* error, std::string_view what) {
    std::string message = error ? to_utf8_lossy(error->message) : std::string(what);
    if (error)
        g_error_free(error);
    return fail(std::move(message));
}

// Secret Service through libsecret's blocking calls. Each call connects to the
// shared service proxy and runs its own main context on the calling thread.
class SecretServiceCredentials final : public CredentialStore {
public:
    Result<std::optional<std::string>> get(std::string_view service, std::string_view user) override {
        std::string s(service), u(user);
        GError* error = nullptr;
        SecretValue* value = secret_password_lookup_binary_sync(credential_schema(), nullptr, &error, "service",
                                                                s.c_str(), "user", u.c_str(), nullptr);
        if (error)
            return take_failure(error, "");
        if (!value)
            return std::optional<std::string>();
        gsize length = 0;
        const gchar* bytes = secret_value_get(value, &length);
        std::string secret(bytes ? bytes : "", bytes ? length : 0);
        secret_value_unref(value);
        if (!is_valid_utf8(secret))
            return fail("the stored secret is not UTF-8 text");
        return std::optional<std::string>(std::move(secret));
    }

    Result<void> set(std::string_view service, std::string_view user, std::string_view secret) override {
        std::string s(service), u(user);
        std::string label = fmt::format("{} ({})", service, user);
        SecretValue* value = secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain");
        GError* error = nullptr;
        gboolean stored = secret_password_store_binary_sync(credential_schema(), SECRET_COLLECTION_DEFAULT,
                                                            label.c_str(), value, nullptr, &error, "service",
                                                            s.c_str(), "user", u.c_str(), nullptr);
        secret_value_unref(value);
        if (error || !stored)
            return take_failure(error, "the secret service did not store the secret");
        return {};
    }

    Result<bool> remove(std::string_view service, std::string_view user) override {
        std::string s(service), u(user);
        GError* error = nullptr;
        gboolean removed = secret_password_clear_sync(credential_schema(), nullptr, &error, "service", s.c_str(),
                                                      "user", u.c_str(), nullptr);
        if (error)
            return take_failure(error, "");
        return removed != FALSE;
    }
};

// Linux has no protection of data bound to the user's logon; secrets belong
// in the Secret Service instead.
class UnavailableDataProtection final : public DataProtection {
public:
    bool available() const override { return false; }
    Result<std::string> protect(std::string_view) override { return fail(k_message); }
    Result<std::string> unprotect(std::string_view) override { return fail(k_message); }

private:
    static constexpr const char* k_message = "data protection is not available on this system";
};

} // namespace

std::shared_ptr<CredentialStore> make_secret_service_credentials() {
    return std::make_shared<SecretServiceCredentials>();
}

std::shared_ptr<DataProtection> make_user_data_protection() { return std::make_shared<UnavailableDataProtection>(); }

} // namespace desktop
