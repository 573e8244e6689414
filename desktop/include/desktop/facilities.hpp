#pragma once

// The desktop shell's facilities as the pages call them: commands keyed
// "plugin:<facility>|<command>", checked against the capability grant before
// they get here. Each facility adds its own commands to the table.

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

#include "desktop/commands.hpp"

namespace desktop {

// A facility command sees the whole call (its scopes, a raw body) and answers
// through the responder, with JSON or with raw bytes, once.
using FacilityHandler =
    std::function<void(const AppHandle& app, const InvokeRequest& call, const std::shared_ptr<Responder>& responder)>;

struct FacilityCommand {
    std::string key;                 // "plugin:fs|read_file"
    CommandRun run = CommandRun::Task; // Inline: on the main thread (windows, dialogs)
    FacilityHandler handler;
    // Takes a large raw body as it arrives (InvokeRequest::body_stream)
    // rather than whole in memory.
    bool streams_body = false;
};

class FacilityTable {
public:
    void add(FacilityCommand command); // a key is added once
    bool contains(const std::string& key) const { return m_commands.contains(key); }
    std::size_t size() const { return m_commands.size(); }
    bool streams_body(const std::string& key) const {
        auto found = m_commands.find(key);
        return found != m_commands.end() && found->second.streams_body;
    }

    // Takes a call whose key is one of the table's and answers it (inline ones
    // before returning, task ones from a worker); false for any other key.
    bool route(const InvokeRequest& call, const std::shared_ptr<Responder>& responder, const AppHandle& app) const;

private:
    std::unordered_map<std::string, FacilityCommand> m_commands;
};

// The facilities of this shell, added to a table. Settings come from the
// program's configuration ("fs": {"requireLiteralLeadingDot": false}, …).
void add_shell_facilities(FacilityTable& table, const Json& facility_settings);

} // namespace desktop
