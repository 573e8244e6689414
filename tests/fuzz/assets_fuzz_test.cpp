// The asset resolver against mutated request paths: whatever the path, the
// answer is a file of the table with that file's bytes and type, or the entry
// page, and a table without an entry page answers nothing but its own files.

#include "builder.hpp"
#include "desktop/assets.hpp"
#include "fuzz.hpp"

#include <algorithm>
#include <gtest/gtest.h>
#include <map>
#include <string>

namespace {

// Keys that look like what a request might turn into: folders, names with
// percent signs and non-ASCII letters.
const std::map<std::string, std::string> k_files = {
    {"/about.html", "about"},
    {"/assets/app-Ab12.js", "script"},
    {"/assets/app-Ab12.css", "style"},
    {"/docs/index.html", "docs"},
    {"/files/%41.txt", "literal percent"},
    {"/files/Gr\xc3\xbc\xc3\x9f"
     "e Welt.txt",
     "letters"},
    {"/index.html", "entry page"},
};

struct Table {
    asset_table::BuiltTable built;
    std::map<std::string, std::string> files;
};

Table make_table(bool with_entry_page) {
    std::vector<asset_table::SourceFile> sources;
    std::map<std::string, std::string> files;
    for (const auto& [key, bytes] : k_files) {
        if (key == "/index.html" && !with_entry_page)
            continue;
        sources.push_back({key, bytes});
        files.emplace(key, bytes);
    }
    auto built = asset_table::build_table(sources);
    if (!built)
        throw std::runtime_error(built.error());
    return {std::move(*built), std::move(files)};
}

TEST(AssetResolverFuzz, AnswersOnlyFilesOfTheTable) {
    const Table with_entry = make_table(true);
    const Table without_entry = make_table(false);
    const std::vector<std::string> tokens = {"/index", ".html", "/index.html", "assets", "docs",
                                             "files",  "%2F",   "%5C",         "%2e%2e", "%C3%BC",
                                             "%",      "/./",   "\\"};
    fuzz::run({"asset_path", tokens, 6'000, 1024}, [&](const std::string& path) {
        for (const Table* table : {&with_entry, &without_entry}) {
            const desktop::AssetTable assets(table->built.index());
            const auto resolved = assets.resolve(path);
            if (!resolved) {
                EXPECT_FALSE(table->files.contains("/index.html")) << "no entry page to fall back on";
                continue;
            }
            const auto file = table->files.find(std::string(resolved->key));
            ASSERT_NE(file, table->files.end()) << "answered with " << resolved->key;
            EXPECT_EQ(resolved->bytes, file->second);
            EXPECT_EQ(resolved->content_type, desktop::content_type_for(resolved->key));
            // A request that names a file exactly gets that file, not the entry page.
            if (table->files.contains(path) && path.find('%') == std::string::npos) {
                EXPECT_EQ(resolved->key, path);
            }
        }
    });
}

} // namespace
