/*
 * Checks the device identifier, an HMAC-SHA256 over the trimmed content of the machine id file.
 * The tests write such files, call get_device_id and compare the result with what the openssl tool
 * computes for the expected text. A recording sink stands in for the log, so that warnings can be
 * compared as well.
 */
#include "commands/device.hpp"
#include "desktop/log.hpp"
#include "support.hpp"

#include <cstdio>
#include <gtest/gtest.h>
#include <regex>

namespace app {
namespace {

namespace fs = std::filesystem;
using desktop::log::Level;

// Owns its strings, because the views passed to write need not outlive that call. The defaulted
// comparison lets a test compare whole lists of records.
struct LogRecord {
    Level level;
    std::string target;
    std::string message;
    bool operator==(const LogRecord&) const = default;
};

class RecordingSink final : public desktop::log::Sink {
  public:
    void write(Level level, std::string_view target, std::string_view message) override {
        std::lock_guard lock(mutex);
        records.push_back({level, std::string(target), std::string(message)});
    }
    std::mutex mutex;
    std::vector<LogRecord> records;
};

// The HMAC as the openssl tool computes it, for a text written to a file.
std::string openssl_hmac(std::string_view key, const fs::path& text_file) {
    // The key goes to the tool as hex digits, so none of its characters can be misread by the
    // shell. Reading it as unsigned char keeps bytes above 7f at two digits.
    std::string hex_key;
    for (unsigned char c : key)
        hex_key += fmt::format("{:02x}", c);
    auto command =
        fmt::format("openssl dgst -sha256 -mac HMAC -macopt hexkey:{} -r '{}'", hex_key, text_file.string());
    std::string output;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[256];
        while (auto got = std::fread(buffer, 1, sizeof buffer, pipe))
            output.append(buffer, got);
        ::pclose(pipe);
    }
    // With -r the tool prints the digest, a space and the file name, so the digest is what comes
    // before the first space. If the tool could not run, the result is empty.
    return output.substr(0, output.find(' '));
}

class DeviceId : public ::testing::Test {
  protected:
    void SetUp() override { desktop::log::install(sink, Level::Info); }
    // Detaches the sink so that later tests do not log into this one.
    void TearDown() override { desktop::log::install(nullptr); }

    // Binary mode keeps line ends and single bytes exactly as given, which the trimming cases
    // depend on.
    fs::path write(const std::string& name, const std::string& content) {
        auto path = root.path() / name;
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }

    testing::TempRoot root;
    std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
};

// The key comes first and the text second. This known value checks the digest without needing the
// openssl tool.
TEST(DeviceIdDigest, IsHmacSha256InLowerCaseHex) {
    // RFC 4231, test case 2.
    EXPECT_EQ(device_id_digest("Jefe", "what do ya want for nothing?"),
              "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
}

TEST_F(DeviceId, IsTheKeyedDigestOfTheTrimmedMachineId) {
    // White space is trimmed at both ends first, then the bars, and inner bars stay. The order
    // shows in "| a |": the spaces uncovered by removing the bars are kept, giving " a ".
    const std::pair<std::string, std::string> cases[] = {
        {"4c4c4544003610528033b4c04f4d4e32\n", "4c4c4544003610528033b4c04f4d4e32"},
        {" \t|a|b||\r\n", "a|b"},
        {"a||b\n", "a||b"},
        {"| a |", " a "},
        {"\n", ""}, // blank after trimming: still an identifier, of the empty text
    };
    for (const auto& [content, hardware_text] : cases) {
        auto machine_id = write("machine-id", content);
        auto expected = openssl_hmac(device_id_key(), write("expected", hardware_text));
        // Makes sure the reference is a digest at all, so a missing openssl is reported as such
        // and not as a wrong identifier.
        ASSERT_TRUE(std::regex_match(expected, std::regex("[0-9a-f]{64}"))) << "openssl said: " << expected;
        EXPECT_EQ(get_device_id(machine_id), expected) << content;
        EXPECT_EQ(get_device_id(machine_id), expected) << "the same again";
    }
    // Success must not log anything at level Info or above.
    EXPECT_TRUE(sink->records.empty());
}

TEST_F(DeviceId, AnotherKeyGivesAnotherIdentifier) {
    auto machine_id = write("machine-id", "4c4c4544003610528033b4c04f4d4e32\n");
    auto ours = get_device_id(machine_id);
    auto other = get_device_id(machine_id, "another-key-of-22-char");
    ASSERT_TRUE(ours && other);
    EXPECT_NE(*ours, *other);
    EXPECT_EQ(error_of(get_device_id(machine_id, "")), "Failed to get device ID: The key can't be empty");
}

TEST_F(DeviceId, AMachineIdThatCannotBeReadFailsWithOneWarningPerCall) {
    fs::create_directories(root.path() / "folder");
    // Four ways to have no usable text: no file, an empty one, a byte that is not valid UTF-8, and
    // a folder. A file with just a line end is not among them, as it still gives an identifier.
    const fs::path files[] = {root.path() / "missing", write("empty", ""), write("latin1", "caf\xE9\n"),
                              root.path() / "folder"};
    for (const auto& file : files) {
        // The sink serves all four files; without clearing, the second would see two warnings.
        sink->records.clear();
        EXPECT_EQ(error_of(get_device_id(file)), "Failed to get device ID: Empty result machine ID") << file;
        EXPECT_EQ(sink->records,
                  (std::vector<LogRecord>{{Level::Warn, "app_lib::commands::device",
                                           "[device] Failed to obtain device ID via machine-id: "
                                           "Empty result machine ID"}}))
            << file;
    }
}

// Needs a readable machine id file on the machine that runs the test. The direct call with default
// arguments serves as the reference for both answers of the command.
TEST(DeviceIdCommand, AnswersThisMachinesIdentifierOnEveryCall) {
    testing::TempRoot root;
    auto app = testing::make_app(root.path());
    auto first = testing::call(app, "get_device_id");
    auto second = testing::call(app, "get_device_id");
    auto direct = get_device_id();
    ASSERT_TRUE(direct.has_value()) << "this machine has no readable " << k_machine_id_file << ": "
                                    << direct.error();
    EXPECT_EQ(first, desktop::Answer(*direct));
    EXPECT_EQ(second, first);
}

} // namespace
} // namespace app
