/*
 * Lets a page open an address with the desktop's default handler or show files in the file
 * manager. Both open commands read the target, refuse a named program and check permission before
 * they reach the opener, so a failed step returns its error and nothing is opened. They differ in
 * that check: one asks the call's scopes, the other a setting read at registration and a fixed
 * prefix rule.
 */
#include "desktop/text.hpp"
#include "facility_support.hpp"

#include <sys/stat.h>

namespace desktop {

namespace {

bool is_word(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

// The shell's open rule: "mailto:", "tel:", "http://" or "https://", a word
// character, then at least one more character that is not a line feed, i.e.
// ^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+ with \w taken as ASCII.
bool shell_open_allows(std::string_view target) {
    for (std::string_view prefix : {"mailto:", "tel:", "http://", "https://"}) {
        if (!target.starts_with(prefix))
            continue;
        std::string_view rest = target.substr(prefix.size());
        return rest.size() >= 2 && is_word(static_cast<unsigned char>(rest[0])) && rest[1] != '\n';
    }
    return false;
}

// Opening with a program the page names is not offered: only the desktop's
// default handler opens anything.
Result<void> refuse_named_program(const Json& args) {
    if (member(args, "with"))
        return fail("opening with a chosen program is not supported");
    return {};
}

// A missing argument and one of another type give the same error; an empty text passes.
Result<std::string> text_arg(const Json& args, const char* key) {
    const Json* value = member(args, key);
    if (!value || !value->is_string())
        return fail("invalid args `{}`: expected a text", key);
    return value->get<std::string>();
}

Result<Answer> open_url(const AppHandle& app, const InvokeRequest& call) {
    std::string url = TRY(text_arg(call.args, "url"));
    TRY(refuse_named_program(call.args));
    // A call that carries no scopes is refused like one whose scopes do not match.
    if (!call.scopes || !call.scopes->allows_url(url))
        return fail("Not allowed to open url {}", url);
    TRY(app.opener().open_url(url));
    return Answer(nullptr);
}

// Checks the whole list before revealing anything, so one bad path fails the call with no item
// shown.
Result<Answer> reveal_item_in_dir(const AppHandle& app, const InvokeRequest& call) {
    const Json* paths = member(call.args, "paths");
    if (!paths || !paths->is_array() || paths->empty())
        return fail("invalid args `paths`: expected a list of paths");
    std::vector<std::filesystem::path> items;
    for (const Json& path : *paths) {
        if (!path.is_string())
            return fail("invalid args `paths`: expected a list of paths");
        std::string text = path.get<std::string>();
        auto normal = normalize_path(text, "");
        if (!normal)
            return fail("path must be absolute: {}", text);
        struct stat info {};
        // lstat looks at the link itself, so a symbolic link whose target is gone can still be
        // revealed.
        if (::lstat(normal->c_str(), &info) != 0)
            return fail("failed to reveal {}: {}", text, os_error_text(errno));
        items.emplace_back(*normal);
    }
    TRY(reveal_in_file_manager(items, app.opener()));
    return Answer(nullptr);
}

// Adapts a function that returns its answer to the table's responder form; success and failure
// both go out through the one respond call.
void add(FacilityTable& table, std::string key,
         Result<Answer> (*body)(const AppHandle&, const InvokeRequest&)) {
    table.add({std::move(key), CommandRun::Task,
               [body](const AppHandle& app, const InvokeRequest& call,
                      const std::shared_ptr<Responder>& responder) {
                   responder->respond(body(app, call));
               }});
}

} // namespace

void add_opener_facility(FacilityTable& table) {
    add(table, "plugin:opener|open_url", open_url);
    add(table, "plugin:opener|reveal_item_in_dir", reveal_item_in_dir);
}

void add_shell_open_facility(FacilityTable& table, const Json& facility_settings) {
    // The page may open targets only when the configuration enables it.
    const Json* shell = member(facility_settings, "shell");
    const Json* enabled = shell ? member(*shell, "open") : nullptr;
    // Only the boolean true enables opening; a missing member or a value of another type leaves it
    // off.
    bool open_enabled = enabled && enabled->is_boolean() && enabled->get<bool>();
    // The command is registered even when opening is off, so the page gets a stated refusal.
    table.add({"plugin:shell|open", CommandRun::Task,
               [open_enabled](const AppHandle& app, const InvokeRequest& call,
                              const std::shared_ptr<Responder>& responder) {
                   // The inner lambda gives TRY and fail a Result to return, which the outer one
                   // then passes to respond.
                   responder->respond([&]() -> Result<Answer> {
                       std::string target = TRY(text_arg(call.args, "path"));
                       TRY(refuse_named_program(call.args));
                       if (!open_enabled)
                           return fail("opening targets is not enabled");
                       if (!shell_open_allows(target))
                           return fail("Not allowed to open {}: only mailto:, tel:, http:// and https:// "
                                       "addresses are opened",
                                       target);
                       TRY(app.opener().open_url(target));
                       return Answer(nullptr);
                   }());
               }});
}

} // namespace desktop
