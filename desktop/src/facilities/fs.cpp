/*
 * Reads, writes, opens and removes files for the page. Commands that name a path first pass it
 * through scoped_path and then use only the path it returns. Opening a file puts its descriptor in
 * the shared resource table and answers an id, and later writes find the descriptor by that id
 * instead of a path. Writing a whole file chooses between replacing it through a new file beside
 * it and overwriting it where it stands. Failures travel up as results, and the handlers
 * registered at the end turn them into the page's answer.
 */
#include "desktop/fd.hpp"
#include "desktop/files.hpp"
#include "desktop/text.hpp"
#include "facility_support.hpp"
#include "resources.hpp"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace desktop {

namespace fs = std::filesystem;

namespace {

// A file the page opened with "open", held by resource id in the
// application's resource table. Closing the id drops the table's hold; the
// descriptor closes once no write on it is under way any more.
struct OpenFile : Resource {
    explicit OpenFile(int fd) : file(fd) {}
    Fd file;
};

// One instance is shared by the handlers registered below; its fields are filled in before the
// first of them is added.
struct FsContext {
    bool require_literal_leading_dot = true;
    std::shared_ptr<ResourceTable> open_files;
};

// An absent option takes the fallback, but one of the wrong type fails the call: `"append": "yes"`
// is an error, not false.
Result<bool> flag(const Json& options, const char* key, bool fallback) {
    const Json* value = member(options, key);
    if (!value)
        return fallback;
    if (!value->is_boolean())
        return fail("invalid args `options`: `{}` must be a boolean", key);
    return value->get<bool>();
}

// Accepts 0 to 07777. JSON has no octal numbers, so a page that wants 0644 sends 420.
Result<mode_t> file_mode(const Json& options) {
    const Json* value = member(options, "mode");
    if (!value)
        return static_cast<mode_t>(0666);
    if (!value->is_number_integer() || value->get<std::int64_t>() < 0 || value->get<std::int64_t>() > 07777)
        return fail("invalid args `options`: `mode` must be a permission number");
    return static_cast<mode_t>(value->get<std::uint64_t>());
}

// The reference points into `args` or to the one static empty object, so it must not outlive the
// call's arguments. Without options, lookups find nothing and the defaults apply.
const Json& options_of(const Json& args) {
    static const Json none = Json::object();
    const Json* options = member(args, "options");
    return options ? *options : none;
}

// The call's path as the scope allows it: made absolute (a relative one
// against the base directory the options name; without one it is refused)
// and normal. Every file operation works on this path only.
Result<std::string> scoped_path(const FsContext& context, const AppHandle& app, const InvokeRequest& call) {
    const Json* path = member(call.args, "path");
    if (!path || !path->is_string())
        return fail("invalid args `path`: expected a text");
    std::string text = path->get<std::string>();
    std::string base;
    if (const Json* base_dir = member(options_of(call.args), "baseDir")) {
        if (!base_dir->is_number_integer())
            return fail("invalid args `options`: `baseDir` must be a base directory number");
        base = TRY(resolve_base_directory(app, base_dir->get<std::int64_t>())).string();
    }
    // A call that carries no scopes is refused with the same failure as a path outside them, so an
    // absent scope never means free access.
    if (!call.scopes)
        return forbidden_path(text);
    auto allowed = call.scopes->allowed_path(text, base, context.require_literal_leading_dot);
    if (!allowed)
        return forbidden_path(text);
    return *allowed;
}

// The error number is an argument so that callers pass errno straight after the failed call,
// before another call can overwrite it.
Failure file_error(const char* what, const std::string& path, int error) {
    return fail("failed to {} at path: {} with error: {}", what, path, os_error_text(error));
}

// `path` serves only the failure's text, which is why a write to an open file can pass a label
// such as "resource 5" instead.
Result<void> write_whole(int fd, std::string_view data, const std::string& path) {
    if (auto error = write_all(fd, data))
        return file_error("write file", path, error.value());
    return {};
}

Result<std::string> read_whole(const std::string& path) {
    Fd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file)
        return file_error("open file", path, errno);
    struct stat info {};
    std::string bytes;
    // The size is only a hint for reserving memory. The loop below reads until the end, so a file
    // that grows meanwhile, or one that reports size 0 yet has content, still comes out whole.
    if (::fstat(file.get(), &info) == 0 && S_ISREG(info.st_mode))
        bytes.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[1 << 16];
    for (;;) {
        ssize_t got = ::read(file.get(), buffer, sizeof buffer);
        if (got < 0) {
            // A signal interrupted the read before any byte came; nothing is lost by trying again.
            if (errno == EINTR)
                continue;
            return file_error("read file", path, errno);
        }
        if (got == 0)
            break;
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    return bytes;
}

// The defaults match the fallbacks write_file uses. `create_new` outranks `create`, and `mode`
// matters only when a file is newly made.
struct WriteOptions {
    bool append = false;
    bool create = true;
    bool create_new = false;
    mode_t mode = 0666;
};

// Opening without `append` empties the file at once, so a write that fails afterwards leaves it
// cut short. Callers therefore have the whole body in hand before they come here.
Result<void> write_in_place(const std::string& path, std::string_view data, const WriteOptions& options) {
    int flags = O_WRONLY | O_CLOEXEC | (options.append ? O_APPEND : O_TRUNC);
    if (options.create_new)
        flags |= O_CREAT | O_EXCL;
    else if (options.create)
        flags |= O_CREAT;
    Fd file(::open(path.c_str(), flags, options.mode));
    if (!file)
        return file_error("open file", path, errno);
    TRY(write_whole(file.get(), data, path));
    // Closed by hand because some file systems report a failed write only at close, and a
    // destructor could not return that error.
    if (int error = file.close())
        return file_error("write file", path, error);
    return {};
}

// A body held whole, read as one piece.
class WholeBody final : public BodySource {
  public:
    // Only a view is kept, so the bytes must outlive this object.
    explicit WholeBody(std::string_view bytes) : m_bytes(bytes) {}
    std::uint64_t size() const override { return m_bytes.size(); }
    // The first call gives everything and leaves an empty view behind; the second gives that empty
    // piece, which readers take as the end. An empty body ends at the first call.
    Result<std::string_view> next() override { return std::exchange(m_bytes, {}); }

  private:
    std::string_view m_bytes;
};

// Replaces a file whole: the bytes go to a new file beside it as they come,
// which then takes the old one's place, so a failed write (a body that ended
// early included) leaves the old content intact. A symbolic link stays and
// its target is replaced; the old file's permissions are kept. Where no file
// can be made beside it, the file is overwritten.
Result<void> replace_file(const std::string& path, BodySource& body, const WriteOptions& options) {
    // The new file has to take the place of the link's target, since renaming onto the link would
    // replace the link itself.
    std::string target = resolve_links(path).value_or(path);
    // The body can be read only once, so this must run before any piece is taken from it. It
    // gathers the body before the file is opened, so one that ends early does not empty the
    // target.
    auto in_place = [&]() -> Result<void> {
        std::string data = TRY(read_whole_body(body));
        return write_in_place(target, data, options);
    };
    struct stat info {};
    bool exists = ::stat(target.c_str(), &info) == 0;
    // A device or pipe must be written to, not swapped for a regular file that takes its name.
    if (exists && !S_ISREG(info.st_mode))
        return in_place();

    auto file = AtomicFile::create(target, options.mode);
    if (!file) {
        int error = file.error().value();
        // The folder may refuse new files while the file itself is writable, or the neighbour's
        // name may be too long where the target's own fits. Other errors, such as a full disk,
        // fail here with the old content untouched.
        if (error == EACCES || error == EPERM || error == ENAMETOOLONG)
            return in_place();
        return file_error("open file", path, error);
    }
    for (;;) {
        auto piece = TRY(body.next());
        // An empty piece marks the end. Returning from this loop on an error skips the commit, so
        // the target keeps its old content.
        if (piece.empty())
            break;
        if (auto error = file->write(piece))
            return file_error("write file", path, error.value());
    }
    if (auto error = file->commit())
        return file_error("write file", path, error.value());
    return {};
}

Result<Answer> write_file(const FsContext& context, const AppHandle& app, const InvokeRequest& call) {
    std::string path = TRY(scoped_path(context, app, call));
    if (!call.raw_body && !call.body_stream)
        return fail("write_file takes the file's bytes as the call's body");
    // The options are all read before the file is touched, so a malformed one changes nothing on
    // disk.
    const Json& given = options_of(call.args);
    WriteOptions options;
    options.append = TRY(flag(given, "append", false));
    options.create = TRY(flag(given, "create", true));
    options.create_new = TRY(flag(given, "createNew", false));
    options.mode = TRY(file_mode(given));
    // Only a whole new content for a file that may be created is a
    // replacement, and only a replacement is written as the bytes arrive:
    // anything else waits for the whole body, so that one cut short leaves
    // the file as it was.
    if (options.append || options.create_new || !options.create) {
        if (call.raw_body) {
            TRY(write_in_place(path, *call.raw_body, options));
        } else {
            std::string data = TRY(read_whole_body(*call.body_stream));
            TRY(write_in_place(path, data, options));
        }
    } else if (call.raw_body) {
        WholeBody body(*call.raw_body);
        TRY(replace_file(path, body, options));
    } else {
        TRY(replace_file(path, *call.body_stream, options));
    }
    return Answer(nullptr);
}

Result<Answer> open_file(FsContext& context, const AppHandle& app, const InvokeRequest& call) {
    std::string path = TRY(scoped_path(context, app, call));
    const Json& given = options_of(call.args);
    bool write = TRY(flag(given, "write", false));
    bool append = TRY(flag(given, "append", false));
    // Reading is the default only when neither writing nor appending is asked for: no options open
    // read-only, `write` alone write-only, and `write` with `read` gives both.
    bool read = TRY(flag(given, "read", !write && !append));
    bool truncate = TRY(flag(given, "truncate", false));
    bool create = TRY(flag(given, "create", false));
    bool create_new = TRY(flag(given, "createNew", false));
    mode_t mode = TRY(file_mode(given));
    int flags = O_CLOEXEC;
    if (read && (write || append))
        flags |= O_RDWR;
    else if (write || append)
        flags |= O_WRONLY;
    else
        flags |= O_RDONLY;
    if (append)
        flags |= O_APPEND;
    if (truncate)
        flags |= O_TRUNC;
    // With O_EXCL the test for an existing file and its creation are one step, so two callers
    // cannot both create it.
    if (create_new)
        flags |= O_CREAT | O_EXCL;
    else if (create)
        flags |= O_CREAT;
    auto file = std::make_shared<OpenFile>(::open(path.c_str(), flags, mode));
    if (!file->file)
        return file_error("open file", path, errno);
    return Answer(context.open_files->add(std::move(file)));
}

// The scope was applied when the file was opened, so here the id stands for the path. Data comes
// as the raw body or as a list of numbers.
Result<Answer> write_to_open_file(const FsContext& context, const InvokeRequest& call) {
    const Json* rid = member(call.args, "rid");
    if (!rid || !rid->is_number_integer() || rid->get<std::int64_t>() < 0)
        return fail("invalid args `rid`: expected a resource id");
    auto file = context.open_files->find<OpenFile>(rid->get<std::uint64_t>());
    if (!file)
        return fail("no open file with resource id {}", rid->get<std::uint64_t>());
    std::string data;
    if (call.raw_body) {
        data = *call.raw_body;
    } else {
        const Json* bytes = member(call.args, "data");
        if (!bytes || !bytes->is_array())
            return fail("invalid args `data`: expected bytes");
        data.reserve(bytes->size());
        // The list is checked to its end before anything is written, so one bad entry writes
        // nothing. For example, [72, 105] becomes the two bytes "Hi".
        for (const Json& byte : *bytes) {
            if (!byte.is_number_integer() || byte.get<std::int64_t>() < 0 || byte.get<std::int64_t>() > 255)
                return fail("invalid args `data`: expected bytes");
            data.push_back(static_cast<char>(byte.get<std::uint64_t>()));
        }
    }
    TRY(write_whole(file->file.get(), data, fmt::format("resource {}", rid->get<std::uint64_t>())));
    // write_whole either writes everything or fails, so the full size is the count written.
    return Answer(data.size());
}

Result<Answer> remove(const FsContext& context, const AppHandle& app, const InvokeRequest& call) {
    std::string path = TRY(scoped_path(context, app, call));
    bool recursive = TRY(flag(options_of(call.args), "recursive", false));
    struct stat info {};
    // lstat looks at the link itself: a link to a folder is not taken for a folder and goes to
    // unlink below, leaving its target alone.
    if (::lstat(path.c_str(), &info) != 0)
        return file_error("remove path", path, errno);
    if (S_ISDIR(info.st_mode)) {
        if (recursive) {
            // Links inside are removed as links, never followed.
            std::error_code error;
            fs::remove_all(path, error);
            if (error)
                return file_error("remove path", path, error.value());
        } else if (::rmdir(path.c_str()) != 0) {
            // Without `recursive` only an empty folder goes; rmdir refuses one that still has
            // entries.
            return file_error("remove path", path, errno);
        }
    } else if (::unlink(path.c_str()) != 0) {
        return file_error("remove path", path, errno);
    }
    return Answer(nullptr);
}

} // namespace

void add_fs_facility(FacilityTable& table, const Json& facility_settings,
                     std::shared_ptr<ResourceTable> resources) {
    auto context = std::make_shared<FsContext>();
    context->open_files = std::move(resources);
    const Json* settings = member(facility_settings, "fs");
    // Only a boolean replaces the default; an absent or differently typed setting leaves the
    // leading-dot rule on.
    if (const Json* dot = settings ? member(*settings, "requireLiteralLeadingDot") : nullptr;
        dot && dot->is_boolean())
        context->require_literal_leading_dot = dot->get<bool>();

    table.add({"plugin:fs|read_file", CommandRun::Task,
               [context](const AppHandle& app, const InvokeRequest& call,
                         const std::shared_ptr<Responder>& responder) {
                   // The bytes, or none when the file itself is the answer.
                   auto bytes = [&]() -> Result<std::optional<std::string>> {
                       std::string path = TRY(scoped_path(*context, app, call));
                       // A regular file goes out from the file itself where
                       // the answer can be a file.
                       if (responder->takes_files()) {
                           // Shared ownership lets the responder keep the descriptor for as long
                           // as it needs to send the file, past the end of this handler.
                           auto file = std::make_shared<Fd>(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
                           if (!*file)
                               return file_error("open file", path, errno);
                           struct stat info {};
                           // The size is asked of the open descriptor, not the path, so both
                           // belong to the same file even if the path is replaced meanwhile.
                           // Anything but a regular file falls through to read_whole, which opens
                           // the path again.
                           if (::fstat(file->get(), &info) == 0 && S_ISREG(info.st_mode)) {
                               responder->respond_file(std::move(file), static_cast<std::uint64_t>(info.st_size));
                               return std::nullopt;
                           }
                       }
                       return TRY(read_whole(path));
                   }();
                   // Three outcomes: a failure, bytes to send, or an empty optional, meaning
                   // respond_file has already answered and nothing more may be sent.
                   if (!bytes)
                       responder->respond(Failure(bytes.error()));
                   else if (*bytes)
                       responder->respond_bytes(std::move(**bytes));
               }});
    // The final `true` lets the body arrive as a stream; write_file copes with that form and with
    // a body held whole.
    table.add({"plugin:fs|write_file", CommandRun::Task,
               [context](const AppHandle& app, const InvokeRequest& call,
                         const std::shared_ptr<Responder>& responder) {
                   responder->respond(write_file(*context, app, call));
               },
               true});
    table.add({"plugin:fs|open", CommandRun::Task,
               [context](const AppHandle& app, const InvokeRequest& call,
                         const std::shared_ptr<Responder>& responder) {
                   responder->respond(open_file(*context, app, call));
               }});
    table.add(
        {"plugin:fs|write", CommandRun::Task,
         [context](const AppHandle&, const InvokeRequest& call, const std::shared_ptr<Responder>& responder) {
             responder->respond(write_to_open_file(*context, call));
         }});
    table.add({"plugin:fs|remove", CommandRun::Task,
               [context](const AppHandle& app, const InvokeRequest& call,
                         const std::shared_ptr<Responder>& responder) {
                   responder->respond(remove(*context, app, call));
               }});
}

} // namespace desktop
