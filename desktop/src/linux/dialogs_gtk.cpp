// The dialog facility on GTK: message dialogs and file choosers, shown
// without blocking the main loop and answered from their "response" signal.

#include "../facilities/dialogs.hpp"
#include "../facilities/facility_support.hpp"
#include "desktop/text.hpp"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <gtk/gtk.h>
#include <memory>
#include <utility>
#include <webkit2/webkit2.h>

namespace desktop {

namespace {

// Where a shown dialog's answer goes. It answers once: from the response, or
// as a cancel when the dialog is destroyed without one.
struct Pending {
    std::function<void(int response)> done;
    // Set before `done` runs, so that a second response, or the dialog's destruction, finds it
    // true and does nothing.
    bool answered = false;
};

void answer(Pending& pending, int response) {
    if (pending.answered)
        return;
    pending.answered = true;
    pending.done(response);
}

// Shows the dialog and calls `done` with its response once, then destroys it.
void present(GtkWidget* dialog, std::function<void(int response)> done) {
    // Owned by the signal connection from here on: the connection's destroy notice below deletes
    // it, whichever way the dialog ends.
    auto* pending = new Pending{std::move(done)};
    g_signal_connect_data(
        dialog, "response", G_CALLBACK(+[](GtkDialog* self, gint response, gpointer data) {
            // The answer comes before the destruction because a file chooser's `done` still reads
            // the chosen files from the dialog.
            answer(*static_cast<Pending*>(data), response);
            gtk_widget_destroy(GTK_WIDGET(self));
        }),
        pending,
        [](gpointer data, GClosure*) {
            // Runs when the handler goes away with its dialog. After a normal response the call to
            // answer does nothing; when the dialog was destroyed unanswered, for example along
            // with its parent, it delivers the cancel, so the caller is not left waiting.
            auto* gone = static_cast<Pending*>(data);
            answer(*gone, GTK_RESPONSE_DELETE_EVENT);
            delete gone;
        },
        GConnectFlags(0));
    gtk_window_present(GTK_WINDOW(dialog));
}

// The window a dialog belongs to: the program's focused window, else its
// first shown ordinary window. The program has one window, "main".
GtkWindow* calling_window() {
    // The list is ours to free, the windows in it are not.
    GList* toplevels = gtk_window_list_toplevels();
    GtkWindow* chosen = nullptr;
    for (GList* item = toplevels; item; item = item->next) {
        GtkWindow* window = GTK_WINDOW(item->data);
        // Skipping dialogs keeps a new dialog from being attached to itself or to another one; the
        // type and hint tests leave out popups, menus and tooltips.
        if (GTK_IS_DIALOG(window) || !gtk_widget_get_visible(GTK_WIDGET(window)) ||
            gtk_window_get_window_type(window) != GTK_WINDOW_TOPLEVEL ||
            gtk_window_get_type_hint(window) != GDK_WINDOW_TYPE_HINT_NORMAL)
            continue;
        // An active window ends the search at once, even when an earlier window was already noted
        // as the fallback.
        if (gtk_window_is_active(window)) {
            chosen = window;
            break;
        }
        if (!chosen)
            chosen = window;
    }
    g_list_free(toplevels);
    return chosen;
}

// Ties the dialog to its window: it stays above it, blocks input to it and is destroyed with it.
// That destruction still produces an answer, through the destroy notice in present. Without a
// parent the dialog stands alone and is not modal.
void belong_to(GtkWidget* dialog, GtkWindow* parent) {
    if (!parent)
        return;
    gtk_window_set_transient_for(GTK_WINDOW(dialog), parent);
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
}

// ---- message dialogs ----

struct Button {
    // Shown on the button, and for the message command also the text that chosen_label answers
    // with.
    std::string label;
    // A GTK response id. The code tells buttons apart by this, never by the label, which the
    // caller may choose freely.
    int response;
};

// A missing kind means info. A string that is none of the three names falls through to the same
// failure as a value of another type.
Result<GtkMessageType> message_kind(const Json& kind) {
    if (kind.is_null())
        return GTK_MESSAGE_INFO;
    if (kind.is_string()) {
        const auto& name = kind.get_ref<const std::string&>();
        if (name == "info")
            return GTK_MESSAGE_INFO;
        if (name == "warning")
            return GTK_MESSAGE_WARNING;
        if (name == "error")
            return GTK_MESSAGE_ERROR;
    }
    return fail("unknown variant {}, expected one of `info`, `warning`, `error`", describe_json_value(kind));
}

// Used as the check in k_kind. The handlers dereference the result of message_kind without testing
// it, so a kind that would fail there has to be refused while the arguments are read.
Result<void> check_kind(const Json& kind) {
    TRY(message_kind(kind));
    return {};
}

// A message dialog with these buttons, in this order, left to right. The
// labels are shown as given: no underscore is taken for a mnemonic.
GtkWidget* message_dialog(const std::string& title, const std::string& message, GtkMessageType kind,
                          const std::vector<Button>& buttons) {
    // The message goes in as an argument of "%s", not as the format itself, or a text such as
    // "100% done" would be read as a format. The parent is left null here and set by belong_to.
    GtkWidget* dialog =
        gtk_message_dialog_new(nullptr, GtkDialogFlags(0), kind, GTK_BUTTONS_NONE, "%s", message.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
    for (const auto& button : buttons) {
        GtkWidget* widget = gtk_button_new_with_label(button.label.c_str());
        // GTK lets only a widget that can be the default become it, so this has to precede the
        // choice of the default response below.
        gtk_widget_set_can_default(widget, TRUE);
        gtk_widget_show(widget);
        // Connects the button's click to the dialog's "response" signal with this id, which is
        // what present listens to.
        gtk_dialog_add_action_widget(GTK_DIALOG(dialog), widget, button.response);
    }
    // The last button is the one Enter activates. The callers put the affirmative button last, so
    // the order of the list decides the default as well as the layout.
    if (!buttons.empty())
        gtk_dialog_set_default_response(GTK_DIALOG(dialog), buttons.back().response);
    belong_to(dialog, calling_window());
    return dialog;
}

// An empty text counts as missing, so an empty label or title gets the fallback instead of showing
// a blank one.
std::string text_or(const std::optional<std::string>& text, const char* fallback) {
    return text && !text->empty() ? *text : std::string(fallback);
}

// The message command's buttons: none (one "Ok", or the okButtonLabel), a
// preset name, or custom labels {ok}, {ok, cancel}, {yes, no} or {yes, no, cancel}.
Result<std::vector<Button>> message_buttons(const Json& buttons, const std::optional<std::string>& ok_label) {
    // The label from okButtonLabel replaces "Ok" here and in the two presets that have an Ok
    // button; the Yes and No presets and custom labels ignore it.
    if (buttons.is_null())
        return std::vector<Button>{{text_or(ok_label, "Ok"), GTK_RESPONSE_OK}};
    if (buttons.is_string()) {
        const auto& preset = buttons.get_ref<const std::string&>();
        if (preset == "Ok")
            return std::vector<Button>{{text_or(ok_label, "Ok"), GTK_RESPONSE_OK}};
        if (preset == "OkCancel")
            return std::vector<Button>{{"Cancel", GTK_RESPONSE_CANCEL},
                                       {text_or(ok_label, "Ok"), GTK_RESPONSE_OK}};
        if (preset == "YesNo")
            return std::vector<Button>{{"No", GTK_RESPONSE_NO}, {"Yes", GTK_RESPONSE_YES}};
        if (preset == "YesNoCancel")
            return std::vector<Button>{
                {"Cancel", GTK_RESPONSE_CANCEL}, {"No", GTK_RESPONSE_NO}, {"Yes", GTK_RESPONSE_YES}};
        return fail("unknown buttons {}", describe_json_value(buttons));
    }
    if (!buttons.is_object())
        return fail("invalid type: {}, expected buttons", describe_json_value(buttons));
    // Reads one custom label. An absent key and an explicit null both mean no such button, while
    // an empty string is kept as a label; other types fail.
    auto label = [&](const char* key) -> Result<std::optional<std::string>> {
        auto found = buttons.find(key);
        if (found == buttons.end() || found->is_null())
            return std::optional<std::string>();
        if (!found->is_string())
            return fail("invalid type: {}, expected a button label", describe_json_value(*found));
        return std::optional<std::string>(found->get<std::string>());
    };
    auto ok = TRY(label("ok"));
    auto yes = TRY(label("yes"));
    auto no = TRY(label("no"));
    auto cancel = TRY(label("cancel"));
    std::vector<Button> shown;
    // Cancel goes first and the affirmative button last, as in the presets. {yes: "Save", no:
    // "Discard", cancel: "Back"} gives Back, Discard, Save, with Save as the default.
    if (yes && no && !ok) {
        if (cancel)
            shown.push_back({*cancel, GTK_RESPONSE_CANCEL});
        shown.push_back({*no, GTK_RESPONSE_NO});
        shown.push_back({*yes, GTK_RESPONSE_YES});
    } else if (ok && !yes && !no) {
        if (cancel)
            shown.push_back({*cancel, GTK_RESPONSE_CANCEL});
        shown.push_back({*ok, GTK_RESPONSE_OK});
    } else {
        // Reached by incomplete or mixed sets, such as {yes} alone, {cancel} alone or {ok, yes}.
        // The doubled braces print as single ones.
        return fail("expected buttons {{ok}}, {{ok, cancel}}, {{yes, no}} or {{yes, no, cancel}}");
    }
    return shown;
}

// The check for the message command's `buttons`. It can leave out the Ok label because that label
// changes a button's text, never whether the buttons are accepted.
Result<void> check_buttons(const Json& buttons) {
    TRY(message_buttons(buttons, std::nullopt));
    return {};
}

// The label a message dialog answers for a response: the chosen button's, or
// for a dialog closed without a choice, its cancel, else its no, else its only button.
std::string chosen_label(const std::vector<Button>& buttons, int response) {
    for (const auto& button : buttons)
        if (button.response == response)
            return button.label;
    // The close response matches no button, so it ends up here. YesNoCancel closed without a
    // choice answers "Cancel", YesNo answers "No" and a lone Ok button answers "Ok". Yes is not
    // among the fallbacks: closing a dialog must not count as consent.
    for (int fallback : {GTK_RESPONSE_CANCEL, GTK_RESPONSE_NO, GTK_RESPONSE_OK})
        for (const auto& button : buttons)
            if (button.response == fallback)
                return button.label;
    // Needs a list that is not empty, which message_buttons guarantees by returning at least one
    // button whenever it succeeds.
    return buttons.front().label;
}

// These three are shared by ask, confirm and message, so the commands read their common arguments
// by the same rules.
const ArgSpec k_message{"message", ArgKind::Text};
const ArgSpec k_title{"title", ArgKind::Text, true};
const ArgSpec k_kind{"kind", ArgKind::Any, true, check_kind};

// ask {message, title, kind, yesButtonLabel, noButtonLabel} and confirm
// {message, title, kind, okButtonLabel, cancelButtonLabel}: true for the
// affirmative button, false for the other one or a dialog closed without a choice.
FacilityHandler question(const char* yes_key, const char* no_key, const char* yes_default,
                         const char* no_default) {
    // The keys and default labels are captured as pointers, not as text, so they must outlive the
    // handler; add_dialog_facility passes string literals.
    return [=](const AppHandle&, const InvokeRequest& call, const std::shared_ptr<Responder>& responder) {
        auto args = read_args(
            call.command,
            {k_message, k_title, k_kind, {yes_key, ArgKind::Text, true}, {no_key, ArgKind::Text, true}},
            call.args);
        if (!args)
            return responder->respond(Failure(args.error()));
        // The negative button comes first and the affirmative last, which makes the affirmative
        // one the default. Both use the Yes and No response ids even when they read "Ok" and
        // "Cancel", so one comparison serves both commands.
        std::vector<Button> buttons{{text_or(args->optional_text(no_key), no_default), GTK_RESPONSE_NO},
                                    {text_or(args->optional_text(yes_key), yes_default), GTK_RESPONSE_YES}};
        GtkWidget* dialog = message_dialog(args->optional_text("title").value_or(""), args->text("message"),
                                           *message_kind(args->value("kind")), buttons);
        // The handler returns while the dialog is still open; the captured shared pointer keeps
        // the responder alive until the user answers. Any response other than Yes, the close
        // response included, gives false.
        present(dialog,
                [responder](int response) { responder->respond(Answer(response == GTK_RESPONSE_YES)); });
    };
}

void message(const AppHandle&, const InvokeRequest& call, const std::shared_ptr<Responder>& responder) {
    auto args = read_args(call.command,
                          {k_message,
                           k_title,
                           k_kind,
                           {"okButtonLabel", ArgKind::Text, true},
                           {"buttons", ArgKind::Any, true, check_buttons}},
                          call.args);
    if (!args)
        return responder->respond(Failure(args.error()));
    // Dereferenced without a test because check_buttons has the same rules and stands in the
    // argument list above.
    auto buttons = *message_buttons(args->value("buttons"), args->optional_text("okButtonLabel"));
    GtkWidget* dialog = message_dialog(args->optional_text("title").value_or(""), args->text("message"),
                                       *message_kind(args->value("kind")), buttons);
    // The buttons are copied into the closure, since the response has to be turned back into a
    // label after this function has returned.
    present(dialog, [responder, buttons](int response) {
        responder->respond(Answer(chosen_label(buttons, response)));
    });
}

// ---- file choosers ----

struct Filter {
    std::string name;
    // Written without a leading dot, as extension_pattern adds "*." itself: "pdf", not ".pdf".
    std::vector<std::string> extensions;
};

// The options of open and save after their types were checked. Both commands read all of them, but
// saving ignores `multiple` and `directory`, and choosing a folder ignores `filters`.
struct ChooserOptions {
    std::optional<std::string> title;
    std::optional<std::filesystem::path> default_path;
    std::vector<Filter> filters;
    bool multiple = false;
    bool directory = false;
};

// Stops at the first option of a wrong type and returns a failure that names it; chooser puts the
// command's name in front. An option that is not found keeps its default: no text, false or no
// filters.
Result<ChooserOptions> chooser_options(const Json& options) {
    ChooserOptions read;
    auto text = [&](const char* key) -> Result<std::optional<std::string>> {
        const Json* found = member(options, key);
        if (!found)
            return std::optional<std::string>();
        if (!found->is_string())
            return fail("`{}`: invalid type: {}, expected a string", key, describe_json_value(*found));
        return std::optional<std::string>(found->get<std::string>());
    };
    auto flag = [&](const char* key) -> Result<bool> {
        const Json* found = member(options, key);
        if (!found)
            return false;
        if (!found->is_boolean())
            return fail("`{}`: invalid type: {}, expected a boolean", key, describe_json_value(*found));
        return found->get<bool>();
    };
    read.title = TRY(text("title"));
    // An empty path is treated as none, so the chooser starts where GTK would start it.
    if (auto path = TRY(text("defaultPath")); path && !path->empty())
        read.default_path = std::filesystem::path(*path);
    read.multiple = TRY(flag("multiple"));
    read.directory = TRY(flag("directory"));
    if (const Json* filters = member(options, "filters")) {
        if (!filters->is_array())
            return fail("`filters`: invalid type: {}, expected a sequence", describe_json_value(*filters));
        for (const auto& entry : *filters) {
            // For an entry that is not an object these iterators belong to no container and must
            // not be compared. The condition below therefore tests is_object first and stops
            // there.
            auto name = entry.is_object() ? entry.find("name") : Json::const_iterator();
            auto extensions = entry.is_object() ? entry.find("extensions") : Json::const_iterator();
            if (!entry.is_object() || name == entry.end() || !name->is_string() ||
                extensions == entry.end() || !extensions->is_array())
                return fail("`filters`: expected entries {{name, extensions}}");
            // An empty list of extensions is accepted and gives a filter without patterns, which
            // in GTK shows no files.
            Filter filter{name->get<std::string>(), {}};
            for (const auto& extension : *extensions) {
                if (!extension.is_string())
                    return fail("`filters`: an extension is {}, expected a string",
                                describe_json_value(extension));
                filter.extensions.push_back(extension.get<std::string>());
            }
            read.filters.push_back(std::move(filter));
        }
    }
    return read;
}

// A glob that matches the extension in any letter case ("pdf": "*.[pP][dD][fF]"),
// so a filter for PDF files also shows REPORT.PDF. Glob characters in the
// extension are taken literally.
std::string extension_pattern(const std::string& extension) {
    // "*" and the empty text stand for all files, including those without a dot in their name,
    // which "*.*" would miss.
    if (extension == "*" || extension.empty())
        return "*";
    std::string pattern = "*.";
    // Letters become a pair and glob characters a set of one: "tar.gz" gives
    // "*.[tT][aA][rR].[gG][zZ]", "mp3" gives "*.[mM][pP]3" and "a*" gives "*.[aA][*]". Bytes
    // outside ASCII are not letters here and are copied as they are, so their case does matter.
    for (unsigned char c : extension) {
        if (g_ascii_isalpha(c))
            pattern += fmt::format("[{}{}]", char(g_ascii_tolower(c)), char(g_ascii_toupper(c)));
        else if (c == '*' || c == '?' || c == '[' || c == ']')
            pattern += fmt::format("[{}]", char(c));
        else
            pattern += char(c);
    }
    return pattern;
}

void add_filters(GtkFileChooser* chooser, const std::vector<Filter>& filters) {
    for (const auto& filter : filters) {
        GtkFileFilter* gtk_filter = gtk_file_filter_new();
        gtk_file_filter_set_name(gtk_filter, filter.name.c_str());
        for (const auto& extension : filter.extensions)
            gtk_file_filter_add_pattern(gtk_filter, extension_pattern(extension).c_str());
        // The chooser takes over the new filter's floating reference, so there is nothing to
        // release here.
        gtk_file_chooser_add_filter(chooser, gtk_filter);
    }
}

// GTK's chooser wants full paths; a relative one is resolved against the process's working
// directory. If that fails, the path is passed on unchanged rather than throwing.
std::filesystem::path absolute_or_same(const std::filesystem::path& path) {
    std::error_code error;
    auto absolute = std::filesystem::absolute(path, error);
    return error ? path : absolute;
}

// The default path: a folder opens there; a file opens in its folder, selected
// (open) or as the name to save under (save).
void set_default_path(GtkFileChooser* chooser, const std::filesystem::path& path, bool saving) {
    // With an error code the file system tests return false instead of throwing, so a path that
    // cannot be examined is handled like one that does not exist.
    std::error_code error;
    if (std::filesystem::is_directory(path, error)) {
        gtk_file_chooser_set_current_folder(chooser, absolute_or_same(path).c_str());
        return;
    }
    // For "/home/a/report.pdf" this is "/home/a". A bare "report.pdf" has no parent, and the
    // folder is then left to GTK.
    std::filesystem::path folder = path.parent_path();
    if (!folder.empty() && std::filesystem::is_directory(folder, error))
        gtk_file_chooser_set_current_folder(chooser, absolute_or_same(folder).c_str());
    // When saving, the name is offered even if no such file exists yet; a path ending in a slash
    // has no file name and offers none. When opening, a missing file is not selected, though its
    // folder is still used.
    if (saving && !path.filename().empty())
        gtk_file_chooser_set_current_name(chooser, path.filename().c_str());
    else if (!saving && std::filesystem::exists(path, error))
        gtk_file_chooser_select_filename(chooser, absolute_or_same(path).c_str());
}

// The chosen path as text, or the list of them. A path that is not valid UTF-8
// is refused: any text made of it would name another file.
Result<Answer> chosen_paths(GtkFileChooser* chooser, bool multiple) {
    auto text = [](const char* file) -> Result<std::string> {
        auto exact = exact_path_text(file);
        if (!exact)
            return fail("the chosen file cannot be used: {}", exact.error());
        return exact;
    };
    if (!multiple) {
        // The returned text is ours to free. It is null when nothing with a local path is chosen,
        // which answers null like a cancel.
        gchar* file = gtk_file_chooser_get_filename(chooser);
        if (!file)
            return Answer(nullptr);
        auto path = text(file);
        g_free(file);
        // The TRY stands after the g_free, as it may return from the function with the failure.
        return Answer(TRY(std::move(path)));
    }
    Answer paths = Answer::array();
    GSList* files = gtk_file_chooser_get_filenames(chooser);
    // Holds the first failure until the list is freed. One unusable path refuses the whole
    // selection, so the caller never gets a silently shortened list.
    Result<void> all = {};
    for (GSList* item = files; item && all; item = item->next) {
        if (auto path = text(static_cast<const char*>(item->data)))
            paths.push_back(std::move(*path));
        else
            all = Failure(path.error());
    }
    g_slist_free_full(files, g_free);
    TRY(all);
    return paths;
}

// open {options: {title, defaultPath, filters, multiple, directory}}: the chosen
// path, the list of them when multiple, or null when cancelled. save {options:
// {title, defaultPath, filters}}: the chosen path or null.
FacilityHandler chooser(bool saving) {
    // Makes the handler for open or save. It shows the chooser and returns at once; the answer
    // follows from the response.
    return
        [saving](const AppHandle&, const InvokeRequest& call, const std::shared_ptr<Responder>& responder) {
            auto args = read_args(call.command, {{"options", ArgKind::Object, true}}, call.args);
            if (!args)
                return responder->respond(Failure(args.error()));
            auto options = chooser_options(args->value("options"));
            if (!options)
                return responder->respond(
                    fail("invalid args `options` for command `{}`: {}", call.command, options.error()));
            // Decides the action, the title and the accept button together, so that the three
            // agree.
            bool folders = !saving && options->directory;
            GtkFileChooserAction action = saving    ? GTK_FILE_CHOOSER_ACTION_SAVE
                                          : folders ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                    : GTK_FILE_CHOOSER_ACTION_OPEN;
            const char* fallback_title = saving ? "Save File" : folders ? "Open Folder" : "Open File";
            // The underscores in these fixed labels are wanted: GTK turns them into keyboard
            // mnemonics. The argument list of buttons and ids has to end with a null pointer.
            GtkWidget* dialog = gtk_file_chooser_dialog_new(text_or(options->title, fallback_title).c_str(),
                                                            nullptr, action, "_Cancel", GTK_RESPONSE_CANCEL,
                                                            saving    ? "_Save"
                                                            : folders ? "_Select"
                                                                      : "_Open",
                                                            GTK_RESPONSE_ACCEPT, nullptr);
            gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
            GtkFileChooser* file_chooser = GTK_FILE_CHOOSER(dialog);
            // The answer is a file path, so places without one, such as remote locations, are kept
            // out of the choice.
            gtk_file_chooser_set_local_only(file_chooser, TRUE);
            bool multiple = !saving && options->multiple;
            gtk_file_chooser_set_select_multiple(file_chooser, multiple);
            // GTK asks the user before it accepts the name of an existing file.
            if (saving)
                gtk_file_chooser_set_do_overwrite_confirmation(file_chooser, TRUE);
            // The patterns are made for file names, so they are not applied when a folder is
            // chosen.
            if (!folders)
                add_filters(file_chooser, options->filters);
            if (options->default_path)
                set_default_path(file_chooser, *options->default_path, saving);
            belong_to(dialog, calling_window());
            // The raw chooser pointer is valid when it is used: present calls this before
            // destroying the dialog, and the late call from the destroy notice carries the close
            // response, which returns before touching the chooser.
            present(dialog, [responder, file_chooser, multiple](int response) {
                // A cancel answers null even when several files could be chosen, not an empty
                // list.
                if (response != GTK_RESPONSE_ACCEPT)
                    return responder->respond(Answer(nullptr));
                responder->respond(chosen_paths(file_chooser, multiple));
            });
        };
}

// ---- the page's own boxes ----

gboolean on_script_dialog(WebKitWebView* view, WebKitScriptDialog* script_dialog, gpointer) {
    WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(script_dialog);
    // FALSE leaves the other kinds, such as prompts, to WebKit's own handling.
    if (type != WEBKIT_SCRIPT_DIALOG_ALERT && type != WEBKIT_SCRIPT_DIALOG_CONFIRM)
        return FALSE;
    // For a view that is not inside a window this returns a widget that is no toplevel, hence the
    // test before the cast. The box belongs to the view's own window, not to the focused one that
    // calling_window would pick.
    GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view));
    GtkWindow* parent = gtk_widget_is_toplevel(toplevel) ? GTK_WINDOW(toplevel) : nullptr;
    bool confirm = type == WEBKIT_SCRIPT_DIALOG_CONFIRM;
    GtkWidget* dialog =
        gtk_message_dialog_new(nullptr, GtkDialogFlags(0), confirm ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_INFO,
                               confirm ? GTK_BUTTONS_OK_CANCEL : GTK_BUTTONS_OK, "%s",
                               webkit_script_dialog_get_message(script_dialog));
    // An untitled window gives null, which becomes an empty title.
    const char* title = parent ? gtk_window_get_title(parent) : nullptr;
    gtk_window_set_title(GTK_WINDOW(dialog), title ? title : "");
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
    belong_to(dialog, parent);
    // The answer comes after this handler has returned, so a reference keeps the script dialog
    // alive until the closure below releases it.
    webkit_script_dialog_ref(script_dialog);
    present(dialog, [script_dialog, confirm](int response) {
        // The result has to be set before the close, which is what lets the page's script go on.
        // An alert has no result to set. Closing the box counts as not confirmed.
        if (confirm)
            webkit_script_dialog_confirm_set_confirmed(script_dialog, response == GTK_RESPONSE_OK);
        webkit_script_dialog_close(script_dialog);
        webkit_script_dialog_unref(script_dialog);
    });
    // Tells WebKit that the dialog is handled, so it does not show one of its own.
    return TRUE;
}

} // namespace

// ask and confirm are the same handler with other keys and labels, and open and save differ by one
// flag. The handlers return once the dialog is shown, so running them inline does not hold up the
// main loop.
void add_dialog_facility(FacilityTable& table) {
    table.add(
        {"plugin:dialog|ask", CommandRun::Inline, question("yesButtonLabel", "noButtonLabel", "Yes", "No")});
    table.add({"plugin:dialog|confirm", CommandRun::Inline,
               question("okButtonLabel", "cancelButtonLabel", "Ok", "Cancel")});
    table.add({"plugin:dialog|message", CommandRun::Inline, message});
    table.add({"plugin:dialog|open", CommandRun::Inline, chooser(false)});
    table.add({"plugin:dialog|save", CommandRun::Inline, chooser(true)});
}

// Has to be called for each web view whose alert and confirm boxes should be shown by
// on_script_dialog.
void connect_script_dialogs(_WebKitWebView* view) {
    g_signal_connect(view, "script-dialog", G_CALLBACK(on_script_dialog), nullptr);
}

// ---- driving the dialogs in tests ----

namespace dialog_testing {

namespace {

// The first visible dialog in GTK's list, or null. The pointer is borrowed and becomes stale once
// the dialog is answered.
GtkDialog* visible_dialog() {
    GList* toplevels = gtk_window_list_toplevels();
    GtkDialog* found = nullptr;
    for (GList* item = toplevels; item && !found; item = item->next)
        if (GTK_IS_DIALOG(item->data) && gtk_widget_get_visible(GTK_WIDGET(item->data)))
            found = GTK_DIALOG(item->data);
    g_list_free(toplevels);
    return found;
}

void collect_buttons(GtkWidget* widget, std::vector<GtkButton*>& buttons) {
    if (GTK_IS_BUTTON(widget))
        buttons.push_back(GTK_BUTTON(widget));
    // forall also visits a container's internal children, which foreach leaves out. A button is
    // itself a container, so its content is searched too. The order found is depth first.
    if (GTK_IS_CONTAINER(widget))
        gtk_container_forall(
            GTK_CONTAINER(widget),
            +[](GtkWidget* child, gpointer into) {
                collect_buttons(child, *static_cast<std::vector<GtkButton*>*>(into));
            },
            &buttons);
}

// Takes ownership of a text that GLib allocated and treats null as empty, so the getters below can
// be wrapped directly.
std::string owned_text(gchar* text) {
    std::string copy = text ? text : "";
    g_free(text);
    return copy;
}

} // namespace

// Must run before anything else uses GTK, because the variables are read when GTK opens its
// display. gtk_init_check reports a missing display as false, where gtk_init would end the
// process.
Result<void> open_display(const std::string& display) {
    g_setenv("DISPLAY", display.c_str(), TRUE);
    g_setenv("GDK_BACKEND", "x11", TRUE);
    g_setenv("NO_AT_BRIDGE", "1", TRUE);
    g_setenv("GSETTINGS_BACKEND", "memory", TRUE); // the choosers keep their settings in the process
    g_unsetenv("WAYLAND_DISPLAY");
    if (!gtk_init_check(nullptr, nullptr))
        return fail("cannot open the display {}", display);
    return {};
}

void pump(std::chrono::milliseconds duration) {
    auto until = std::chrono::steady_clock::now() + duration;
    // Runs at least one round even for a duration of zero. The inner loop handles whatever is
    // ready without blocking, and the short sleep keeps the wait from using a whole processor.
    do {
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        g_usleep(2000);
    } while (std::chrono::steady_clock::now() < until);
}

std::optional<ShownDialog> shown_dialog(std::chrono::milliseconds wait) {
    auto until = std::chrono::steady_clock::now() + wait;
    GtkDialog* dialog = nullptr;
    // Looks before it waits, so a dialog that is already shown costs no time and a wait of zero
    // still gets one look.
    while (!(dialog = visible_dialog()) && std::chrono::steady_clock::now() < until)
        pump(std::chrono::milliseconds(10));
    if (!dialog)
        return std::nullopt;
    // A chooser enters its folder once the folder was looked up; one without
    // a folder to start in shows its recent files and has none.
    if (GTK_IS_FILE_CHOOSER(dialog)) {
        // Up to 50 rounds of 10 ms, so about half a second, after which the chooser is described
        // without a folder.
        for (int i = 0; i < 50; ++i) {
            gchar* folder = gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(dialog));
            g_free(folder);
            if (folder)
                break;
            pump(std::chrono::milliseconds(10));
        }
    }
    ShownDialog shown;
    GtkWindow* window = GTK_WINDOW(dialog);
    shown.title = gtk_window_get_title(window) ? gtk_window_get_title(window) : "";
    shown.modal = gtk_window_get_modal(window);
    // Stays unset for a dialog without a parent, which differs from a parent whose title is empty.
    if (GtkWindow* parent = gtk_window_get_transient_for(window))
        shown.transient_for = gtk_window_get_title(parent) ? gtk_window_get_title(parent) : "";
    if (GTK_IS_MESSAGE_DIALOG(dialog)) {
        // g_object_get hands out a copy of the text, which owned_text frees.
        gchar* text = nullptr;
        g_object_get(dialog, "text", &text, nullptr);
        shown.message = owned_text(text);
        GtkMessageType type = GTK_MESSAGE_OTHER;
        g_object_get(dialog, "message-type", &type, nullptr);
        shown.kind = type == GTK_MESSAGE_INFO       ? "info"
                     : type == GTK_MESSAGE_WARNING  ? "warning"
                     : type == GTK_MESSAGE_ERROR    ? "error"
                     : type == GTK_MESSAGE_QUESTION ? "question"
                                                    : "other";
        std::vector<GtkButton*> buttons;
        collect_buttons(GTK_WIDGET(dialog), buttons);
        // Hidden buttons and those without a label text are left out, so the list holds what a
        // user could read.
        for (GtkButton* button : buttons)
            if (gtk_widget_get_visible(GTK_WIDGET(button)) && gtk_button_get_label(button))
                shown.buttons.emplace_back(gtk_button_get_label(button));
    }
    if (GTK_IS_FILE_CHOOSER(dialog)) {
        GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
        shown.chooser = true;
        switch (gtk_file_chooser_get_action(chooser)) {
        case GTK_FILE_CHOOSER_ACTION_SAVE:
            shown.action = "save";
            break;
        case GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER:
            shown.action = "folder";
            break;
        default:
            shown.action = "open";
            break;
        }
        shown.multiple = gtk_file_chooser_get_select_multiple(chooser);
        shown.folder = owned_text(gtk_file_chooser_get_current_folder(chooser));
        // The typed name exists in a save chooser; in the other modes it is not asked for.
        if (shown.action == "save")
            shown.name = owned_text(gtk_file_chooser_get_current_name(chooser));
        GSList* filters = gtk_file_chooser_list_filters(chooser);
        for (GSList* item = filters; item; item = item->next)
            shown.filters.emplace_back(gtk_file_filter_get_name(GTK_FILE_FILTER(item->data)));
        // The list is ours, the filters still belong to the chooser, so the elements are not
        // released.
        g_slist_free(filters);
    }
    return shown;
}

bool press(const std::string& label) {
    GtkDialog* dialog = visible_dialog();
    if (!dialog)
        return false;
    std::vector<GtkButton*> buttons;
    collect_buttons(GTK_WIDGET(dialog), buttons);
    for (GtkButton* button : buttons) {
        // The label is compared as it was set, underscore included: a chooser's button is
        // "_Cancel", a message dialog's is "Cancel".
        if (gtk_button_get_label(button) && label == gtk_button_get_label(button)) {
            // The click may destroy the dialog and its buttons, so the collected pointers must not
            // be used afterwards and the function returns from inside the loop.
            gtk_button_clicked(button);
            pump(std::chrono::milliseconds(20));
            return true;
        }
    }
    return false;
}

// Picks the files and accepts the chooser. The paths must share one folder, as the parent of the
// first is the one opened. A save chooser uses the first path and ignores the rest. False means
// that nothing was accepted.
bool choose(const std::vector<std::filesystem::path>& paths) {
    GtkDialog* dialog = visible_dialog();
    if (!dialog || !GTK_IS_FILE_CHOOSER(dialog) || paths.empty())
        return false;
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    if (gtk_file_chooser_get_action(chooser) == GTK_FILE_CHOOSER_ACTION_SAVE) {
        gtk_file_chooser_set_current_folder(chooser, paths.front().parent_path().c_str());
        gtk_file_chooser_set_current_name(chooser, paths.front().filename().c_str());
    } else {
        // The chooser selects at once only in a folder it has loaded (until
        // then a selection is held back), and selecting one file drops the
        // ones selected before: several files are chosen by selecting all the
        // folder shows and then dropping the others. Repeated until it holds.
        const std::filesystem::path folder = paths.front().parent_path();
        gtk_file_chooser_set_current_folder(chooser, folder.c_str());
        bool selected = false;
        // At most 200 rounds of 10 ms, so roughly two seconds for the folder to load.
        for (int i = 0; i < 200 && !selected; ++i) {
            if (paths.size() == 1) {
                gtk_file_chooser_select_filename(chooser, paths.front().c_str());
            } else {
                gtk_file_chooser_select_all(chooser);
                GSList* all = gtk_file_chooser_get_filenames(chooser);
                for (GSList* item = all; item; item = item->next)
                    if (std::ranges::count(paths,
                                           std::filesystem::path(static_cast<const char*>(item->data))) == 0)
                        gtk_file_chooser_unselect_filename(chooser, static_cast<const char*>(item->data));
                g_slist_free_full(all, g_free);
            }
            // Loading the folder and applying the selection happen in the main loop, so it has to
            // run before the result is read back.
            pump(std::chrono::milliseconds(10));
            GSList* files = gtk_file_chooser_get_filenames(chooser);
            std::size_t count = 0;
            for (GSList* item = files; item; item = item->next)
                count +=
                    std::ranges::count(paths, std::filesystem::path(static_cast<const char*>(item->data)));
            // Both tests are needed. With a and b wanted but a, b and c selected, the count is 2
            // while the list has 3 entries, so another round follows.
            selected = count == paths.size() && g_slist_length(files) == paths.size();
            g_slist_free_full(files, g_free);
        }
        if (!selected)
            return false;
    }
    // Sends the id of the accept button, so present's handler answers just as for a user's click.
    gtk_dialog_response(dialog, GTK_RESPONSE_ACCEPT);
    pump(std::chrono::milliseconds(20));
    return true;
}

bool filter_shows(std::size_t filter, const std::string& file_name) {
    GtkDialog* dialog = visible_dialog();
    if (!dialog || !GTK_IS_FILE_CHOOSER(dialog))
        return false;
    GSList* filters = gtk_file_chooser_list_filters(GTK_FILE_CHOOSER(dialog));
    // Null for an index past the last filter, which gives false.
    GSList* item = g_slist_nth(filters, guint(filter));
    bool shows = false;
    if (item) {
        GtkFileFilterInfo info{};
        // Names the fields that are filled in. The patterns are tested against the display name,
        // so the file need not exist.
        info.contains = GTK_FILE_FILTER_DISPLAY_NAME;
        info.display_name = file_name.c_str();
        shows = gtk_file_filter_filter(GTK_FILE_FILTER(item->data), &info);
    }
    g_slist_free(filters);
    return shows;
}

void dismiss() {
    if (GtkDialog* dialog = visible_dialog()) {
        // Goes the way of the window's close button and ends in the close response, so the command
        // sees a cancel. GTK carries out the close from the main loop, hence the pump.
        gtk_window_close(GTK_WINDOW(dialog));
        pump(std::chrono::milliseconds(20));
    }
}

void show_window(const std::string& title) {
    // GTK keeps a toplevel window alive itself, so the pointer is not stored. It is an ordinary
    // window, which calling_window can choose as a parent.
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), title.c_str());
    gtk_widget_show(window);
    pump(std::chrono::milliseconds(20));
}

namespace {
// The view of the latest show_page call. It is borrowed from its window and must not be used after
// that window is destroyed.
WebKitWebView* g_test_view = nullptr;
}

void show_page(const std::string& window_title, const std::string& html) {
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), window_title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), 400, 300);
    g_test_view = WEBKIT_WEB_VIEW(webkit_web_view_new());
    // Connected before the page loads, so that a box opened by a script during loading is handled
    // too.
    connect_script_dialogs(g_test_view);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(g_test_view));
    gtk_widget_show_all(window);
    // Loading only starts here. The caller has to run the main loop, for example with pump, before
    // the page's scripts and title take effect.
    webkit_web_view_load_html(g_test_view, html.c_str(), nullptr);
}

std::string page_title() {
    // Empty before the first page, and while the page has no title yet. A test page can report a
    // result by setting its title.
    const char* title = g_test_view ? webkit_web_view_get_title(g_test_view) : nullptr;
    return title ? title : "";
}

} // namespace dialog_testing

} // namespace desktop
