#include "desktop/url.hpp"

#include <glib.h>

namespace desktop {

std::optional<std::string> parse_url(std::string_view text) {
    // GUri reads a C string: a NUL inside would cut the text short.
    if (text.find('\0') != std::string_view::npos)
        return std::nullopt;
    std::string input(text);
    // ENCODED keeps every component as written instead of decoding and
    // re-encoding it; NON_DNS leaves the host alone; PARSE_RELAXED takes what
    // a browser's address bar takes (stray "%", surrounding spaces).
    auto flags =
        static_cast<GUriFlags>(G_URI_FLAGS_ENCODED | G_URI_FLAGS_NON_DNS | G_URI_FLAGS_PARSE_RELAXED);
    GUri* uri = g_uri_parse(input.c_str(), flags, nullptr);
    if (!uri)
        return std::nullopt;
    // The relaxed reading can end a host at a ";" and leave a path that does
    // not start with "/" (as in "x://h;p/"). GLib cannot write such a URI back
    // and fails an assertion trying: it is no URL.
    const char* host = g_uri_get_host(uri);
    const char* path = g_uri_get_path(uri);
    if (host ? (path[0] != '\0' && path[0] != '/') : (path[0] == '/' && path[1] == '/')) {
        g_uri_unref(uri);
        return std::nullopt;
    }
    gchar* written = g_uri_to_string(uri);
    g_uri_unref(uri);
    if (!written)
        return std::nullopt;
    std::string answer(written);
    g_free(written);
    return answer;
}

} // namespace desktop
