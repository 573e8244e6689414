/*
 * Finds the two files a launch needs below the resource directory: the Java program at a fixed
 * path and the server package by scanning "libs". The scan filters entries by name, sorts them in
 * descending order and takes the first. Each search logs its failure and also returns it as the
 * error text.
 */
#include "commands/backend/backend.hpp"
#include "desktop/text.hpp"
#include "utils/logging.hpp"

#include <algorithm>
#include <fmt/format.h>
#include <sys/stat.h>
#include <vector>

namespace app {

namespace fs = std::filesystem;
using desktop::Result, desktop::fail, desktop::debug_quoted, desktop::path_to_text, desktop::ascii_lower;

namespace {

// Lower-casing makes the order independent of letter case, in line with the candidate test, which
// ignores case too.
std::string sort_key(const fs::path& entry) {
    return ascii_lower(path_to_text(entry.filename()));
}

} // namespace

Result<fs::path> find_bundled_jre(const fs::path& resource_dir) {
    auto java = resource_dir / "runtime" / "jre" / "bin" / "java";
    struct stat info {};
    // This follows symbolic links and tests only that the path exists, not that it can be
    // executed.
    if (::stat(java.c_str(), &info) == 0) {
        log_to_file(fmt::format("✅ Found bundled JRE: {}", debug_quoted(path_to_text(java))));
        return java;
    }
    auto message = fmt::format("❌ Bundled JRE not found at: {}", debug_quoted(path_to_text(java)));
    log_to_file(message);
    return fail(std::move(message));
}

// Both tests go by name alone, so "Quorvane-PDF-2.0.JAR" passes while "helper.jar" does not. Names
// that are not UTF-8 are refused.
bool is_backend_jar_candidate(const fs::path& entry) {
    auto extension = entry.extension().native();
    if (extension.empty() || !desktop::is_valid_utf8(extension) || ascii_lower(extension) != ".jar")
        return false;
    auto name = entry.filename().native();
    if (!desktop::is_valid_utf8(name))
        return false;
    return ascii_lower(name).find("quorvane-pdf") != std::string::npos;
}

// Keys compare character by character, not as version numbers: "quorvane-pdf-2.1.jar" comes before
// "quorvane-pdf-2.0.jar". Equal keys give false both ways, as the sort requires.
bool compare_jar_names_desc(const fs::path& a, const fs::path& b) {
    return sort_key(a) > sort_key(b);
}

Result<fs::path> find_backend_jar(const fs::path& resource_dir) {
    auto libs = resource_dir / "libs";
    std::error_code error;
    fs::directory_iterator listing(libs, error);
    if (error) {
        auto message = fmt::format("Failed to read libs directory: {}. Make sure the JAR is copied to libs/",
                                   desktop::os_error_text(error));
        log_to_file(message);
        return fail(std::move(message));
    }
    std::vector<fs::path> candidates;
    // An error while stepping keeps the candidates found so far; only a failure to open the
    // directory ends the search at once.
    for (; listing != fs::directory_iterator(); listing.increment(error)) {
        if (error)
            break; // the rest of the listing cannot be read
        if (is_backend_jar_candidate(listing->path()))
            candidates.push_back(listing->path());
    }
    if (candidates.empty()) {
        std::string message = "No Quorvane-PDF JAR found in libs directory.";
        log_to_file(message);
        return fail(std::move(message));
    }
    // Names that differ only in case have equal keys and stay in listing order, which the file
    // system decides.
    std::stable_sort(candidates.begin(), candidates.end(), compare_jar_names_desc);
    log_to_file(fmt::format("📋 Selected JAR: {}", debug_quoted(path_to_text(candidates.front().filename()))));
    return libs / candidates.front().filename();
}

// Drops the four characters of the prefix, so "\\?\C:\app" becomes "C:\app"; a path without it
// comes back unchanged.
fs::path strip_verbatim_prefix(const fs::path& path) {
    auto text = path_to_text(path);
    if (text.size() > 3 && text.starts_with("\\\\?\\"))
        return fs::path(text.substr(4));
    return path;
}

} // namespace app
