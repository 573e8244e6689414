// Accelerators as the pages write them ("CmdOrCtrl+Shift+S"), read into the
// toolkit's key and modifiers.

#include "desktop/text.hpp"
#include "menu_gtk.hpp"

#include <string>
#include <vector>

namespace desktop {

namespace {

// "CmdOrCtrl+Shift+S" as the toolkit's key and modifiers.
Result<std::pair<guint, GdkModifierType>> parse_accelerator(std::string_view text) {
    // Splits the text at each plus sign, turns all parts but the last into modifiers and the last
    // into a key name, and leaves the final reading to GTK.
    std::string spec;
    std::string key;
    std::size_t start = 0;
    std::vector<std::string> parts;
    // The bound includes the end of the text so that "Ctrl+" yields a last, empty part, which is
    // refused below. "Ctrl++" gives "Ctrl", moves start to 5, finds the plus there as the last
    // character and adds "+" as the key.
    while (start <= text.size()) {
        std::size_t plus = text.find('+', start);
        // "Ctrl++" names the plus key.
        if (plus == start && plus + 1 == text.size()) {
            parts.emplace_back("+");
            break;
        }
        std::size_t end = plus == std::string_view::npos ? text.size() : plus;
        parts.emplace_back(text.substr(start, end - start));
        if (plus == std::string_view::npos)
            break;
        start = plus + 1;
    }
    auto bad = [&] {
        return fail("invalid accelerator: {}", text);
    };
    if (parts.empty() || parts.back().empty())
        return bad();
    // Modifiers are matched without regard to case. An empty one, as in "Ctrl++S", matches no name
    // and makes the whole accelerator invalid.
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        std::string modifier = ascii_lower(parts[i]);
        if (modifier == "cmdorctrl" || modifier == "commandorcontrol" || modifier == "ctrl" ||
            modifier == "control" || modifier == "cmd" || modifier == "command")
            spec += "<Control>";
        else if (modifier == "alt" || modifier == "option")
            spec += "<Alt>";
        else if (modifier == "shift")
            spec += "<Shift>";
        else if (modifier == "super" || modifier == "meta")
            spec += "<Super>";
        else
            return bad();
    }
    // Maps lower-case names and signs to GDK key names, which are case-sensitive.
    static const std::vector<std::pair<const char*, const char*>> names = {
        {"enter", "Return"},  {"return", "Return"},  {"esc", "Escape"},
        {"escape", "Escape"}, {"space", "space"},    {"plus", "plus"},
        {"+", "plus"},        {"tab", "Tab"},        {"backspace", "BackSpace"},
        {"delete", "Delete"}, {"insert", "Insert"},  {"home", "Home"},
        {"end", "End"},       {"pageup", "Page_Up"}, {"pagedown", "Page_Down"},
        {"up", "Up"},         {"down", "Down"},      {"left", "Left"},
        {"right", "Right"},   {"minus", "minus"},    {"-", "minus"},
        {"=", "equal"},       {",", "comma"},        {".", "period"},
        {"/", "slash"}};
    key = parts.back();
    std::string lower = ascii_lower(key);
    bool named = false;
    for (const auto& [name, symbol] : names)
        if (lower == name) {
            spec += symbol;
            named = true;
            break;
        }
    // A single letter is lowered, since Shift is stated as a modifier and not by the letter's
    // case. Longer names such as F5 keep their spelling for GTK to look up.
    if (!named)
        spec += key.size() == 1 ? lower : key;
    guint keyval = 0;
    GdkModifierType mods = GdkModifierType(0);
    // "CmdOrCtrl+Shift+S" arrives here as "<Control><Shift>s". GTK reports text it cannot read by
    // setting the key to 0.
    gtk_accelerator_parse(spec.c_str(), &keyval, &mods);
    if (keyval == 0)
        return bad();
    return std::pair{keyval, mods};
}

} // namespace

// A null pointer clears the accelerator. Otherwise the text is parsed before any field is written,
// so a failure leaves the node with its former accelerator, and the text, key and modifiers always
// change together.
Result<void> set_accelerator(MenuNode& node, const Json* value) {
    if (!value) {
        node.accelerator.reset();
        node.accel_key = 0;
        node.accel_mods = GdkModifierType(0);
        return {};
    }
    if (!value->is_string())
        return fail("invalid accelerator: expected a text");
    auto [key, mods] = TRY(parse_accelerator(value->get<std::string>()));
    node.accelerator = value->get<std::string>();
    node.accel_key = key;
    node.accel_mods = mods;
    return {};
}

} // namespace desktop
