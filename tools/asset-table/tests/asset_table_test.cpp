/*
 * Compares the table compiled into this program with the files on disk, then calls the builder's
 * functions directly for what one fixture cannot show: large key sets, no files at all, and input
 * that must be refused. The expected side comes from helpers that read the folder and encode the
 * hashes on their own, so a mistake in the generator cannot appear on both sides and cancel out.
 * The tests on the embedded table only read it and need no order among themselves. The last test
 * works in a scratch folder that exists just while it runs.
 */
#include "builder.hpp"
#include "embedded_assets.hpp" // the fixture folder, embedded by qpdf_embed_assets()

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <map>
#include <openssl/sha.h>
#include <set>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

const fs::path k_fixture = QPDF_ASSET_FIXTURE;

// The fixture as it lies on disk, read without the generator's help.
std::map<std::string, std::string> fixture_files() {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(k_fixture)) {
        if (!entry.is_regular_file())
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        // The relative path in generic form, with "/" in front, has the same shape as the table's
        // keys, so the two compare as plain strings.
        files["/" + entry.path().lexically_relative(k_fixture).generic_string()] =
            std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return files;
}

// Standard Base64 with padding: each group of up to three bytes becomes four characters.
std::string base64(const unsigned char* bytes, std::size_t size) {
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    for (std::size_t i = 0; i < size; i += 3) {
        const std::size_t n = std::min<std::size_t>(3, size - i);
        std::uint32_t group = bytes[i] << 16;
        if (n > 1)
            group |= bytes[i + 1] << 8;
        if (n > 2)
            group |= bytes[i + 2];
        // A group of n bytes fills n + 1 characters and "=" pads the rest. The last group of a
        // 32-byte digest starts at i = 30 with n = 2, so it gives three letters and one "=".
        for (std::size_t j = 0; j < 4; ++j)
            text += j <= n ? alphabet[(group >> (18 - 6 * j)) & 63] : '=';
    }
    return text;
}

std::string expected_script_hash(const std::string& bytes) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
    return "'sha256-" + base64(digest, sizeof digest) + "'";
}

TEST(EmbeddedAssets, EveryFileHasASlotOfItsOwn) {
    const desktop::AssetTable& table = embedded_assets();
    const auto files = fixture_files();
    ASSERT_EQ(table.size(), files.size());
    // Rounds up: 6 files need (6 + 4) / 5 = 2 pairs.
    ASSERT_EQ(table.index().displacements.size(), (files.size() + 4) / 5);

    std::set<std::string_view> keys;
    for (std::size_t slot = 0; slot < table.size(); ++slot) {
        const std::string_view key = table.key_at(slot);
        EXPECT_TRUE(files.contains(std::string(key))) << key;
        // The slot computed from the key alone must be the one where the entry lies, or a lookup
        // would land on another file's entry.
        EXPECT_EQ(desktop::asset_slot(key, table.index().hash_key, table.index().displacements,
                                      static_cast<std::uint32_t>(table.size())),
                  slot)
            << key;
        EXPECT_EQ(table.find(key), slot) << key;
        keys.insert(key);
    }
    // Each key was found in the folder, so an equal count of distinct keys means that no file is
    // left out.
    EXPECT_EQ(keys.size(), files.size());
}

TEST(EmbeddedAssets, EachFileDecompressesToItsOwnBytes) {
    const desktop::AssetTable& table = embedded_assets();
    for (const auto& [key, bytes] : fixture_files()) {
        const auto got = table.get(key);
        ASSERT_TRUE(got) << key;
        EXPECT_EQ(*got, bytes) << key;
    }
    // Each stream's header declares a window of 22 bits: the bit 1, then 22 - 17 in three bits.
    for (std::size_t slot = 0; slot < table.size(); ++slot) {
        const desktop::AssetSpan data = table.index().entries[slot].data;
        // Stops here on an empty span, which would have no header byte to read below.
        ASSERT_GT(data.length, 0U);
        // The header is read from the lowest bit up: 0x0B is 1011 in binary, so first the 1, then
        // 101, which is 5 = 22 - 17.
        EXPECT_EQ(table.index().blob[data.offset] & 0x0F, 0x0B) << table.key_at(slot);
    }
    // get() wants the exact key: it neither folds case nor adds a leading "/". resolve() is more
    // lenient and does find "index.html".
    EXPECT_FALSE(table.get("/nothing.js"));
    EXPECT_FALSE(table.get("/INDEX.HTML"));
    EXPECT_FALSE(table.get("index.html"));
}

TEST(EmbeddedAssets, EqualFilesShareOneStoredCopy) {
    const desktop::AssetTable& table = embedded_assets();
    const auto data_of = [&](std::string_view key) {
        return table.index().entries[*table.find(key)].data;
    };
    const desktop::AssetSpan a = data_of("/assets/engine-Ef56.wasm");
    const desktop::AssetSpan b = data_of("/pdfium/engine.wasm");
    EXPECT_EQ(a.offset, b.offset);
    EXPECT_EQ(a.length, b.length);
    EXPECT_EQ(table.get("/assets/engine-Ef56.wasm"), table.get("/pdfium/engine.wasm"));

    std::set<std::string> contents;
    for (const auto& [key, bytes] : fixture_files())
        contents.insert(bytes);
    std::set<std::uint32_t> stored;
    for (const desktop::AssetEntry& entry : table.index().entries)
        stored.insert(entry.data.offset);
    // Distinct contents start at distinct offsets, so counting offsets counts the stored copies.
    EXPECT_EQ(stored.size(), contents.size());
}

TEST(EmbeddedAssets, ScriptHashesCoverTheScriptsInByteOrder) {
    const auto files = fixture_files();
    std::vector<std::string> expected;
    // Byte order puts "Z" (0x5A) before "a" (0x61), so Zed comes ahead of app. The size check
    // below also means that no other file adds a hash.
    for (const char* key :
         {"/assets/Zed-Q9.js", "/assets/app-Ab12.js", "/assets/pdf.worker-Cd34.mjs", "/vendor/lib.js"})
        expected.push_back(expected_script_hash(files.at(key)));

    const std::vector<std::string_view> hashes = embedded_assets().script_hashes();
    ASSERT_EQ(hashes.size(), expected.size());
    for (std::size_t i = 0; i < hashes.size(); ++i) {
        EXPECT_EQ(hashes[i], expected[i]);
        // 8 characters for the opening quote and "sha256-", 44 of Base64 for 32 bytes, and 1
        // closing quote.
        EXPECT_EQ(hashes[i].size(), 53U);
    }
}

TEST(EmbeddedAssets, RequestPathsResolveToFilesOrTheEntryPage) {
    // A path that names no file, directly or with ".html" or "/index.html" added, gets the entry
    // page rather than a failure. Escapes are decoded before the lookup, so "%2f" works as a
    // separator.
    const struct {
        std::string_view path;
        std::string_view key;
    } cases[] = {
        {"/", "/index.html"},
        {"", "/index.html"},
        {"/index.html", "/index.html"},
        {"index.html", "/index.html"},
        {"/settings/general", "/index.html"},
        {"/login", "/index.html"},
        {"/About.html", "/index.html"}, // case matters: falls through to the entry page
        {"/assets/app-Ab12.js", "/assets/app-Ab12.js"},
        {"/assets/app-Ab12.js/", "/assets/app-Ab12.js"}, // one trailing "/" goes
        {"/assets/app-Ab12.js//", "/index.html"},        // only one
        {"/assets\\app-Ab12.js", "/assets/app-Ab12.js"}, // "\" is a separator
        {"/about", "/about.html"},
        {"/about/", "/about.html"},
        {"/docs", "/docs/index.html"},
        {"/docs/", "/docs/index.html"},
        {"/files/Gr%C3%BC%C3%9Fe%20Welt.txt", "/files/Grüße Welt.txt"},
        {"/files%2fGr%c3%bc%c3%9fe%20Welt.txt", "/files/Grüße Welt.txt"},
        {"/files/%FF.txt", "/files/\xEF\xBF\xBD.txt"}, // invalid UTF-8 becomes U+FFFD
        {"/files/%ZZ.txt", "/index.html"},             // not an escape: kept as it is
        {"/%2e%2e/%2e%2e/etc/passwd", "/index.html"},
    };
    const auto files = fixture_files();
    for (const auto& c : cases) {
        const auto resolved = embedded_assets().resolve(c.path);
        ASSERT_TRUE(resolved) << c.path;
        EXPECT_EQ(resolved->key, c.key) << c.path;
        EXPECT_EQ(resolved->bytes, files.at(std::string(c.key))) << c.path;
    }

    const auto wasm = embedded_assets().resolve("/pdfium/engine.wasm");
    ASSERT_TRUE(wasm);
    EXPECT_EQ(wasm->content_type, "application/wasm");
    // The type follows the file that is served, not the requested path, which has no extension
    // here.
    EXPECT_EQ(embedded_assets().resolve("/settings")->content_type, "text/html; charset=utf-8");
}

// Builds the table a second time, at run time. An equal hash key and blob mean that the key search
// and the compression depend on the input alone, so an unchanged folder gives an unchanged build.
TEST(EmbeddedAssets, SameFolderGivesTheSameTable) {
    const auto files = asset_table::read_build_output(k_fixture);
    ASSERT_TRUE(files) << files.error();
    const auto built = asset_table::build_table(*files);
    ASSERT_TRUE(built) << built.error();
    EXPECT_EQ(built->hash_key, embedded_assets().index().hash_key);
    EXPECT_EQ(built->blob, embedded_assets().index().blob);
}

TEST(PerfectHash, EveryKeyGetsASlotOfItsOwnAtAnySize) {
    // The small sizes lie around the steps of five keys per pair: 5 keys take one pair, 6 take two
    // and 11 take three. The large ones put the search under load.
    for (const std::size_t n : {1, 2, 5, 6, 11, 5000, 20000}) {
        std::vector<std::string> keys;
        for (std::size_t i = 0; i < n; ++i)
            keys.push_back("/assets/chunk-" + std::to_string(i) + ".js");
        const auto hash = asset_table::find_perfect_hash(keys);
        ASSERT_TRUE(hash) << n << ": " << hash.error();
        EXPECT_EQ(hash->displacements.size(), (n + 4) / 5);

        std::vector<bool> used(n, false);
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint32_t slot = desktop::asset_slot(keys[i], hash->hash_key, hash->displacements,
                                                           static_cast<std::uint32_t>(n));
            // The builder places entries by slots[i], while a lookup computes the slot anew, so
            // the two must agree.
            ASSERT_EQ(slot, hash->slots[i]) << keys[i];
            // With n keys for n slots, no repeat also means no gap.
            ASSERT_FALSE(used[slot]) << keys[i];
            used[slot] = true;
        }
    }
}

TEST(PerfectHash, NoFilesMakeATableThatFindsNothing) {
    const auto built = asset_table::build_table({});
    ASSERT_TRUE(built) << built.error();
    EXPECT_TRUE(built->displacements.empty());
    // The index is a view into the built table, so that table has to outlive this one.
    const desktop::AssetTable table(built->index());
    EXPECT_FALSE(table.get("/index.html"));
    // With no entry page to fall back on, even "/" resolves to nothing.
    EXPECT_FALSE(table.resolve("/"));
}

// Gives a test an empty folder of its own. The process id in the name keeps test programs running
// at the same time apart, and TearDown removes the folder even after a failed ASSERT.
class BuildOutput : public ::testing::Test {
  protected:
    void SetUp() override {
        m_folder = fs::temp_directory_path() / ("asset-table-test-" + std::to_string(::getpid()));
        fs::create_directories(m_folder);
    }
    void TearDown() override { fs::remove_all(m_folder); }

    fs::path m_folder;
};

TEST_F(BuildOutput, RefusesWhatItCannotEmbed) {
    const auto missing = asset_table::read_build_output(m_folder / "dist");
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().find("is not a folder"), std::string::npos) << missing.error();

    // In UTF-8 the byte 0xE9 must be followed by two continuation bytes, and "." is not one, so
    // the name is invalid. The temporary stream closes at the end of the statement, so the file is
    // there before the folder is read.
    std::ofstream(m_folder / "caf\xE9.txt") << "latin-1 name";
    const auto latin1 = asset_table::read_build_output(m_folder);
    ASSERT_FALSE(latin1);
    // The message shows U+FFFD in place of the bad byte, which keeps the error text itself valid
    // UTF-8.
    EXPECT_EQ(latin1.error(), "the name of " + (m_folder / "caf\xEF\xBF\xBD.txt").string() + " is not UTF-8");
}

} // namespace
