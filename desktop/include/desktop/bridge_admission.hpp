#pragma once

// Who may call the command bridge: the program's own pages, from one of its
// own web views, with this launch's key.

#include <optional>
#include <string_view>

namespace desktop {

// The origin of the program's pages, and the headers a call carries.
inline constexpr std::string_view k_page_origin = "app://localhost";
inline constexpr std::string_view k_key_header = "X-Qpdf-Key";
inline constexpr std::string_view k_args_header = "X-Qpdf-Args";

// What every refused call is told, whatever the reason.
inline constexpr std::string_view k_refused_call = "calls are accepted from the program's own pages only";

// A request to the bridge as it arrived; an absent header is none.
struct BridgeCaller {
    bool own_view = false; // made by one of the program's own web views
    std::optional<std::string_view> origin;
    std::optional<std::string_view> method;
    std::optional<std::string_view> key;
};

enum class Admission {
    Call,      // a call to answer
    Preflight, // the page's CORS preflight: answered empty, it carries no key
    Refuse,    // answered 403 with k_refused_call
};

// The admission of a request, given this launch's key (never empty).
Admission admit(const BridgeCaller& caller, std::string_view launch_key);

// Compares two keys in a time that does not depend on where they differ.
bool same_key(std::string_view a, std::string_view b);

} // namespace desktop
