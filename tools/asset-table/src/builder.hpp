#pragma once

#include "desktop/assets.hpp"
#include "desktop/result.hpp"

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Builds the web UI's asset table at build time: reads the build output,
// compresses each file, finds the perfect hash and writes the blob and the
// C++ index that a program compiles in (see AssetTable.cmake).
namespace asset_table {

template <class T>
using Result = desktop::Result<T>;

struct SourceFile {
    std::string key; // "/" + the path inside the build output, "/" as separator
    std::string bytes;
};

// Every file under the folder, keyed, in byte-wise key order.
Result<std::vector<SourceFile>> read_build_output(const std::filesystem::path& folder);

// Hash key and displacements under which every key has a slot of its own.
struct PerfectHash {
    std::uint64_t hash_key = 0;
    std::vector<desktop::AssetDisplacement> displacements; // one pair for every five keys, rounded up
    std::vector<std::uint32_t> slots;                      // slots[i]: the slot of keys[i]
};

// The keys must be distinct.
Result<PerfectHash> find_perfect_hash(std::span<const std::string> keys);

// "'sha256-" + Base64 of the SHA-256 digest + "'".
std::string script_hash(std::string_view bytes);

struct BuiltTable {
    std::uint64_t hash_key = 0;
    std::vector<desktop::AssetDisplacement> displacements;
    std::vector<desktop::AssetEntry> entries; // in slot order
    std::vector<desktop::AssetSpan> script_hashes;
    std::string blob; // keys, then script hashes, then each distinct compressed file once

    // A view for desktop::AssetTable; valid while this table lives.
    desktop::AssetIndex index() const;
};

// The keys must be distinct.
Result<BuiltTable> build_table(std::span<const SourceFile> files);

// Writes assets.bin, embedded_assets.cpp and embedded_assets.hpp into the folder.
Result<void> write_table_sources(const BuiltTable& table, const std::filesystem::path& folder);

} // namespace asset_table
