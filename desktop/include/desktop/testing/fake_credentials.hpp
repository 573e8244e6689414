#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "desktop/credentials.hpp"

namespace desktop::testing {

// A credential store in memory that can be told to fail. Each failure text,
// when not empty, makes every call of that operation fail with it.
class FakeCredentials final : public CredentialStore {
public:
    Result<std::optional<std::string>> get(std::string_view service, std::string_view user) override {
        std::lock_guard lock(m_mutex);
        if (!get_failure.empty())
            return fail(get_failure);
        auto found = entries.find(key(service, user));
        if (found == entries.end())
            return std::optional<std::string>();
        return std::optional<std::string>(found->second);
    }

    Result<void> set(std::string_view service, std::string_view user, std::string_view secret) override {
        std::lock_guard lock(m_mutex);
        if (!set_failure.empty())
            return fail(set_failure);
        if (!forget_writes)
            entries[key(service, user)] = std::string(secret);
        return {};
    }

    Result<bool> remove(std::string_view service, std::string_view user) override {
        std::lock_guard lock(m_mutex);
        if (!remove_failure.empty())
            return fail(remove_failure);
        return entries.erase(key(service, user)) > 0;
    }

    static std::pair<std::string, std::string> key(std::string_view service, std::string_view user) {
        return {std::string(service), std::string(user)};
    }

    // Set these before the calls that use them (the fake does not guard them).
    std::map<std::pair<std::string, std::string>, std::string> entries;
    std::string get_failure;
    std::string set_failure;
    std::string remove_failure;
    bool forget_writes = false; // writes report success and keep nothing

private:
    std::mutex m_mutex;
};

} // namespace desktop::testing
