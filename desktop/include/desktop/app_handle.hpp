#pragma once

#include <any>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <typeindex>
#include <unordered_map>

#include "desktop/credentials.hpp"
#include "desktop/data_protection.hpp"
#include "desktop/default_apps.hpp"
#include "desktop/main_thread.hpp"
#include "desktop/opener.hpp"
#include "desktop/paths.hpp"
#include "desktop/runtime.hpp"
#include "desktop/windows.hpp"

namespace desktop {

// A cheap, copyable handle on the running application: its identity, its
// services and its managed state. Commands and tasks receive one.
class AppHandle {
public:
    struct Services {
        PathResolver paths;
        std::shared_ptr<Opener> opener;
        std::shared_ptr<Runtime> runtime;
        std::shared_ptr<DefaultApps> default_apps = {};
        std::shared_ptr<CredentialStore> credentials = {};
        std::shared_ptr<DataProtection> data_protection = {};
        std::shared_ptr<WindowManager> windows = {};
        std::shared_ptr<MainThread> main_thread = {};
    };

    explicit AppHandle(Services services) : m_inner(std::make_shared<Inner>(std::move(services))) {}

    const std::string& identifier() const { return m_inner->services.paths.identifier(); }
    const PathResolver& paths() const { return m_inner->services.paths; }
    Opener& opener() const { return *m_inner->services.opener; }
    Runtime& runtime() const { return *m_inner->services.runtime; }
    WindowManager& windows() const { return *m_inner->services.windows; }
    MainThread& main_thread() const { return *m_inner->services.main_thread; }
    DefaultApps& default_apps() const { return *m_inner->services.default_apps; }
    CredentialStore& credentials() const { return *m_inner->services.credentials; }
    DataProtection& data_protection() const { return *m_inner->services.data_protection; }

    // Registers one value of a type as managed state; a type is managed once.
    template <class T>
    void manage(std::shared_ptr<T> value) const {
        std::lock_guard lock(m_inner->state_mutex);
        auto [_, inserted] = m_inner->state.try_emplace(std::type_index(typeid(T)), std::move(value));
        if (!inserted)
            throw std::logic_error("state of this type is already managed");
    }

    // The managed value of a type. Asking for a type never managed is a programmer fault.
    template <class T>
    T& state() const {
        std::lock_guard lock(m_inner->state_mutex);
        auto found = m_inner->state.find(std::type_index(typeid(T)));
        if (found == m_inner->state.end())
            throw std::logic_error("state of this type is not managed");
        return *std::any_cast<std::shared_ptr<T>&>(found->second);
    }

private:
    struct Inner {
        explicit Inner(Services s) : services(std::move(s)) {}
        Services services;
        std::mutex state_mutex;
        std::unordered_map<std::type_index, std::any> state;
    };
    std::shared_ptr<Inner> m_inner;
};

} // namespace desktop
