/*
 * Serves files embedded in the executable: a request path becomes table keys, and the first key
 * found yields decompressed bytes and a content type. Lookup is a displacement hash: SipHash picks
 * a displacement, which leads to a single slot, and the key stored there decides whether it is a
 * hit. Keys, compressed data and script hashes are all spans into the one blob of m_index, which
 * the methods here only read.
 */
#include "desktop/assets.hpp"

#include "desktop/text.hpp"

#include <array>
#include <bit>
#include <brotli/decode.h>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace desktop {

namespace {

struct SipState {
    std::uint64_t v0, v1, v2, v3;

    void round() {
        v0 += v1;
        v1 = std::rotl(v1, 13);
        v1 ^= v0;
        v0 = std::rotl(v0, 32);
        v2 += v3;
        v3 = std::rotl(v3, 16);
        v3 ^= v2;
        v0 += v3;
        v3 = std::rotl(v3, 21);
        v3 ^= v0;
        v2 += v1;
        v1 = std::rotl(v1, 17);
        v1 ^= v2;
        v2 = std::rotl(v2, 32);
    }

    // The word enters v3 before the round and v0 after it, so both XORs must stay on their own
    // side of round().
    void compress(std::uint64_t m) {
        v3 ^= m;
        round(); // one compression round
        v0 ^= m;
    }

    // Leaves the state changed on purpose: the second half of a 128-bit hash continues from here.
    std::uint64_t finalize(std::uint64_t mark) {
        v2 ^= mark;
        round(); // three finalization rounds
        round();
        round();
        return v0 ^ v1 ^ v2 ^ v3;
    }
};

// Builds the word from the highest byte down, so the result is the same on any host byte order.
// Eight bytes must be readable.
std::uint64_t load_le64(const unsigned char* bytes) {
    std::uint64_t word = 0;
    for (int i = 7; i >= 0; --i)
        word = (word << 8) | bytes[i];
    return word;
}

// A table key from a request path: "/" in front, every separator written as "/".
std::string key_from_path(std::string_view path) {
    // Callers pass the path without its leading slash: "app/main.js" gives "/app/main.js", while
    // "/app" would give "//app" and miss.
    std::string key = "/";
    key += path;
    for (char& c : key)
        if (c == '\\')
            c = '/';
    return key;
}

} // namespace

SipHash128 siphash13_128(std::uint64_t k0, std::uint64_t k1, std::string_view bytes) {
    SipState s{k0 ^ 0x736f6d6570736575ULL, k1 ^ 0x646f72616e646f6dULL, k0 ^ 0x6c7967656e657261ULL,
               k1 ^ 0x7465646279746573ULL};
    s.v1 ^= 0xee; // the 128-bit output form

    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    // Rounds down to a multiple of eight: 13 bytes give 8, leaving 5 for the last block.
    const std::size_t whole = bytes.size() & ~std::size_t{7};
    for (std::size_t i = 0; i < whole; i += 8)
        s.compress(load_le64(data + i));

    // The last block is compressed even when no bytes remain. At most seven are left over, so byte
    // 7 is free for the length modulo 256: a 300-byte key stores 44.
    std::array<unsigned char, 8> last{};
    if (bytes.size() > whole)
        std::memcpy(last.data(), data + whole, bytes.size() - whole);
    last[7] = static_cast<unsigned char>(bytes.size());
    s.compress(load_le64(last.data()));

    SipHash128 hash;
    hash.first = s.finalize(0xee);
    s.v1 ^= 0xdd;
    s.round();
    s.round();
    s.round();
    hash.second = s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
    return hash;
}

// Both the displacement count and entry_count are divisors and must not be zero; find() checks
// this first. The displacements fit only this exact hash and mixing, so a change here needs a
// table built to match.
std::uint32_t asset_slot(std::string_view key, std::uint64_t hash_key,
                         std::span<const AssetDisplacement> displacements, std::uint32_t entry_count) {
    const SipHash128 hash = siphash13_128(0, hash_key, key);
    const auto g = static_cast<std::uint32_t>(hash.first >> 32);
    const auto f1 = static_cast<std::uint32_t>(hash.first);
    const auto f2 = static_cast<std::uint32_t>(hash.second);
    const AssetDisplacement& d = displacements[g % displacements.size()];
    // With d1 = 2, d2 = 5, f1 = 10, f2 = 3 and 8 entries: 5 + 20 + 3 = 28, slot 4.
    const std::uint32_t mixed = d.d2 + f1 * d.d1 + f2; // wraps modulo 2^32
    return mixed % entry_count;
}

std::string_view content_type_for(std::string_view key) {
    static constexpr std::pair<std::string_view, std::string_view> types[] = {
        {"html", "text/html; charset=utf-8"},
        {"js", "text/javascript"},
        {"mjs", "text/javascript"},
        {"css", "text/css"},
        {"json", "application/json"},
        {"wasm", "application/wasm"},
        {"svg", "image/svg+xml"},
        {"png", "image/png"},
        {"ico", "image/x-icon"},
        {"toml", "text/plain; charset=utf-8"},
        {"pdf", "application/pdf"},
        {"txt", "text/plain; charset=utf-8"},
    };
    // Only the last segment is searched for a dot, so "/v1.2/readme" has no extension, while
    // "/app.min.JS" counts as "js".
    const std::size_t slash = key.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? key : key.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    if (dot != std::string_view::npos) {
        const std::string_view extension = name.substr(dot + 1);
        for (const auto& [known, type] : types)
            if (equals_ignoring_ascii_case(extension, known))
                return type;
    }
    return "application/octet-stream";
}

std::string_view AssetTable::key_at(std::size_t slot) const {
    const AssetSpan& key = m_index.entries[slot].key;
    return m_index.blob.substr(key.offset, key.length);
}

std::optional<std::size_t> AssetTable::find(std::string_view key) const {
    if (m_index.entries.empty() || m_index.displacements.empty())
        return std::nullopt;
    const std::uint32_t slot = asset_slot(key, m_index.hash_key, m_index.displacements,
                                          static_cast<std::uint32_t>(m_index.entries.size()));
    // An unknown key also hashes to some slot, so only this comparison tells a hit from a miss.
    if (key_at(slot) != key)
        return std::nullopt;
    return slot;
}

// Takes an exact table key, with none of the decoding or fallbacks of resolve().
std::optional<std::string> AssetTable::get(std::string_view key) const {
    const std::optional<std::size_t> slot = find(key);
    if (!slot)
        return std::nullopt;
    return decompress(*slot);
}

std::string AssetTable::decompress(std::size_t slot) const {
    const AssetEntry& entry = m_index.entries[slot];
    const std::string_view data = m_index.blob.substr(entry.data.offset, entry.data.length);
    std::string bytes(entry.size, '\0');
    // Goes in as the buffer's capacity and comes back as the number of bytes written, so output
    // shorter than entry.size is caught too.
    std::size_t decoded = bytes.size();
    const BrotliDecoderResult result =
        BrotliDecoderDecompress(data.size(), reinterpret_cast<const std::uint8_t*>(data.data()), &decoded,
                                reinterpret_cast<std::uint8_t*>(bytes.data()));
    // The table is built into the executable; data that does not decode is a broken build.
    if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != bytes.size())
        throw std::logic_error("the embedded file " + std::string(key_at(slot)) + " does not decompress");
    return bytes;
}

std::optional<ResolvedAsset> AssetTable::resolve(std::string_view request_path) const {
    // Dropped before decoding, and only once: an encoded "%2F" at the end survives as part of the
    // path.
    if (request_path.ends_with('/'))
        request_path.remove_suffix(1);
    const std::string decoded = to_utf8_lossy(percent_decode(request_path));
    std::string_view path = decoded;
    if (path.empty())
        path = "index.html";
    else if (path.starts_with('/'))
        path.remove_prefix(1);

    // Tried in order: "/docs/" looks for "/docs", "/docs.html", "/docs/index.html", then
    // "/index.html". The last one answers unknown paths with the start page, so nothing is
    // returned only when the table lacks that page as well.
    const std::string candidates[] = {
        key_from_path(path),
        key_from_path(std::string(path) + ".html"),
        key_from_path(std::string(path) + "/index.html"),
        "/index.html",
    };
    for (const std::string& candidate : candidates) {
        const std::optional<std::size_t> slot = find(candidate);
        if (!slot)
            continue;
        // The type follows the key that matched, not the request: "/docs" answered by "/docs.html"
        // is sent as HTML.
        const std::string_view key = key_at(*slot);
        return ResolvedAsset{key, decompress(*slot), content_type_for(key)};
    }
    return std::nullopt;
}

std::vector<std::string_view> AssetTable::script_hashes() const {
    std::vector<std::string_view> hashes;
    hashes.reserve(m_index.script_hashes.size());
    for (const AssetSpan& hash : m_index.script_hashes)
        hashes.push_back(m_index.blob.substr(hash.offset, hash.length));
    return hashes;
}

} // namespace desktop
