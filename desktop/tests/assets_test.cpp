/*
 * Checks the hash, the content types and the empty-table behaviour that asset lookup relies on.
 * The first two tests run through tables of fixed inputs and expected results, and the last one
 * queries a table built from an empty index. The tests share no state and can run in any order.
 */
#include "desktop/assets.hpp"

#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <string_view>

namespace desktop {
namespace {

// Takes two digits at a time, so "2f00" gives the bytes 2F and 00; an odd last digit is ignored.
// std::stoi throws if a pair does not begin with a hex digit, which fails the test.
std::string from_hex(std::string_view hex) {
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    return bytes;
}

// Computed once by tools/asset-table/tests/siphash_vectors.py, an independent
// implementation that first checks itself against the published SipHash-2-4
// values (64- and 128-bit output); SipHash-1-3 differs from it only in its
// round counts. The messages cover the tail lengths 0 to 7 and whole words.
TEST(SipHash13, MatchesIndependentVectors) {
    // Messages are kept as hex so that they can hold zero bytes and be printed when a check fails.
    struct Case {
        std::uint64_t k0, k1;
        std::string_view message_hex;
        std::uint64_t first, second;
    };
    // Laid out in little-endian order, these two words are the bytes 00 to 0f, the same counting
    // pattern as most of the messages.
    constexpr std::uint64_t a = 0x0706050403020100, b = 0x0f0e0d0c0b0a0908;
    const Case cases[] = {
        {a, b, "", 0xbea58827b2bc7ee7, 0x013030dd6adb62fd},
        {a, b, "00", 0xa8edd36004376ffc, 0x63f02f2bcc73055e},
        {a, b, "00010203040506", 0xc3e0aaf223b98410, 0x77ab4808c82e2fa6},
        {a, b, "0001020304050607", 0xb4dae3d5e1fe12aa, 0x99c7f935ab164f72},
        {a, b, "000102030405060708", 0x9439f32c04b8dd81, 0x427c1394000e72f4},
        {a, b, "000102030405060708090a0b0c0d0e", 0x6c52bdb205557ec1, 0x09017e1eeccd2129},
        {a, b, "000102030405060708090a0b0c0d0e0f", 0xeb8e511557d9a8d0, 0x93179e3df8b013b5},
        {a, b,
         "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f202122232425262728292a2b2c2d2e2f303"
         "1"
         "32333435363738393a3b3c3d3e",
         0x6f42fe4ee300584c, 0xad6052a70a6b9f07},
        {0, 0, "2f696e6465782e68746d6c", 0xecabb3e71ab20ea2, 0x79047665bb50211a},
        {0, 0x0123456789abcdef, "2f6173736574732f696e6465782e6a73", 0xee98c1d893b5ecba, 0xd3338cdbd8a59f83},
        {0, 0xffffffffffffffff, "2f6c6f63616c65732f64652d44452f4772c3bcc39f652e746f6d6c", 0xd2c91a7494fb44af,
         0xc074f72cd3a517a9},
    };
    for (const Case& c : cases) {
        const SipHash128 hash = siphash13_128(c.k0, c.k1, from_hex(c.message_hex));
        // Both halves are compared separately, so a failure shows which one is wrong. EXPECT lets
        // the remaining vectors run, and the pattern of failing lengths helps to find the cause.
        EXPECT_EQ(hash.first, c.first) << c.message_hex;
        EXPECT_EQ(hash.second, c.second) << c.message_hex;
    }
}

// Pins down the rules for the extension: only the part after the last dot counts, so
// "/archive.tar.gz" is looked up as gz; upper case matches too; and a key with an unknown
// extension or none gets application/octet-stream.
TEST(AssetContentType, ByExtension) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"/index.html", "text/html; charset=utf-8"},
        {"/assets/index-witNeMOH.js", "text/javascript"},
        {"/assets/pdf.worker.min-BmS4jSda.mjs", "text/javascript"},
        {"/assets/index-DcSJsVWL.css", "text/css"},
        {"/manifest.json", "application/json"},
        {"/pdfium/pdfium.wasm", "application/wasm"},
        {"/Login/github.svg", "image/svg+xml"},
        {"/modern-logo/logo192.png", "image/png"},
        {"/classic-logo/favicon.ico", "image/x-icon"},
        {"/locales/en-GB/translation.toml", "text/plain; charset=utf-8"},
        {"/samples/Sample.pdf", "application/pdf"},
        {"/robots.txt", "text/plain; charset=utf-8"},
        {"/IMAGE.PNG", "image/png"},
        {"/archive.tar.gz", "application/octet-stream"},
        {"/LICENSE", "application/octet-stream"},
        {"/folder.js/file", "application/octet-stream"}, // the dot is in a folder's name
    };
    for (const auto& [key, type] : cases)
        EXPECT_EQ(content_type_for(key), type) << key;
}

TEST(AssetTable, EmptyTableFindsNothing) {
    // With no entries, both lookups must report a miss, even for "/", and the list of script
    // hashes must be empty.
    const AssetTable table{AssetIndex{}};
    EXPECT_FALSE(table.get("/index.html"));
    EXPECT_FALSE(table.resolve("/"));
    EXPECT_TRUE(table.script_hashes().empty());
}

} // namespace
} // namespace desktop
