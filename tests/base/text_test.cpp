/*
 * Pins down the text helpers of base/text.hpp with literal inputs and expected outputs: file name
 * cleaning, shortening, splitting, trimming, number parsing, UTF-8 repair and escaping. Each test
 * stands alone and shares no state, so order does not matter. Non-ASCII text is written as hex
 * escapes, which fixes the exact bytes that the byte-counting and character-counting cases depend
 * on.
 */
#include "base/text.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace orvane {
namespace {

TEST(CleanFileName, ReplacesReservedRunsPeriodsAndDeviceNames) {
  // A run of reserved characters, or of periods at either end, becomes a single underscore, while
  // a period inside the name stays. The NUL case passes its length of 8, since a plain literal
  // would end at the zero byte and test only "nul".
  const std::pair<std::string, std::string> cases[] = {
      {"Intro", "Intro"},
      {"a<b", "a_b"},
      {"a<>:\"/\\|?*b", "a_b"},          // one run of mixed reserved characters
      {"a:b:c", "a_b_c"},
      {"tab\there", "tab_here"},
      {std::string("nul\0byte", 8), "nul_byte"},
      {"del\x7f", "del_"},
      {"c1\xC2\x85\xC2\x9Fx", "c1_x"},  // U+0085 and U+009F are control characters
      {"caf\xC3\xA9", "caf\xC3\xA9"},   // other non-ASCII characters stay
      {"+10:00", "+10_00"},
      {"...hidden", "_hidden"},
      {"name...", "name_"},
      {"..", "_"},
      {".", "_"},
      {"a.b", "a.b"},
      {"con", "con_"},
      {"com1", "com1_"},
      {"lpt9", "lpt9_"},
      {"CON", "CON"},                    // compared case-sensitively
      {"com", "com"},
      {"com10", "com10"},
      {"", ""},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(clean_file_name(input), expected) << input;
}

TEST(TruncateFront, KeepsTheEndOfLongTexts) {
  EXPECT_EQ(truncate_front("short", 30), "short");
  EXPECT_EQ(truncate_front("abcdefghij", 10), "abcdefghij");
  // Eleven characters against a limit of 10: the three dots count towards it, so the last seven
  // remain.
  EXPECT_EQ(truncate_front("abcdefghijk", 10), "...efghijk");
  // The mark itself is never shortened, so a limit below 3 still yields three characters.
  EXPECT_EQ(truncate_front("abcdef", 2), "...");
  EXPECT_EQ(truncate_front("abcdef", 3), "...");
  // Counted in characters, never cutting one apart.
  EXPECT_EQ(truncate_front("\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", 4), "...\xC3\xA9");
}

TEST(CutToBytes, NeverCutsInsideACharacter) {
  EXPECT_EQ(cut_to_bytes("abc", 5), "abc");
  EXPECT_EQ(cut_to_bytes("abcdef", 3), "abc");
  // The text is 1 + 3 + 3 = 7 bytes; a limit of 6 falls inside the last character, so the cut
  // moves back to byte 4.
  EXPECT_EQ(cut_to_bytes("a\xE5\xA0\xB4\xE5\xA0\xB4", 6), "a\xE5\xA0\xB4") << "a 3-byte character does not fit";
  EXPECT_EQ(cut_to_bytes("\xF0\x9F\x8E\xAC", 3), "");
  EXPECT_EQ(cut_to_bytes("ab\xFF\xFE", 3), "ab\xFF") << "an invalid byte is a character of its own";
}

TEST(FormatTotalSize, UsesBinaryUnitsWithTwoDecimals) {
  // The unit changes at exactly 1024, not before. The largest 64-bit value is one byte short of 16
  // EB and rounds up to it.
  const std::pair<std::uint64_t, std::string> cases[] = {
      {0, "0.00 B"},          {1023, "1023.00 B"},         {1024, "1.00 KB"},
      {1536, "1.50 KB"},      {1048576, "1.00 MB"},        {1073741824ULL * 3, "3.00 GB"},
      {~0ULL, "16.00 EB"},
  };
  for (const auto& [bytes, expected] : cases) EXPECT_EQ(format_total_size(bytes), expected) << bytes;
}

TEST(LossyUtf8, ReplacesEachInvalidByte) {
  EXPECT_EQ(lossy_utf8("/media/caf\xC3\xA9.jpg"), "/media/caf\xC3\xA9.jpg");
  EXPECT_EQ(lossy_utf8("/a\xFF\xFE.jpg"), "/a\xEF\xBF\xBD\xEF\xBF\xBD.jpg");
  EXPECT_EQ(lossy_utf8("\xC3"), "\xEF\xBF\xBD");            // truncated sequence
  // None of the three bytes forms part of a valid character, so each gets its own U+FFFD.
  EXPECT_EQ(lossy_utf8("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // surrogate
  EXPECT_FALSE(is_valid_utf8("\xC0\xAF"));                     // overlong "/"
}

using Pieces = std::vector<std::string_view>;

TEST(SplitText, KeepsEmptyPiecesAndLineEndsAreOneRule) {
  EXPECT_EQ(split_text("a..b", '.'), (Pieces{"a", "", "b"}));
  EXPECT_EQ(split_text("", '.'), (Pieces{""}));
  // The blank line in the middle gives an empty piece, but the final line end does not open
  // another. Empty input gives no lines at all, whereas split_text gives one empty piece.
  EXPECT_EQ(split_lines("one\r\ntwo\n\nthree\n"), (Pieces{"one", "two", "", "three"}));
  EXPECT_EQ(split_lines("last\r"), (Pieces{"last\r"})) << "a \\r without its \\n is text";
  EXPECT_EQ(split_lines(""), Pieces{});
}

TEST(WhiteSpace, AsciiAndUnicodeAreTwoMeanings) {
  // U+00A0 (no-break space) and U+3000 (ideographic space) are white space only to the Unicode form.
  const std::string text = " a\tb\xC2\xA0" "c\xE3\x80\x80" "d  ";
  // The literals are broken before "c" and "d" because both are hex digits and would otherwise be
  // read as part of the preceding escape.
  EXPECT_EQ(split_ascii_white_space(text), (Pieces{"a", "b\xC2\xA0" "c\xE3\x80\x80" "d"}));
  EXPECT_EQ(split_unicode_white_space(text), (Pieces{"a", "b", "c", "d"}));
  EXPECT_EQ(trim_ascii_white_space("\r\n x y \t"), "x y");
  EXPECT_EQ(trim_unicode_white_space("\xC2\xA0x y\xE3\x80\x80"), "x y");
  EXPECT_EQ(trim_ascii_white_space(" \t"), "");
}

TEST(ParseDecimal, DigitsWithinRangeAndAnOptionalSign) {
  EXPECT_EQ(parse_decimal<std::uint16_t>("65535"), 65535);
  EXPECT_EQ(parse_decimal<std::uint16_t>("+7"), 7);
  EXPECT_EQ(parse_decimal<std::int32_t>("-12"), -12);
  // 65536 is one past the 16-bit maximum. Nothing may surround the digits except one leading sign,
  // and a minus is refused for an unsigned type.
  for (const char* bad : {"", "+", "65536", "-1", "++7", "+-7", "7 ", " 7", "0x10", "1e3"})
    EXPECT_EQ(parse_decimal<std::uint16_t>(bad), std::nullopt) << bad;
  EXPECT_EQ(parse_decimal<std::uint64_t>("18446744073709551615"), 18446744073709551615ULL);
  EXPECT_EQ(parse_decimal<std::uint64_t>("18446744073709551616"), std::nullopt);
}

TEST(Utf8SequenceLength, FollowsTheLeadByte) {
  EXPECT_EQ(utf8_sequence_length('a'), 1u);
  EXPECT_EQ(utf8_sequence_length(0xC3), 2u);
  EXPECT_EQ(utf8_sequence_length(0xE3), 3u);
  EXPECT_EQ(utf8_sequence_length(0xF0), 4u);
}

}  // namespace
// Each length modulo three pads differently; the RFC's own examples.
TEST(Base64Text, MatchesTheStandardsExamples) {
  // The last input gives its length to keep the trailing zero byte; its three bytes fill four
  // symbols, so no padding follows.
  for (const auto& [bytes, text] : std::vector<std::pair<std::string, std::string>>{
           {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="},
           {"foobar", "Zm9vYmFy"}, {std::string("\xff\xfe\x00", 3), "//4A"}})
    EXPECT_EQ(base64_text(bytes), text) << bytes;
}

TEST(HtmlEscape, WritesEachMarkupCharacterAsAReference) {
  // The ampersands of the references written for other characters must not be escaped again: "<"
  // gives "&lt;", not "&amp;lt;".
  EXPECT_EQ(html_escape("<a href=\"x\">Tom & Jerry's</a>"), "&lt;a href=&quot;x&quot;&gt;Tom &amp; Jerry&#39;s&lt;/a&gt;");
  EXPECT_EQ(html_escape("bad \xff byte"), "bad \xef\xbf\xbd byte");
}

}  // namespace orvane
