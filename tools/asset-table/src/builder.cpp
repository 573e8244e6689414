#include "builder.hpp"

#include "desktop/text.hpp"

#include <algorithm>
#include <atomic>
#include <brotli/encode.h>
#include <cstdio>
#include <fmt/format.h>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <openssl/evp.h>
#include <system_error>
#include <thread>
#include <unordered_map>

namespace asset_table {

namespace fs = std::filesystem;
using desktop::AssetDisplacement;
using desktop::AssetEntry;
using desktop::AssetSpan;
using desktop::fail;

namespace {

// Quality 8 compresses a web UI of tens of megabytes in a few seconds. From 9 on,
// every file costs tens of milliseconds of set-up however small it is; 10 and 11
// take ten to twenty times as long to save a sixth at most.
constexpr int k_quality = 8;
constexpr int k_window_bits = 22;
constexpr std::size_t k_keys_per_displacement = 5;
constexpr int k_hash_key_attempts = 64;
constexpr std::uint64_t k_max_u32 = std::numeric_limits<std::uint32_t>::max();

std::uint64_t splitmix64(std::uint64_t& state) {
    std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

struct KeyHash {
    std::uint32_t g, f1, f2;
};

// Hash-displace-and-compress: keys are put in buckets by g, the fullest bucket
// first; each bucket gets the first (d1, d2) that sends all its keys to slots
// still free. Nothing when some bucket cannot be placed under this hash key.
std::optional<PerfectHash> place_keys(std::span<const std::string> keys, std::uint64_t hash_key) {
    const auto n = static_cast<std::uint32_t>(keys.size());
    const std::size_t bucket_count = (keys.size() + k_keys_per_displacement - 1) / k_keys_per_displacement;

    std::vector<KeyHash> hashes;
    hashes.reserve(n);
    for (const std::string& key : keys) {
        const desktop::SipHash128 h = desktop::siphash13_128(0, hash_key, key);
        hashes.push_back({static_cast<std::uint32_t>(h.first >> 32), static_cast<std::uint32_t>(h.first),
                          static_cast<std::uint32_t>(h.second)});
    }

    std::vector<std::vector<std::uint32_t>> buckets(bucket_count);
    for (std::uint32_t i = 0; i < n; ++i)
        buckets[hashes[i].g % bucket_count].push_back(i);
    std::vector<std::size_t> order(bucket_count);
    for (std::size_t i = 0; i < bucket_count; ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return buckets[a].size() > buckets[b].size(); });

    PerfectHash result;
    result.hash_key = hash_key;
    result.displacements.resize(bucket_count);
    result.slots.assign(n, 0);
    std::vector<bool> taken(n, false);
    std::vector<std::uint64_t> tried_in(n, 0); // which attempt last claimed the slot
    std::uint64_t attempt = 0;
    std::vector<std::uint32_t> claimed;

    for (const std::size_t b : order) {
        const std::vector<std::uint32_t>& bucket = buckets[b];
        if (bucket.empty())
            break; // sorted by size: the rest are empty too and keep (0, 0)
        bool placed = false;
        for (std::uint32_t d1 = 0; d1 < n && !placed; ++d1) {
            for (std::uint32_t d2 = 0; d2 < n && !placed; ++d2) {
                ++attempt;
                claimed.clear();
                for (const std::uint32_t i : bucket) {
                    const std::uint32_t slot = (d2 + hashes[i].f1 * d1 + hashes[i].f2) % n;
                    if (taken[slot] || tried_in[slot] == attempt)
                        break;
                    tried_in[slot] = attempt;
                    claimed.push_back(slot);
                }
                if (claimed.size() != bucket.size())
                    continue;
                for (std::size_t j = 0; j < bucket.size(); ++j) {
                    taken[claimed[j]] = true;
                    result.slots[bucket[j]] = claimed[j];
                }
                result.displacements[b] = {d1, d2};
                placed = true;
            }
        }
        if (!placed)
            return std::nullopt;
    }
    return result;
}

Result<std::string> compress(std::string_view bytes) {
    const std::unique_ptr<BrotliEncoderState, decltype(&BrotliEncoderDestroyInstance)> encoder(
        BrotliEncoderCreateInstance(nullptr, nullptr, nullptr), &BrotliEncoderDestroyInstance);
    if (!encoder)
        return fail("the Brotli encoder could not be created");
    BrotliEncoderSetParameter(encoder.get(), BROTLI_PARAM_QUALITY, k_quality);
    BrotliEncoderSetParameter(encoder.get(), BROTLI_PARAM_LGWIN, k_window_bits);
    BrotliEncoderSetParameter(encoder.get(), BROTLI_PARAM_SIZE_HINT,
                              static_cast<std::uint32_t>(std::min<std::size_t>(bytes.size(), 1U << 30)));

    std::size_t available_in = bytes.size();
    const auto* next_in = reinterpret_cast<const std::uint8_t*>(bytes.data());
    std::string out;
    while (!BrotliEncoderIsFinished(encoder.get())) {
        std::size_t available_out = 0;
        if (!BrotliEncoderCompressStream(encoder.get(), BROTLI_OPERATION_FINISH, &available_in, &next_in,
                                         &available_out, nullptr, nullptr))
            return fail("Brotli compression failed");
        std::size_t size = 0;
        const std::uint8_t* output = BrotliEncoderTakeOutput(encoder.get(), &size);
        out.append(reinterpret_cast<const char*>(output), size);
    }
    return out;
}

// Compresses each text on a thread of a small pool; the results in input order.
Result<std::vector<std::string>> compress_all(const std::vector<std::string_view>& contents) {
    std::vector<Result<std::string>> results(contents.size(), fail(""));
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        for (std::size_t i = next++; i < contents.size(); i = next++)
            results[i] = compress(contents[i]);
    };
    const std::size_t thread_count = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1,
                                                             std::max<std::size_t>(contents.size(), 1));
    {
        std::vector<std::jthread> threads;
        for (std::size_t t = 1; t < thread_count; ++t)
            threads.emplace_back(work);
        work();
    }
    std::vector<std::string> compressed;
    compressed.reserve(contents.size());
    for (Result<std::string>& result : results)
        compressed.push_back(TRY(std::move(result)));
    return compressed;
}

AssetSpan append(std::string& blob, std::string_view bytes) {
    const AssetSpan span{static_cast<std::uint32_t>(blob.size()), static_cast<std::uint32_t>(bytes.size())};
    blob += bytes;
    return span;
}

bool is_script(std::string_view key) {
    return key.ends_with(".js") || key.ends_with(".mjs");
}

Result<void> write_file(const fs::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out)
        return fail("cannot write {}", desktop::path_to_text(path));
    return {};
}

// A text as a C string literal for the assembler: quotes and backslashes escaped.
std::string quoted_for_assembler(std::string_view text) {
    std::string quoted = "\\\"";
    for (const char c : text) {
        if (c == '"' || c == '\\')
            quoted += "\\\\\\";
        quoted += c;
    }
    quoted += "\\\"";
    return quoted;
}

constexpr std::string_view k_header = R"(// Generated by asset_table_gen. Do not edit.
#pragma once

#include "desktop/assets.hpp"

// The web UI compiled into this program.
const desktop::AssetTable& embedded_assets();
)";

std::string index_source(const BuiltTable& table, const fs::path& blob_path) {
    std::string source = R"(// Generated by asset_table_gen. Do not edit.
#include "embedded_assets.hpp"

#include <array>

// The blob goes straight into the object file; the compiler never parses it.
__asm__(".section .rodata\n"
        ".balign 16\n"
        ".globl qpdf_embedded_assets_blob\n"
        ".hidden qpdf_embedded_assets_blob\n"
        ".type qpdf_embedded_assets_blob, @object\n"
        "qpdf_embedded_assets_blob:\n"
)";
    fmt::format_to(std::back_inserter(source), "        \".incbin {}\\n\"\n",
                   quoted_for_assembler(fs::absolute(blob_path).string()));
    fmt::format_to(std::back_inserter(source), R"(        ".size qpdf_embedded_assets_blob, {}\n"
        ".previous\n");

extern "C" __attribute__((visibility("hidden"))) const char qpdf_embedded_assets_blob[];

namespace {{

)",
                   table.blob.size());

    fmt::format_to(std::back_inserter(source),
                   "constexpr std::array<desktop::AssetDisplacement, {}> k_displacements{{{{\n",
                   table.displacements.size());
    for (const AssetDisplacement& d : table.displacements)
        fmt::format_to(std::back_inserter(source), "    {{{}U, {}U}},\n", d.d1, d.d2);
    source += "}};\n\n";

    fmt::format_to(std::back_inserter(source),
                   "constexpr std::array<desktop::AssetEntry, {}> k_entries{{{{\n", table.entries.size());
    for (const AssetEntry& e : table.entries)
        fmt::format_to(std::back_inserter(source), "    {{{{{}U, {}U}}, {{{}U, {}U}}, {}U}},\n", e.key.offset,
                       e.key.length, e.data.offset, e.data.length, e.size);
    source += "}};\n\n";

    fmt::format_to(std::back_inserter(source),
                   "constexpr std::array<desktop::AssetSpan, {}> k_script_hashes{{{{\n",
                   table.script_hashes.size());
    for (const AssetSpan& s : table.script_hashes)
        fmt::format_to(std::back_inserter(source), "    {{{}U, {}U}},\n", s.offset, s.length);
    source += "}};\n\n";

    fmt::format_to(std::back_inserter(source),
                   R"(constinit const desktop::AssetTable k_table(desktop::AssetIndex{{
    0x{:016x}ULL, k_displacements, k_entries, k_script_hashes,
    std::string_view(qpdf_embedded_assets_blob, {}U)}});

}} // namespace

const desktop::AssetTable& embedded_assets() {{ return k_table; }}
)",
                   table.hash_key, table.blob.size());
    return source;
}

} // namespace

Result<std::vector<SourceFile>> read_build_output(const fs::path& folder) {
    std::error_code error;
    if (!fs::is_directory(folder, error))
        return fail("the web UI's build output {} is not a folder", desktop::path_to_text(folder));

    std::vector<SourceFile> files;
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        if (!it->is_regular_file(error))
            continue;
        const std::string relative = fs::relative(it->path(), folder, error).generic_string();
        if (error)
            break;
        if (!desktop::is_valid_utf8(relative))
            return fail("the name of {} is not UTF-8", desktop::path_to_text(it->path()));
        const std::uintmax_t size = it->file_size(error);
        std::string bytes(error ? 0 : size, '\0');
        std::ifstream in(it->path(), std::ios::binary);
        if (error || !in.read(bytes.data(), static_cast<std::streamsize>(bytes.size())) || in.peek() != EOF)
            return fail("cannot read {}", desktop::path_to_text(it->path()));
        files.push_back({"/" + relative, std::move(bytes)});
    }
    if (error)
        return fail("cannot read the folder {}: {}", desktop::path_to_text(folder),
                    desktop::os_error_text(error));
    std::sort(files.begin(), files.end(),
              [](const SourceFile& a, const SourceFile& b) { return a.key < b.key; });
    return files;
}

Result<PerfectHash> find_perfect_hash(std::span<const std::string> keys) {
    if (keys.size() > k_max_u32)
        return fail("too many files for one table: {}", keys.size());
    if (keys.empty())
        return PerfectHash{};
    // A fixed seed: the same files give the same table on every build.
    std::uint64_t seed = 0x5155524f564e4531ULL;
    for (int i = 0; i < k_hash_key_attempts; ++i) {
        if (std::optional<PerfectHash> found = place_keys(keys, splitmix64(seed)))
            return std::move(*found);
    }
    return fail("no perfect hash found for {} keys (are some keys equal?)", keys.size());
}

std::string script_hash(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digest_size = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &digest_size, EVP_sha256(), nullptr);
    unsigned char base64[64] = {};
    const int length = EVP_EncodeBlock(base64, digest, static_cast<int>(digest_size));
    return "'sha256-" + std::string(reinterpret_cast<const char*>(base64), static_cast<std::size_t>(length)) +
           "'";
}

Result<BuiltTable> build_table(std::span<const SourceFile> files) {
    std::vector<std::string> keys;
    keys.reserve(files.size());
    for (const SourceFile& file : files) {
        if (file.bytes.size() > k_max_u32)
            return fail("{} is too large to embed", file.key);
        keys.push_back(file.key);
    }
    const PerfectHash hash = TRY(find_perfect_hash(keys));

    // Each distinct content once; compression is deterministic, so equal files
    // would compress to equal data anyway.
    std::unordered_map<std::string_view, std::size_t> content_index;
    std::vector<std::string_view> contents;
    std::vector<std::size_t> content_of(files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        const auto [it, inserted] = content_index.try_emplace(files[i].bytes, contents.size());
        if (inserted)
            contents.push_back(files[i].bytes);
        content_of[i] = it->second;
    }
    const std::vector<std::string> compressed = TRY(compress_all(contents));

    BuiltTable table;
    table.hash_key = hash.hash_key;
    table.displacements = hash.displacements;
    table.entries.resize(files.size());

    std::vector<std::size_t> in_slot(files.size());
    for (std::size_t i = 0; i < files.size(); ++i)
        in_slot[hash.slots[i]] = i;
    for (std::size_t slot = 0; slot < files.size(); ++slot)
        table.entries[slot].key = append(table.blob, files[in_slot[slot]].key);

    for (const SourceFile& file : files) // already in key order
        if (is_script(file.key))
            table.script_hashes.push_back(append(table.blob, script_hash(file.bytes)));

    std::vector<AssetSpan> data;
    for (const std::string& bytes : compressed)
        data.push_back(append(table.blob, bytes));
    if (table.blob.size() > k_max_u32)
        return fail("the web UI is too large to embed: {} bytes compressed", table.blob.size());

    for (std::size_t i = 0; i < files.size(); ++i) {
        AssetEntry& entry = table.entries[hash.slots[i]];
        entry.data = data[content_of[i]];
        entry.size = static_cast<std::uint32_t>(files[i].bytes.size());
    }
    return table;
}

desktop::AssetIndex BuiltTable::index() const {
    return desktop::AssetIndex{hash_key, displacements, entries, script_hashes, blob};
}

Result<void> write_table_sources(const BuiltTable& table, const fs::path& folder) {
    std::error_code error;
    fs::create_directories(folder, error);
    if (error)
        return fail("cannot create {}: {}", desktop::path_to_text(folder), desktop::os_error_text(error));
    const fs::path blob_path = folder / "assets.bin";
    TRY(write_file(blob_path, table.blob));
    TRY(write_file(folder / "embedded_assets.hpp", k_header));
    TRY(write_file(folder / "embedded_assets.cpp", index_source(table, blob_path)));
    return {};
}

} // namespace asset_table
