#pragma once

#include "desktop/result.hpp"

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace desktop {

// The link an argument list carries: when it holds exactly one argument after
// the program's path and that argument parses as a URL (parse_url) whose
// scheme is one of the schemes, ignoring case, that URL in its parsed form.
std::optional<std::string> current_link_from_args(const std::vector<std::string>& args,
                                                  const std::vector<std::string>& schemes);

// Links of the program's own URL schemes: the one the program was started
// with, and those that arrive later. Listeners run on the thread that raises
// the event, in the order they were added.
class DeepLinks {
  public:
    // The payload is a JSON array of URL texts.
    using Listener = std::function<void(const std::string& payload)>;

    // The current link is taken from the program's own argument list.
    DeepLinks(std::vector<std::string> schemes, const std::vector<std::string>& args);

    const std::vector<std::string>& schemes() const { return m_schemes; }
    std::optional<std::string> current() const;

    void on_new_urls(Listener listener);

    // Examines an argument list (a later launch's): when it carries a link
    // (current_link_from_args), that link becomes the current one and the
    // listeners get a one-element array of it. Otherwise nothing happens.
    void raise_new_urls(const std::vector<std::string>& args);

  private:
    const std::vector<std::string> m_schemes;
    mutable std::mutex m_mutex;
    std::optional<std::string> m_current;
    std::vector<Listener> m_listeners;
};

// Makes the program the current user's handler of links of the scheme: writes
// the desktop file "<data home>/applications/<desktop_file_id>" that starts
// exec_path with the link (and offers the program for PDF files), then sets it
// as the scheme's default through xdg-mime. The file is replaced atomically,
// and only when its content changes.
Result<void> register_url_scheme(std::string_view scheme, std::string_view desktop_file_id,
                                 const std::filesystem::path& exec_path, std::string_view app_name);

} // namespace desktop
