#pragma once

// The command bridge on WebKitGTK: requests of the ipc: scheme are admitted,
// read into calls and routed to the facilities or to the program's handler.

#include "desktop/app_handle.hpp"
#include "desktop/application.hpp"
#include "desktop/bulk_server.hpp"
#include "desktop/capabilities.hpp"
#include "desktop/facilities.hpp"
#include "desktop/main_thread.hpp"

#include <memory>
#include <optional>
#include <string>

typedef struct _WebKitURISchemeRequest WebKitURISchemeRequest;

namespace desktop {

class Bridge {
  public:
    // `app` outlives the bridge.
    Bridge(const AppHandle& app, std::shared_ptr<MainThread> main, std::shared_ptr<const ResolvedGrant> grant,
           InvokeHandler invoke, const Json& facility_settings);

    // This launch's key: the page's bridge runtime carries it on every call.
    const std::string& key() const { return m_key; }

    // Where a window's page sends large bodies (the bulk endpoint's address
    // and a key of the window's own), when the endpoint runs.
    struct BulkDoor {
        std::string url;
        std::string key;
    };
    std::optional<BulkDoor> open_window(const std::string& label);
    void close_window(const std::string& label);

    // Answers one request of the ipc: scheme, on the main thread. `window` is
    // the label of the program's window whose web view made the request, none
    // when the request came from a view that is not one of them.
    void handle(WebKitURISchemeRequest* request, const std::optional<std::string>& window);

  private:
    void call(WebKitURISchemeRequest* request, std::string command, const std::string& window,
              const std::shared_ptr<Responder>& responder);
    // A call of the bulk endpoint, on its connection's thread.
    void call_bulk(BulkCall call, BridgeResponder::Send send);
    // Whether the window may call the command (the capability grant, for a
    // facility command) and, if so, within which scopes.
    Result<std::optional<ScopeSet>> check(const std::string& command, const std::string& window) const;
    // Runs a call, on the main thread.
    void dispatch(InvokeRequest invoke, const std::shared_ptr<Responder>& responder);

    const AppHandle& m_app;
    std::shared_ptr<MainThread> m_main;
    std::shared_ptr<const ResolvedGrant> m_grant;
    InvokeHandler m_invoke;
    FacilityTable m_facilities;
    std::string m_key;
    // Last, so that it goes first: its connections call into the rest.
    std::unique_ptr<BulkServer> m_bulk;
};

} // namespace desktop
