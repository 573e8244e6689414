#pragma once

// An X server of the test process's own (Xvfb), started once and kept for the
// life of the process: GTK cannot let go of a display it opened. DISPLAY names
// it once it accepts connections.

#include <cstdlib>
#include <optional>
#include <string>
#include <variant>

#include "desktop/process.hpp"
#include "desktop/result.hpp"

namespace desktop::testing {

// The display's name (":N"), or why there is none.
inline Result<std::string> start_private_display() {
    static std::optional<SpawnedProcess> server;
    static Result<std::string> started = []() -> Result<std::string> {
        auto spawned = spawn_process(ProcessCommand("Xvfb")
                                         .arg("-displayfd")
                                         .arg("1")
                                         .arg("-nolisten")
                                         .arg("tcp")
                                         .arg("-screen")
                                         .arg("0")
                                         .arg("1280x1024x24"));
        if (!spawned)
            return fail("Xvfb did not start: {}", spawned.error());
        server.emplace(std::move(*spawned));
        // The server writes its display number once it accepts connections.
        while (auto event = server->events.next_event()) {
            if (auto* line = std::get_if<StdoutLine>(&*event)) {
                std::string number = line->text();
                number.erase(number.find_last_not_of("\r\n") + 1);
                std::string display = ":" + number;
                ::setenv("DISPLAY", display.c_str(), 1);
                return display;
            }
            if (std::holds_alternative<Terminated>(*event))
                break;
        }
        return fail("Xvfb ended without a display");
    }();
    return started;
}

} // namespace desktop::testing
