#include "desktop/deep_link.hpp"
#include "desktop/files.hpp"
#include "desktop/paths.hpp"
#include "desktop/process.hpp"
#include "desktop/text.hpp"

#include <algorithm>
#include <variant>

// The desktop's way to pick a program for a URL scheme: a desktop entry that
// lists "x-scheme-handler/<scheme>" among its types, made the default for that
// type in the user's mimeapps.list (which xdg-mime edits for us).

namespace desktop {

namespace fs = std::filesystem;

namespace {

bool is_ascii_alpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_ascii_digit(char c) {
    return c >= '0' && c <= '9';
}
bool is_control(char c) {
    return static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
}

// scheme = ALPHA *( ALPHA / DIGIT / "+" / "-" / "." )
bool valid_scheme(std::string_view scheme) {
    if (scheme.empty() || !is_ascii_alpha(scheme.front()))
        return false;
    return std::ranges::all_of(scheme, [](char c) {
        return is_ascii_alpha(c) || is_ascii_digit(c) || c == '+' || c == '-' || c == '.';
    });
}

// A desktop-file id is a file name in the applications folder.
bool valid_desktop_file_id(std::string_view id) {
    return id.size() > 8 && id.ends_with(".desktop") && id.front() != '.' && id.front() != '-' &&
           id.find('/') == std::string_view::npos && std::ranges::none_of(id, is_control);
}

// The escapes of a string value in a desktop entry: "\\", "\n", "\t", "\r",
// and "\s" for a leading space. Other control characters cannot be written.
Result<std::string> escape_value(std::string_view text, std::string_view what) {
    if (!is_valid_utf8(text))
        return fail("the {} is not valid UTF-8", what);
    std::string out;
    for (char c : text) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\r':
            out += "\\r";
            break;
        case ' ':
            out += out.empty() ? "\\s" : " ";
            break;
        default:
            if (is_control(c))
                return fail("the {} contains a control character", what);
            out += c;
        }
    }
    return out;
}

// One argument of an Exec line: in double quotes when it holds a reserved
// character, with '"', '`', '$' and '\' escaped inside them, and "%" written
// "%%" so that it is no field code.
std::string quote_exec_argument(std::string_view argument) {
    constexpr std::string_view reserved = " \t\n\"'\\><~|&;$*?#()`";
    bool quote = argument.empty() || argument.find_first_of(reserved) != std::string_view::npos;
    std::string out;
    if (quote)
        out += '"';
    for (char c : argument) {
        if (quote && (c == '"' || c == '`' || c == '$' || c == '\\'))
            out += '\\';
        out += c;
        if (c == '%')
            out += '%';
    }
    if (quote)
        out += '"';
    return out;
}

Result<std::string> desktop_entry(std::string_view scheme, const fs::path& exec_path,
                                  std::string_view app_name) {
    auto name = TRY(escape_value(app_name, "application name"));
    // The quoting above is undone after the string escapes, so they go on top.
    auto exec = TRY(escape_value(quote_exec_argument(exec_path.native()) + " %u", "program's path"));
    return fmt::format("[Desktop Entry]\n"
                       "Type=Application\n"
                       "Name={}\n"
                       "Exec={}\n"
                       "Terminal=false\n"
                       "MimeType=x-scheme-handler/{};application/pdf;\n",
                       name, exec, scheme);
}

// Runs xdg-mime with the arguments and waits for it.
Result<void> run_xdg_mime(std::vector<std::string> args) {
    ProcessCommand command("xdg-mime");
    command.args = std::move(args);
    auto spawned = spawn_process(command);
    if (!spawned)
        return fail("cannot run xdg-mime: {}", spawned.error());
    std::string errors;
    std::optional<Terminated> end;
    while (auto event = spawned->events.next_event()) {
        if (auto* line = std::get_if<StderrLine>(&*event))
            errors += line->text();
        else if (auto* terminated = std::get_if<Terminated>(&*event))
            end = *terminated;
    }
    if (!end || end->code != 0) {
        std::string status = end && end->code     ? fmt::format("exit code {}", *end->code)
                             : end && end->signal ? fmt::format("signal {}", *end->signal)
                                                  : std::string("no exit status");
        std::string detail(trim_unicode_white_space(errors));
        return fail("xdg-mime failed ({}){}{}", status, detail.empty() ? "" : ": ", detail);
    }
    return {};
}

} // namespace

Result<void> register_url_scheme(std::string_view scheme, std::string_view desktop_file_id,
                                 const fs::path& exec_path, std::string_view app_name) {
    if (!valid_scheme(scheme))
        return fail("invalid URL scheme \"{}\"", scheme);
    if (!valid_desktop_file_id(desktop_file_id))
        return fail("invalid desktop file id \"{}\"", desktop_file_id);
    auto entry = TRY(desktop_entry(scheme, exec_path, app_name));

    auto folder = TRY(user_data_home()) / "applications";
    if (auto error = create_dir_all(folder))
        return fail("cannot create the folder {}: {}", path_to_text(folder), os_error_text(error));
    auto file = folder / desktop_file_id;
    if (auto current = read_file(file); !current || *current != entry)
        if (auto error = write_file_atomically(file, entry, 0644))
            return fail("cannot write {}: {}", path_to_text(file), os_error_text(error));

    return run_xdg_mime(
        {"default", std::string(desktop_file_id), fmt::format("x-scheme-handler/{}", scheme)});
}

} // namespace desktop
