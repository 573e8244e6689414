/*
 * Recognises a link handed over in a program's arguments and keeps the latest one. The constructor
 * reads the first arguments; raise_new_urls takes later ones, stores their link and then tells the
 * listeners. The mutex guards the stored link and the listener list.
 */
#include "desktop/deep_link.hpp"

#include "desktop/json.hpp"
#include "desktop/text.hpp"
#include "desktop/url.hpp"

#include <algorithm>
#include <utility>

namespace desktop {

std::optional<std::string> current_link_from_args(const std::vector<std::string>& args,
                                                  const std::vector<std::string>& schemes) {
    // Exactly two entries count, with the link as the second; further arguments mean no link.
    if (args.size() != 2)
        return std::nullopt;
    auto url = parse_url(args[1]);
    if (!url)
        return std::nullopt;
    std::string_view scheme = std::string_view(*url).substr(0, url->find(':'));
    bool ours = std::ranges::any_of(
        schemes, [&](const std::string& s) { return equals_ignoring_ascii_case(s, scheme); });
    if (!ours)
        return std::nullopt;
    return url;
}

// m_schemes must be declared before m_current, whose initial value is computed from it.
DeepLinks::DeepLinks(std::vector<std::string> schemes, const std::vector<std::string>& args)
    : m_schemes(std::move(schemes)), m_current(current_link_from_args(args, m_schemes)) {}

std::optional<std::string> DeepLinks::current() const {
    std::lock_guard lock(m_mutex);
    return m_current;
}

void DeepLinks::on_new_urls(Listener listener) {
    std::lock_guard lock(m_mutex);
    m_listeners.push_back(std::move(listener));
}

void DeepLinks::raise_new_urls(const std::vector<std::string>& args) {
    auto link = current_link_from_args(args, m_schemes);
    if (!link)
        return;
    std::vector<Listener> listeners;
    {
        std::lock_guard lock(m_mutex);
        // Stored before the listeners are called, so that current() gives them this link or a
        // later one.
        m_current = link;
        listeners = m_listeners;
    }
    // Listeners run outside the lock: they may well ask for current().
    std::string payload = Json::array({*link}).dump(-1, ' ', false, Json::error_handler_t::replace);
    for (const auto& listener : listeners)
        listener(payload);
}

} // namespace desktop
