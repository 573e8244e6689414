#include "desktop/facilities.hpp"

#include <exception>
#include <stdexcept>

namespace desktop {

namespace {

void run_guarded(const FacilityCommand& command, const AppHandle& app, const InvokeRequest& call,
                 const std::shared_ptr<Responder>& responder) {
    try {
        command.handler(app, call, responder);
    } catch (const std::exception& error) {
        responder->respond(fail("internal error: {}", error.what()));
    } catch (...) {
        responder->respond(fail("internal error"));
    }
}

} // namespace

void FacilityTable::add(FacilityCommand command) {
    if (command.key.empty() || !command.handler)
        throw std::logic_error("a facility command needs a key and a handler");
    std::string key = command.key;
    if (!m_commands.try_emplace(std::move(key), std::move(command)).second)
        throw std::logic_error("a facility command is added once");
}

bool FacilityTable::route(const InvokeRequest& call, const std::shared_ptr<Responder>& responder,
                          const AppHandle& app) const {
    auto found = m_commands.find(call.command);
    if (found == m_commands.end())
        return false;
    const FacilityCommand& command = found->second;
    if (command.run == CommandRun::Inline) {
        run_guarded(command, app, call, responder);
        return true;
    }
    // The table outlives every task: it is built once, before the first call.
    app.runtime().spawn([&command, app, call, responder]() mutable {
        run_guarded(command, app, call, responder);
    });
    return true;
}

} // namespace desktop
