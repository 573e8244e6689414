#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/result.hpp"

namespace desktop {

// The system's store of secrets, one secret text per entry, an entry named by
// a service and a user. "No entry" is an outcome of its own, never a failure;
// a failure carries the store's message, which never holds the secret.
//
// Every call may block (on the system's store, or on the user unlocking it):
// call from worker threads only, never from the main thread.
class CredentialStore {
public:
    virtual ~CredentialStore() = default;

    // The entry's secret (possibly empty text), or nothing when there is no
    // entry. A stored secret that is not UTF-8 text is a failure.
    virtual Result<std::optional<std::string>> get(std::string_view service, std::string_view user) = 0;

    // Creates the entry or replaces its secret whole.
    virtual Result<void> set(std::string_view service, std::string_view user, std::string_view secret) = 0;

    // Deletes the entry; answers false when there was none.
    virtual Result<bool> remove(std::string_view service, std::string_view user) = 0;
};

// The desktop's Secret Service (the default collection), through libsecret.
std::shared_ptr<CredentialStore> make_secret_service_credentials();

} // namespace desktop
