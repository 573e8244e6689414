#pragma once

// The dialog facility: message boxes and file choosers shown as the desktop's
// own dialogs, and the page's alert and confirm boxes shown the same way.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "desktop/facilities.hpp"
#include "desktop/result.hpp"

struct _WebKitWebView;

namespace desktop {

// ask, confirm, message, open and save. Every command runs on the main
// thread, shows its dialog without waiting for it and answers when the user
// has chosen (a dialog that goes away unanswered answers as cancelled).
void add_dialog_facility(FacilityTable& table);

// Shows the view's alert and confirm boxes as message dialogs of its window;
// prompts and the leave-page question keep the web view's own handling.
void connect_script_dialogs(_WebKitWebView* view);

// Drives the dialogs the way a user would, for the tests.
namespace dialog_testing {

// Opens the display (an X server name such as ":5") for this process.
Result<void> open_display(const std::string& display);

// Runs the main loop's pending work for about this long.
void pump(std::chrono::milliseconds duration);

// The dialog on screen: its window title and, for a message dialog, its text
// kind and buttons; for a file chooser, its action ("open", "folder" or "save"),
// whether it takes several files, its folder, the name typed in and its filters.
struct ShownDialog {
    std::string title;
    bool modal = false;
    std::string transient_for; // the title of the window it belongs to
    std::string kind; // "info", "warning", "error" or "question"
    std::string message;
    std::vector<std::string> buttons;
    bool chooser = false;
    std::string action;
    bool multiple = false;
    std::string folder;
    std::string name;
    std::vector<std::string> filters;
};

// Waits (pumping the main loop) up to that long for a dialog to be shown; a
// file chooser is read once it has entered its folder.
std::optional<ShownDialog> shown_dialog(std::chrono::milliseconds wait = std::chrono::seconds(2));

// Clicks the message dialog's button of that label; false when it has none.
bool press(const std::string& label);

// Chooses the paths in the file chooser and accepts it (a save dialog gets
// the one path's folder and name); false when the chooser would not take them.
bool choose(const std::vector<std::filesystem::path>& paths);

// Whether the chooser's filter shown at that position shows a file of that name.
bool filter_shows(std::size_t filter, const std::string& file_name);

// Closes the dialog as its window's close button or Escape does.
void dismiss();

// Shows an ordinary top-level window of that title (the caller's window).
void show_window(const std::string& title);

// Shows a window of that title whose web view, with its script dialogs
// connected, loads the page; and reads the title the page has set.
void show_page(const std::string& window_title, const std::string& html);
std::string page_title();

} // namespace dialog_testing

} // namespace desktop
