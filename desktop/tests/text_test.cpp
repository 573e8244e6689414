/*
 * Checks the text helpers on raw bytes: UTF-8 validity and repair, paths and system errors as
 * text, ASCII-only case and trimming, hex and percent decoding. The cases are independent of each
 * other, and non-ASCII bytes are written as escapes so that the expected result is exact to the
 * byte.
 */
#include "desktop/text.hpp"

#include <gtest/gtest.h>

namespace desktop {
namespace {

TEST(Utf8, ValidityAndLossyRepair) {
    struct Case {
        std::string bytes;
        bool valid;
        std::string lossy;
    };
    // A sequence that starts well but is cut short becomes one U+FFFD, as \xE2\x82 does. Where the
    // second byte already can't follow the first, each byte is replaced by itself: three for the
    // surrogate, four for \xF4\x90\x80\x80, which lies above U+10FFFF. The literals are split
    // before "b" because it would be read as another digit of the hex escape.
    const Case cases[] = {
        {"plain", true, "plain"},
        {"\xC3\xA9t\xC3\xA9 \xF0\x9F\x93\x82", true, "\xC3\xA9t\xC3\xA9 \xF0\x9F\x93\x82"},
        {"a\xFF"
         "b",
         false,
         "a\xEF\xBF\xBD"
         "b"},
        {"\xC0\xAF", false, "\xEF\xBF\xBD\xEF\xBF\xBD"},                 // overlong slash
        {"\xED\xA0\x80", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"}, // surrogate
        {"\xE2\x82", false, "\xEF\xBF\xBD"},                             // cut short at the end
        {"\xF4\x90\x80\x80", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << c.bytes;
        EXPECT_EQ(to_utf8_lossy(c.bytes), c.lossy) << c.bytes;
    }
}

// A path becomes text only when the text names exactly it.
TEST(ExactPathText, KeepsUtf8PathsAndRefusesOthersByAReadableName) {
    EXPECT_EQ(exact_path_text("/home/ren\xC3\xA9/caf\xC3\xA9 \"1\".pdf"),
              "/home/ren\xC3\xA9/caf\xC3\xA9 \"1\".pdf");
    EXPECT_EQ(exact_path_text(""), "");
    EXPECT_EQ(error_of(exact_path_text("/tmp/caf\xE9.pdf")),
              "the path \"/tmp/caf\xEF\xBF\xBD.pdf\" is not valid UTF-8 text");
    // The failure shows the line feed as an escape, which keeps the message on one line.
    EXPECT_EQ(error_of(exact_path_text("/tmp/a\nb\xC0\xAF")),
              "the path \"/tmp/a\\nb\xEF\xBF\xBD\xEF\xBF\xBD\" is not valid UTF-8 text");
}

TEST(OsErrorText, CarriesTheDescriptionAndTheNumber) {
    EXPECT_EQ(os_error_text(ENOENT), "No such file or directory (os error 2)");
    // This code has the generic category, unlike a raw errno value, and still gives the same form
    // of text.
    EXPECT_EQ(os_error_text(std::make_error_code(std::errc::permission_denied)),
              "Permission denied (os error 13)");
}

TEST(AsciiText, CaseTrimmingAndHex) {
    // Only A–Z change: bytes of other letters (here "É" as UTF-8) stay.
    EXPECT_EQ(ascii_lower("Content-TYPE \xC3\x89"
                          "t\xC3\xA9 [@Z]"),
              "content-type \xC3\x89"
              "t\xC3\xA9 [@z]");
    EXPECT_TRUE(equals_ignoring_ascii_case("TevkPDF", "tEVKpdf"));
    // The second bytes, 0x89 and 0xA9, differ just in the bit 0x20 that separates ASCII cases, so
    // folding by that bit alone would wrongly call them equal.
    EXPECT_FALSE(equals_ignoring_ascii_case("\xC3\x89", "\xC3\xA9"));
    EXPECT_FALSE(equals_ignoring_ascii_case("ab", "abc"));

    EXPECT_EQ(trim_ascii_white_space(" \t value \t\r\n"), "value");
    EXPECT_EQ(trim_ascii_white_space("\xC2\xA0"
                                     "a"
                                     "\xC2\xA0"),
              "\xC2\xA0"
              "a"
              "\xC2\xA0"); // no Unicode spaces
    EXPECT_EQ(trim_ascii_white_space(" \r\n"), "");

    // The length is given because the first byte is NUL, which would otherwise end the string at
    // once.
    EXPECT_EQ(to_hex(std::string("\x00\x0f\xa5\xff", 4)), "000fa5ff");
    EXPECT_EQ(hex_digit_value('F'), 15);
    EXPECT_EQ(hex_digit_value('g'), -1);
}

TEST(PercentDecode, DecodesWhatIsEscapedAndKeepsTheRest) {
    // A "%" without two hex digits after it stays, and decoding goes on with the next character:
    // in "%%41" the first "%" is kept and "%41" becomes "A". A plus sign is not turned into a
    // space.
    const std::pair<std::string, std::string> cases[] = {
        {"a%20b", "a b"},
        {"%c3%A9", "\xC3\xA9"},
        {"%", "%"},
        {"%4", "%4"},
        {"a%4g%41", "a%4gA"},
        {"%%41", "%A"},
        {"%00%FF", std::string("\x00\xFF", 2)},
        {"+/%2F", "+//"},
    };
    for (const auto& [text, decoded] : cases)
        EXPECT_EQ(percent_decode(text), decoded) << text;
}

} // namespace
} // namespace desktop
