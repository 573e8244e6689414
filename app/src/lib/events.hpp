#pragma once

#include <string>
#include <vector>

#include "desktop/app_handle.hpp"
#include "desktop/application.hpp"
#include "desktop/json.hpp"

namespace app {

// How paths and links that reach the running program after start-up are
// handed to the web UI, and what the program does on its run events.

// The deep-link facility's part of a second launch: when the arguments hold
// exactly one link of the program's schemes, raise it as a new link.
using NewLinkRaiser = std::function<void(const std::vector<std::string>& args)>;

void on_second_instance(const desktop::AppHandle& app, const NewLinkRaiser& raise_new_link,
                        const std::vector<std::string>& args, const std::string& cwd);
void dispatch_deep_link(const desktop::AppHandle& app, const std::string& link);
// The listener of "deep-link://new-url": a JSON array of URL texts.
void forward_new_urls(const desktop::AppHandle& app, const desktop::Json& payload);
void on_run_event(const desktop::AppHandle& app, const desktop::RunEvent& event);

// A link as the log may show it: up to, not including, its first "?" or "#".
std::string link_for_log(const std::string& text);
// ["a", "b"]: each text quoted with its backslashes and double quotes escaped;
// links shown as link_for_log shows them.
std::string list_for_log(const std::vector<std::string>& texts);

} // namespace app
