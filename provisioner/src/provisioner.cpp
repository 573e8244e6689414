#include "provisioner.hpp"

#include "desktop/json.hpp"
#include "desktop/text.hpp"

#include <array>
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace provisioner {

namespace {

// ---- Paths ----

// Length of the part of a path before its components: the root "/", or the
// leading "." of a relative path that starts with "." or "./".
std::size_t length_before_body(std::string_view path) {
    if (!path.empty() && path[0] == '/')
        return 1;
    if (!path.empty() && path[0] == '.' && (path.size() == 1 || path[1] == '/'))
        return 1;
    return 0;
}

// Removes the last piece of the body (a component and the separator before it);
// true when that piece was a real component (not empty, not ".").
bool pop_back_piece(std::string_view& path, std::size_t before) {
    std::string_view body = path.substr(before);
    std::size_t separator = body.rfind('/');
    std::string_view component = separator == std::string_view::npos ? body : body.substr(separator + 1);
    std::size_t size = component.size() + (separator == std::string_view::npos ? 0 : 1);
    path.remove_suffix(size);
    return !component.empty() && component != ".";
}

// Creates a directory with every missing ancestor: mkdir, and on "not found"
// the parent first and then mkdir again. A failure on a path that is a
// directory by then is no failure; otherwise the first mkdir error is answered
// (so an existing file in the way gives "File exists").
std::error_code create_dir_all(const std::string& path) {
    if (path.empty())
        return {};
    auto is_directory = [&] {
        struct stat status {};
        return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
    };
    if (::mkdir(path.c_str(), 0777) == 0)
        return {};
    int error = errno;
    if (error != ENOENT)
        return is_directory() ? std::error_code() : std::error_code(error, std::system_category());
    std::optional<std::string> parent = parent_of(path);
    if (!parent)
        return std::make_error_code(std::errc::no_such_file_or_directory);
    if (std::error_code parent_error = create_dir_all(*parent))
        return parent_error;
    if (::mkdir(path.c_str(), 0777) == 0)
        return {};
    error = errno;
    return is_directory() ? std::error_code() : std::error_code(error, std::system_category());
}

// Creates or truncates the file and writes all bytes; returns the error text.
std::optional<std::string> write_file(const std::filesystem::path& path, std::string_view bytes) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return desktop::os_error_text(errno);
    std::optional<std::string> failure;
    while (!bytes.empty()) {
        ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            failure = desktop::os_error_text(errno);
            break;
        }
        if (written == 0) {
            failure = "failed to write whole buffer";
            break;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    ::close(fd); // the bytes are written; a failure to close is not reported
    return failure;
}

void write_all_to_stderr(std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t written = ::write(STDERR_FILENO, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

struct Options {
    std::optional<std::string> output;
    std::optional<std::string> url;
    std::optional<std::string> lock;
};

desktop::Result<Options> read_arguments(std::span<const std::string> args) {
    Options options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& argument = args[i];
        std::optional<std::string>* slot = argument == "--output" ? &options.output
                                           : argument == "--url"  ? &options.url
                                           : argument == "--lock" ? &options.lock
                                                                  : nullptr;
        if (!slot)
            return desktop::fail("Unknown argument: {}", desktop::to_utf8_lossy(argument));
        if (i + 1 >= args.size())
            return desktop::fail("{} requires a value", argument);
        *slot = args[++i];
    }
    return options;
}

} // namespace

bool lock_flag(const std::optional<std::string>& value) {
    if (!value)
        return false;
    // ASCII lower-casing is enough: the only non-ASCII characters whose Unicode
    // lower case holds ASCII are U+212A (-> "k") and U+0130 (-> "i" U+0307), and
    // neither can make "true", "yes", "1" or "y".
    std::string word(desktop::trim_unicode_white_space(*value));
    for (char& c : word)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return word == "true" || word == "yes" || word == "1" || word == "y";
}

desktop::Result<std::string> serialize_provisioning(std::string_view server_url, bool lock_connection_mode) {
    try {
        desktop::OrderedJson record = desktop::OrderedJson::object();
        record["serverUrl"] = std::string(server_url);
        record["lockConnectionMode"] = lock_connection_mode;
        return record.dump(2);
    } catch (const desktop::OrderedJson::exception& error) {
        return desktop::fail(std::string(error.what()));
    }
}

std::optional<std::string> parent_of(std::string_view path) {
    std::size_t before = length_before_body(path);
    std::string_view rest = path;
    bool found = false;
    while (rest.size() > before) {
        if (pop_back_piece(rest, before)) {
            found = true;
            break;
        }
    }
    if (!found) {
        // Only the root, a leading "." or nothing is left: the root and the
        // empty path have no parent, a leading "." has the empty one.
        bool root = !path.empty() && path[0] == '/';
        return before == 1 && !root ? std::optional<std::string>("") : std::nullopt;
    }
    // Trailing separators and "." pieces are not part of the parent.
    while (rest.size() > before) {
        std::string_view trial = rest;
        if (pop_back_piece(trial, before))
            break;
        rest = trial;
    }
    return std::string(rest);
}

std::string format_write_error(const std::filesystem::path& path, std::string_view error_text) {
    return fmt::format("Failed to write provisioning file {}: {}", desktop::path_to_text(path), error_text);
}

std::string format_write_error(const std::filesystem::path& path, const std::error_code& error) {
    return format_write_error(path, desktop::os_error_text(error));
}

desktop::Result<void> run_provisioner(std::span<const std::string> args) {
    Options options = TRY(read_arguments(args));
    if (!options.output)
        return desktop::fail("Missing --output");
    std::string_view url = options.url ? desktop::trim_unicode_white_space(*options.url) : std::string_view();
    if (url.empty())
        return desktop::fail("Missing --url");
    bool lock = lock_flag(options.lock);

    const std::filesystem::path output(*options.output);
    if (std::optional<std::string> parent = parent_of(*options.output)) {
        if (std::error_code error = create_dir_all(*parent))
            return desktop::fail("Failed to create directory {}: {}", desktop::path_to_text(*parent),
                                 desktop::os_error_text(error));
    }

    desktop::Result<std::string> bytes = serialize_provisioning(url, lock);
    if (!bytes)
        return desktop::fail("Failed to serialize provisioning data: {}", bytes.error());

    if (std::optional<std::string> error = write_file(output, *bytes))
        return desktop::fail(format_write_error(output, *error));
    return {};
}

int provisioner_main(int argc, char** argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i)
        args.emplace_back(argv[i]);
    desktop::Result<void> outcome = run_provisioner(args);
    if (outcome)
        return 0;
    write_all_to_stderr("Error: " + desktop::debug_quoted(outcome.error()) + "\n");
    return 1;
}

} // namespace provisioner
