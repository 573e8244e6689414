#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace desktop {

// The web UI compiled into the executable: every file of its build output,
// Brotli-compressed, behind a minimal perfect hash of its key ("/index.html",
// "/assets/x.js"). The table is written at build time by tools/asset-table;
// everything here is a read-only view over that data.

// A range of bytes inside the table's blob.
struct AssetSpan {
    std::uint32_t offset = 0;
    std::uint32_t length = 0;
};

struct AssetDisplacement {
    std::uint32_t d1 = 0;
    std::uint32_t d2 = 0;
};

// One file. Files with the same contents share one `data` range.
struct AssetEntry {
    AssetSpan key;
    AssetSpan data;         // one Brotli stream
    std::uint32_t size = 0; // the bytes once decompressed
};

// The table as the generator lays it out. Entry i is the key whose hash selects
// slot i; there is one displacement pair for every five entries, rounded up.
struct AssetIndex {
    std::uint64_t hash_key = 0;
    std::span<const AssetDisplacement> displacements;
    std::span<const AssetEntry> entries;
    std::span<const AssetSpan> script_hashes; // "'sha256-…'" of each .js/.mjs file, in key order
    std::string_view blob;
};

// SipHash-1-3 with 128-bit output: the two 64-bit halves in output order.
struct SipHash128 {
    std::uint64_t first = 0;
    std::uint64_t second = 0;
};
SipHash128 siphash13_128(std::uint64_t k0, std::uint64_t k1, std::string_view bytes);

// The slot a key hashes to under the hash key and displacements, for a table of
// `entry_count` entries. Both must be non-empty.
std::uint32_t asset_slot(std::string_view key, std::uint64_t hash_key,
                         std::span<const AssetDisplacement> displacements, std::uint32_t entry_count);

// The content type a file is served with, by the extension of its key.
std::string_view content_type_for(std::string_view key);

// What a request path is answered with.
struct ResolvedAsset {
    std::string_view key;
    std::string bytes;
    std::string_view content_type;
};

class AssetTable {
  public:
    // The index must describe a table the generator wrote: its ranges lie in the blob.
    constexpr explicit AssetTable(AssetIndex index) : m_index(index) {}

    const AssetIndex& index() const { return m_index; }
    std::size_t size() const { return m_index.entries.size(); }
    std::string_view key_at(std::size_t slot) const;

    // The slot holding the key, by one hash and one comparison.
    std::optional<std::size_t> find(std::string_view key) const;

    // The file's bytes, decompressed, or nothing when no file has that key.
    std::optional<std::string> get(std::string_view key) const;

    // The file that answers a request for the URL path (no query, no fragment):
    // one trailing "/" removed, percent-decoded, then the path itself, with
    // ".html", with "/index.html", and finally "/index.html". Routes of the web
    // UI, which name no file, get the entry page. Nothing only when the table
    // has no "/index.html".
    std::optional<ResolvedAsset> resolve(std::string_view request_path) const;

    std::vector<std::string_view> script_hashes() const;

  private:
    std::string decompress(std::size_t slot) const;

    AssetIndex m_index;
};

} // namespace desktop
