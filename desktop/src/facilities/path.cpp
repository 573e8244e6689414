/*
 * Answers the pages' path commands and turns base directory numbers into folders. The commands
 * share a few text helpers: arguments are checked first, then most results pass through one
 * lexical normalizer that never looks at the disk. Only resolving a base directory or the current
 * folder consults the environment or the system. Failures travel back as results through TRY to
 * the single respond call in the registration helper.
 */
#include "desktop/text.hpp"
#include "facility_support.hpp"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace desktop {

namespace fs = std::filesystem;

namespace {

// HOME wins when it is absolute; an unset, empty or relative value falls back to the password
// entry of the real user id.
Result<fs::path> home_dir() {
    if (const char* home = std::getenv("HOME"); home && *home == '/')
        return fs::path(home);
    passwd entry{};
    passwd* found = nullptr;
    // The entry's strings live in this buffer, so pw_dir must be copied into a path before the
    // function returns.
    std::vector<char> buffer(16384);
    // getpwuid_r also returns 0 when the user has no entry, leaving `found` null, so both are
    // tested.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
        *found->pw_dir == '/')
        return fs::path(found->pw_dir);
    return fail("unknown path");
}

// An XDG base directory: the variable when it holds an absolute path, else
// the folder under the home directory.
Result<fs::path> xdg_dir(const char* variable, const char* under_home) {
    if (const char* value = std::getenv(variable); value && *value == '/')
        return fs::path(value);
    // The home directory is looked up only when the variable is unusable: with HOME=/home/u,
    // ".cache" gives /home/u/.cache.
    return TRY(home_dir()) / under_home;
}

Result<fs::path> known(std::optional<fs::path> folder) {
    if (!folder)
        return fail("unknown path");
    return *folder;
}

} // namespace

// Builds paths without creating the folders it joins. The switch has no default label: a value
// that matches no case drops to the final failure.
Result<fs::path> resolve_base_directory(const AppHandle& app, std::int64_t directory) {
    const std::string& id = app.identifier();
    switch (static_cast<BaseDirectory>(directory)) {
    case BaseDirectory::Audio:
        return known(user_folder(UserFolder::Music));
    case BaseDirectory::Cache:
        return xdg_dir("XDG_CACHE_HOME", ".cache");
    case BaseDirectory::Config:
        return xdg_dir("XDG_CONFIG_HOME", ".config");
    case BaseDirectory::Data:
    case BaseDirectory::LocalData:
        return user_data_home();
    case BaseDirectory::Document:
        return known(user_folder(UserFolder::Documents));
    case BaseDirectory::Download:
        return known(user_folder(UserFolder::Download));
    case BaseDirectory::Picture:
        return known(user_folder(UserFolder::Pictures));
    case BaseDirectory::Public:
        return known(user_folder(UserFolder::PublicShare));
    case BaseDirectory::Video:
        return known(user_folder(UserFolder::Videos));
    case BaseDirectory::Resource:
        return app.paths().resource_dir();
    case BaseDirectory::Temp: {
        std::error_code error;
        // The error_code overload reports a missing or unusable temporary folder as a failure
        // where the other would throw.
        fs::path temp = fs::temp_directory_path(error);
        if (error)
            return fail("unknown path");
        return temp;
    }
    case BaseDirectory::AppConfig:
        return TRY(xdg_dir("XDG_CONFIG_HOME", ".config")) / id;
    case BaseDirectory::AppData:
        return app.paths().app_data_dir();
    case BaseDirectory::AppLocalData:
        return app.paths().app_local_data_dir();
    case BaseDirectory::AppCache:
        return TRY(xdg_dir("XDG_CACHE_HOME", ".cache")) / id;
    case BaseDirectory::AppLog:
        return app.paths().app_log_dir();
    case BaseDirectory::Desktop:
        return known(user_folder(UserFolder::Desktop));
    case BaseDirectory::Executable: {
        if (const char* bin = std::getenv("XDG_BIN_HOME"); bin && *bin == '/')
            return fs::path(bin);
        // The fallback sits beside the data folder: a data home of /home/u/.local/share gives
        // /home/u/.local/bin.
        return TRY(user_data_home()).parent_path() / "bin";
    }
    case BaseDirectory::Font:
        return TRY(user_data_home()) / "fonts";
    case BaseDirectory::Home:
        return home_dir();
    // Unlike the cache and config folders, this one has no fallback under the home directory.
    case BaseDirectory::Runtime: {
        if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime == '/')
            return fs::path(runtime);
        return fail("unknown path");
    }
    case BaseDirectory::Template:
        return known(user_folder(UserFolder::Templates));
    }
    return fail("unknown path");
}

namespace {

// The lexical normal form of a "/"-separated path: empty and "." components
// dropped, ".." taking away the component before it (never above the root;
// kept at the front of a relative path). "." for a relative path that ends up
// empty; no trailing "/".
std::string normalize_text(std::string_view path) {
    // "/a/./b/../c/" collects a and b, drops b at "..", adds c and gives "/a/c". As links are not
    // followed, the result may name another place than the system would reach when b is a symbolic
    // link.
    bool absolute = path.starts_with('/');
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    // With <=, an empty path or a trailing "/" gets one more pass with an empty part, which is
    // skipped; end + 1 then passes the size and ends the loop.
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos)
            end = path.size();
        std::string_view part = path.substr(start, end - start);
        start = end + 1;
        if (part.empty() || part == ".")
            continue;
        if (part == "..") {
            // A kept ".." must not be popped by the next one: "../../a" stays as it is, "a/../.."
            // becomes ".." and "/../a" becomes "/a".
            if (!parts.empty() && parts.back() != "..")
                parts.pop_back();
            else if (!absolute)
                parts.push_back(part);
            continue;
        }
        parts.push_back(part);
    }
    std::string out = absolute ? "/" : "";
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0)
            out += '/';
        out += parts[i];
    }
    return out.empty() ? "." : out;
}

// The last component of a path, trailing "/" ignored; nothing for the root,
// an empty path or one ending in "..".
std::optional<std::string_view> last_component(std::string_view path) {
    // Stops at one character so that the root stays "/", whose name is then empty and gives
    // nothing. The returned view points into the caller's text, which must outlive it.
    while (path.size() > 1 && path.ends_with('/'))
        path.remove_suffix(1);
    std::size_t slash = path.rfind('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (name.empty() || name == "..")
        return std::nullopt;
    return name;
}

// Refuses the whole list at the first item that is not a text; an empty list is accepted.
Result<std::vector<std::string>> text_list(const Json& value) {
    if (!value.is_array())
        return fail("invalid args `paths`: expected a list of texts");
    std::vector<std::string> texts;
    for (const Json& item : value) {
        if (!item.is_string())
            return fail("invalid args `paths`: expected a list of texts");
        texts.push_back(item.get<std::string>());
    }
    return texts;
}

Result<std::string> path_arg(const Json& args) {
    const Json* path = member(args, "path");
    if (!path || !path->is_string())
        return fail("invalid args `path`: expected a text");
    return path->get<std::string>();
}

using PathCommand = std::function<Result<Answer>(const AppHandle&, const Json&)>;

// Puts the plugin prefix before the name and passes the body only the application and the
// arguments.
void add_command(FacilityTable& table, const char* name, PathCommand body) {
    table.add({fmt::format("plugin:path|{}", name), CommandRun::Task,
               [body = std::move(body)](const AppHandle& app, const InvokeRequest& call,
                                        const std::shared_ptr<Responder>& responder) {
                   responder->respond(body(app, call.args));
               }});
}

} // namespace

void add_path_facility(FacilityTable& table) {
    add_command(table, "resolve_directory", [](const AppHandle& app, const Json& args) -> Result<Answer> {
        const Json* directory = member(args, "directory");
        if (!directory || !directory->is_number_integer())
            return fail("invalid args `directory`: expected a base directory number");
        fs::path base = TRY(resolve_base_directory(app, directory->get<std::int64_t>()));
        std::string resolved = TRY(exact_path_text(base.native()));
        if (const Json* path = member(args, "path")) {
            if (!path->is_string())
                return fail("invalid args `path`: expected a text");
            std::string tail = path->get<std::string>();
            // The tail is joined as text, so a leading "/" does not replace the base: "/b" and
            // "/x" give "/b/x". Without a tail the base is returned unnormalized.
            if (!tail.empty())
                resolved = normalize_text(resolved + "/" + tail);
        }
        return Answer(resolved);
    });
    add_command(table, "resolve", [](const AppHandle&, const Json& args) -> Result<Answer> {
        std::error_code error;
        fs::path current = fs::current_path(error);
        if (error)
            return fail("unknown path");
        std::string path = TRY(exact_path_text(current.native()));
        // An absolute part discards what came before: from /w, the parts "a", "/b", "../c" give
        // "/c". The member test comes first because indexing a const object needs the key to
        // exist; when it is missing, the null value makes text_list fail.
        for (const std::string& part : TRY(text_list(member(args, "paths") ? args["paths"] : Json())))
            path = part.starts_with('/') ? part : path + "/" + part;
        return Answer(normalize_text(path));
    });
    add_command(table, "normalize", [](const AppHandle&, const Json& args) -> Result<Answer> {
        return Answer(normalize_text(TRY(path_arg(args))));
    });
    add_command(table, "join", [](const AppHandle&, const Json& args) -> Result<Answer> {
        std::string path;
        for (const std::string& part : TRY(text_list(member(args, "paths") ? args["paths"] : Json()))) {
            if (part.empty())
                continue;
            // Unlike resolve, an absolute part does not start over: "a" and "/b" give "a//b",
            // normalized to "a/b". An empty list gives ".".
            path += path.empty() ? part : "/" + part;
        }
        return Answer(normalize_text(path));
    });
    // Works on the text without normalizing it: "/a/b/" gives "/a", "/a" gives "/" and a bare "a"
    // gives an empty text. The root and an empty path have no parent and fail.
    add_command(table, "dirname", [](const AppHandle&, const Json& args) -> Result<Answer> {
        std::string path = TRY(path_arg(args));
        while (path.size() > 1 && path.ends_with('/'))
            path.pop_back();
        if (path.empty() || path == "/")
            return fail("Couldn't get the parent directory");
        std::size_t slash = path.rfind('/');
        if (slash == std::string::npos)
            return Answer("");
        return Answer(slash == 0 ? "/" : path.substr(0, slash));
    });
    add_command(table, "extname", [](const AppHandle&, const Json& args) -> Result<Answer> {
        std::string path = TRY(path_arg(args));
        auto name = last_component(path);
        std::size_t dot = name ? name->rfind('.') : std::string_view::npos;
        // A leading dot starts a hidden name, not an extension.
        if (!name || dot == std::string_view::npos || dot == 0)
            return fail("Couldn't get the extension of the file");
        // Only the last dot counts: "x.tar.gz" gives "gz", and "x." succeeds with an empty
        // extension.
        return Answer(std::string(name->substr(dot + 1)));
    });
    add_command(table, "basename", [](const AppHandle&, const Json& args) -> Result<Answer> {
        std::string path = TRY(path_arg(args));
        auto name = last_component(path);
        if (!name)
            return fail("Couldn't get the basename");
        std::string base(*name);
        if (const Json* ext = member(args, "ext"); ext && ext->is_string()) {
            std::string suffix = ext->get<std::string>();
            // The suffix must be shorter than the name, so the result is never empty: ".txt" turns
            // "a.txt" into "a" but leaves the name ".txt" whole. An `ext` that is not a text is
            // ignored.
            if (!suffix.empty() && base.size() > suffix.size() && base.ends_with(suffix))
                base.resize(base.size() - suffix.size());
        }
        return Answer(base);
    });
    add_command(table, "is_absolute", [](const AppHandle&, const Json& args) -> Result<Answer> {
        return Answer(TRY(path_arg(args)).starts_with('/'));
    });
}

} // namespace desktop
