#pragma once

// A small mutation fuzzer for the readers of outside input, run inside
// GoogleTest with a fixed budget: every target starts from the seed files in
// tests/fuzz/corpus/<target>/ and checks a fixed number of inputs made from
// them by byte flips, insertions, deletions, splices, dictionary tokens and
// long runs. The random source is seeded from the target's name, so a failure
// shows up again on the next run; the failure names the input it was found
// with, written as a C string, ready to become a seed of its own.
//
// Two variables widen a run by hand, never in CI: QPDF_FUZZ_SCALE multiplies
// every budget, QPDF_FUZZ_SEED picks other random sequences.

#include "desktop/strict_json.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fmt/format.h>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace fuzz {

// splitmix64: tiny, fast, and the same sequence everywhere.
class Random {
  public:
    explicit Random(std::uint64_t seed) : m_state(seed) {}

    std::uint64_t next() {
        std::uint64_t z = (m_state += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    // A number in [0, n); n > 0.
    std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }
    bool one_in(std::size_t n) { return below(n) == 0; }
    char byte() { return static_cast<char>(next() & 0xFF); }

  private:
    std::uint64_t m_state;
};

// Tokens worth inserting into any text input: separators, escapes, bytes that
// are not UTF-8 or that end C strings, and characters with a meaning in paths,
// URLs, queries and patterns.
inline const std::vector<std::string>& common_tokens() {
    static const std::vector<std::string> tokens = {std::string(1, '\0'),
                                                    "\xff",
                                                    "\x80",
                                                    "\xc0\xaf",
                                                    "\xed\xa0\x80",
                                                    "\xf4\x90\x80\x80",
                                                    "\xe2\x80\xae",
                                                    "\xc2\x85",
                                                    "\xef\xbf\xbd",
                                                    "\x7f",
                                                    "\x01",
                                                    "\r\n",
                                                    "\n",
                                                    "\t",
                                                    " ",
                                                    "%",
                                                    "%0",
                                                    "%00",
                                                    "%2e",
                                                    "%2E%2e",
                                                    "%2f",
                                                    "%5c",
                                                    "%25",
                                                    "%ff",
                                                    "%c3%a9",
                                                    "..",
                                                    ".",
                                                    "/",
                                                    "//",
                                                    "/../",
                                                    "/./",
                                                    "\\",
                                                    "\\..\\",
                                                    "*",
                                                    "**",
                                                    "?",
                                                    "#",
                                                    "&",
                                                    "=",
                                                    "+",
                                                    ":",
                                                    "@",
                                                    "[",
                                                    "]",
                                                    "{",
                                                    "}",
                                                    "\"",
                                                    "'",
                                                    "<",
                                                    ">",
                                                    "~",
                                                    "-",
                                                    "0",
                                                    "9",
                                                    "65536",
                                                    "18446744073709551616"};
    return tokens;
}

struct Target {
    std::string name;                    // the corpus folder, and the name failures give
    std::vector<std::string> dictionary; // tokens of the target's own grammar, on top of the common ones
    std::size_t iterations = 10'000;     // inputs beyond the seeds
    std::size_t max_size = 4096;         // no input grows beyond this
};

inline std::uint64_t env_number(const char* name, std::uint64_t fallback) {
    const char* text = std::getenv(name);
    if (!text || !*text)
        return fallback;
    return std::strtoull(text, nullptr, 10);
}

inline std::uint64_t fnv1a(std::string_view text) {
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (unsigned char c : text)
        hash = (hash ^ c) * 0x100000001b3ULL;
    return hash;
}

// The bytes as a C string literal, so that a failing input can be pasted
// into a test or written out as a seed.
inline std::string c_literal(std::string_view bytes) {
    std::string out = "\"";
    for (unsigned char c : bytes) {
        if (c == '"' || c == '\\')
            out += fmt::format("\\{}", static_cast<char>(c));
        else if (c >= 0x20 && c < 0x7F)
            out += static_cast<char>(c);
        else
            out += fmt::format("\\x{:02x}\"\"", c); // closed, so that a hex digit after it stays itself
    }
    return out + "\"";
}

// Every file of tests/fuzz/corpus/<name>/, in name order.
inline std::vector<std::string> load_corpus(std::string_view name) {
    namespace fs = std::filesystem;
    const fs::path folder = fs::path(QPDF_FUZZ_CORPUS) / name;
    std::vector<fs::path> files;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error))
        if (entry.is_regular_file())
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    std::vector<std::string> seeds;
    for (const auto& file : files) {
        std::ifstream in(file, std::ios::binary);
        seeds.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return seeds;
}

class Mutator {
  public:
    Mutator(Random& random, const std::vector<std::string>& seeds, const std::vector<std::string>& dictionary,
            std::size_t max_size)
        : m_random(random), m_seeds(seeds), m_dictionary(dictionary), m_max_size(max_size) {}

    // One to four mutations stacked on the input.
    std::string mutate(std::string input) {
        const std::size_t rounds = 1 + m_random.below(4);
        for (std::size_t i = 0; i < rounds; ++i)
            mutate_once(input);
        if (input.size() > m_max_size)
            input.resize(m_max_size);
        return input;
    }

  private:
    const std::string& token() {
        const auto& common = common_tokens();
        std::size_t index = m_random.below(common.size() + m_dictionary.size());
        return index < common.size() ? common[index] : m_dictionary[index - common.size()];
    }
    std::size_t position(const std::string& input) { return m_random.below(input.size() + 1); }

    void mutate_once(std::string& input) {
        switch (m_random.below(input.empty() ? 3 : 11)) {
        case 0: // a token in
            input.insert(position(input), token());
            break;
        case 1: { // a long run of one token or byte
            std::string unit = m_random.one_in(2) ? token() : std::string(1, m_random.byte());
            std::size_t copies = 8 + m_random.below(m_random.one_in(4) ? 2000 : 64);
            std::string run;
            for (std::size_t i = 0; i < copies && run.size() < m_max_size; ++i)
                run += unit;
            input.insert(position(input), run);
            break;
        }
        case 2: { // spliced with a seed
            const std::string& other = m_seeds[m_random.below(m_seeds.size())];
            std::size_t cut = position(input);
            std::size_t from = m_random.below(other.size() + 1);
            input = input.substr(0, cut) + other.substr(from);
            break;
        }
        case 3: // a bit flipped
            input[m_random.below(input.size())] ^= static_cast<char>(1u << m_random.below(8));
            break;
        case 4: // a byte replaced
            input[m_random.below(input.size())] = m_random.byte();
            break;
        case 5: // a byte inserted
            input.insert(input.begin() + static_cast<std::ptrdiff_t>(position(input)), m_random.byte());
            break;
        case 6: { // a range deleted
            std::size_t at = m_random.below(input.size());
            input.erase(at, 1 + m_random.below(std::min<std::size_t>(16, input.size() - at)));
            break;
        }
        case 7: { // a range copied elsewhere
            std::size_t at = m_random.below(input.size());
            std::string piece =
                input.substr(at, 1 + m_random.below(std::min<std::size_t>(32, input.size() - at)));
            input.insert(position(input), piece);
            break;
        }
        case 8: { // a range replaced by a token
            std::size_t at = m_random.below(input.size());
            input.replace(at, m_random.below(std::min<std::size_t>(8, input.size() - at) + 1), token());
            break;
        }
        case 9: // cut short
            input.resize(m_random.below(input.size()));
            break;
        default: { // two bytes swapped
            std::size_t a = m_random.below(input.size()), b = m_random.below(input.size());
            std::swap(input[a], input[b]);
            break;
        }
        }
    }

    Random& m_random;
    const std::vector<std::string>& m_seeds;
    const std::vector<std::string>& m_dictionary;
    std::size_t m_max_size;
};

// Feeds `check` every seed, then the target's budget of mutated inputs, each
// made from a seed or from one of the recent inputs (so mutations pile up).
// Stops at the first input after which the test has a failure, and names it.
inline void run(const Target& target, const std::function<void(const std::string&)>& check) {
    const std::vector<std::string> seeds = load_corpus(target.name);
    ASSERT_FALSE(seeds.empty()) << "no seeds in " << QPDF_FUZZ_CORPUS << "/" << target.name;
    const std::uint64_t seed = fnv1a(target.name) ^ env_number("QPDF_FUZZ_SEED", 0);
    const std::uint64_t iterations =
        target.iterations * std::max<std::uint64_t>(1, env_number("QPDF_FUZZ_SCALE", 1));

    auto failed = [&](const std::string& input, std::string_view which) {
        if (!::testing::Test::HasFailure())
            return false;
        ADD_FAILURE() << "fuzz target " << target.name << " (seed " << seed << "), " << which
                      << ", failed with the input " << c_literal(input);
        return true;
    };
    for (std::size_t i = 0; i < seeds.size(); ++i) {
        check(seeds[i]);
        if (failed(seeds[i], fmt::format("seed file #{}", i)))
            return;
    }

    Random random(seed);
    Mutator mutator(random, seeds, target.dictionary, target.max_size);
    std::vector<std::string> recent;
    constexpr std::size_t k_recent = 64;
    for (std::uint64_t i = 0; i < iterations; ++i) {
        const bool from_seed = recent.empty() || random.one_in(2);
        const std::string& base =
            from_seed ? seeds[random.below(seeds.size())] : recent[random.below(recent.size())];
        std::string input = mutator.mutate(base);
        check(input);
        if (failed(input, fmt::format("input #{}", i)))
            return;
        if (recent.size() < k_recent)
            recent.push_back(std::move(input));
        else
            recent[random.below(k_recent)] = std::move(input);
    }
}

// Inputs made of two parts (a pattern and a subject, say) are written as one,
// the parts split at the first line feed; without one, the second is empty.
inline std::pair<std::string_view, std::string_view> split_pair(std::string_view input) {
    auto at = input.find('\n');
    if (at == std::string_view::npos)
        return {input, {}};
    return {input.substr(0, at), input.substr(at + 1)};
}

// A strict JSON failure says something and stands on a line of the text,
// at a column no further than that line's last byte.
inline void expect_placed(const desktop::JsonFailure& failure, std::string_view input) {
    EXPECT_FALSE(failure.message.empty());
    ASSERT_GE(failure.line, 1u) << failure.message;
    std::size_t line = 1, start = 0;
    while (line < failure.line) {
        auto feed = input.find('\n', start);
        ASSERT_NE(feed, std::string_view::npos) << failure.display() << " lies beyond the last line";
        start = feed + 1;
        ++line;
    }
    auto end = input.find('\n', start);
    std::size_t length = (end == std::string_view::npos ? input.size() : end) - start;
    EXPECT_LE(failure.column, length) << failure.display();
}

} // namespace fuzz
