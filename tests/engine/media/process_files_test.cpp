/*
 * Checks the path from the codes in a picture to timeline entries, one layer at a time. Single
 * settings lines come first, then whole settings texts, the time of a picture within its
 * recording, the choice among several decoded codes, and last process_raw_data on drawn QR
 * pictures. A settings code yields the entries it spells out, while clock codes yield one link
 * between a client's clock and the camera's. The table cases fix the accepted forms and number
 * limits exactly, so a looser or stricter parser fails here.
 */
#include "engine/media/process_files.hpp"

#include <cmath>
#include <limits>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/media_fixtures.hpp"

namespace orvane {
namespace {

using testing::GreyPicture;

// The device that filmed the codes: renameDevice entries name it, and clock links point to its
// time.
const DeviceId kCamera = CameraId{"X"};

// Takes the client before the clock, in the order of a settings line, though DeviceTime is built
// with the clock first.
TimelineEntry entry(std::uint16_t client, std::uint64_t clock, DataValue value) {
  return TimelineEntry{DeviceTime{clock, ClientId{client}}, std::move(value)};
}

// A clock code's entry: it is filed under the client's own clock and holds the camera time at
// which that clock was seen.
TimelineEntry link(std::uint16_t client, std::uint64_t clock, std::uint64_t camera_ms) {
  return entry(client, clock, ClockOffset{DeviceTime{camera_ms, kCamera}});
}

struct LineCase {
  std::string line;
  // Empty means that the line must be rejected.
  std::optional<TimelineEntry> expected;
};

TEST(ParseSettingsLine, AcceptsExactlyTheDocumentedForms) {
  constexpr std::uint64_t kMax64 = std::numeric_limits<std::uint64_t>::max();
  // Numbers may have one leading plus but no space, minus or second plus. The edges are tried from
  // both sides: clients up to 65535, take numbers up to 4294967295, clocks up to
  // 18446744073709551615, each with the next value rejected. Booleans pass in two spellings each,
  // such as true and True. Text values keep their spaces and may be empty, but a comma in them
  // makes a fifth field and fails the line.
  const LineCase cases[] = {
      {"3,1000,sceneName,Scene 1", entry(3, 1000, SceneName{"Scene 1"})},
      {"1,5,isMaster,true", entry(1, 5, IsMaster{true})},
      {"1,5,isMaster,True", entry(1, 5, IsMaster{true})},
      {"1,5,isMaster,false", entry(1, 5, IsMaster{false})},
      {"1,5,isMaster,False", entry(1, 5, IsMaster{false})},
      {"1,5,isMaster,TRUE", std::nullopt},
      {"1,5,isMaster,1", std::nullopt},
      {"1,5,isMaster, true", std::nullopt},
      {"1,5,isDirector,true", entry(1, 5, IsDirector{true})},
      {"1,5,isOperator,false", entry(1, 5, IsOperator{false})},
      {"1,5,enableOperatorName,True", entry(1, 5, EnableOperatorName{true})},
      {"1,5,enableSceneName,False", entry(1, 5, EnableSceneName{false})},
      {"1,5,enableTakeNumber,true", entry(1, 5, EnableTakeNumber{true})},
      {"1,5,operatorName,Ana Li", entry(1, 5, OperatorName{"Ana Li"})},
      {"1,5,productionName,", entry(1, 5, ProductionName{""})},
      {"1,5,sceneName, padded ", entry(1, 5, SceneName{" padded "})},
      {"1,5,sceneName,caf\xC3\xA9", entry(1, 5, SceneName{"caf\xC3\xA9"})},
      {"1,5,takeNumber,+7", entry(1, 5, TakeNumber{7})},
      {"1,5,takeNumber,4294967295", entry(1, 5, TakeNumber{4294967295u})},
      {"1,5,takeNumber,4294967296", std::nullopt},
      {"1,5,takeNumber,-1", std::nullopt},
      {"1,5,takeNumber,++7", std::nullopt},
      {"1,5,takeNumber,+", std::nullopt},
      {"1,5,takeNumber,", std::nullopt},
      {"1,5,takeNumber,x", std::nullopt},
      {"1,5,takeNumber, 7", std::nullopt},
      {"1,5,productionName,a,b", std::nullopt},  // five fields
      {"1,5,isMaster", std::nullopt},
      {"", std::nullopt},
      {" 1,5,sceneName,a", std::nullopt},
      {"+65535,+0,isMaster,true", entry(65535, 0, IsMaster{true})},
      {"65536,5,isMaster,true", std::nullopt},
      {"70000,5,isMaster,true", std::nullopt},
      {"-1,5,isMaster,true", std::nullopt},
      {",5,isMaster,true", std::nullopt},
      {"1,18446744073709551615,isMaster,true", entry(1, kMax64, IsMaster{true})},
      {"1,18446744073709551616,isMaster,true", std::nullopt},
      {"1,-5,isMaster,true", std::nullopt},
      {"1,0x10,isMaster,true", std::nullopt},
      {"1,5,IsMaster,true", std::nullopt},  // keys are case-sensitive
      {"1,5,unknownKey,x", std::nullopt},
      {"1,5,renameDevice,B cam", entry(1, 5, RenameDevice{kCamera, "B cam"})},
  };
  for (const auto& [line, expected] : cases) {
    auto parsed = parse_settings_line(line, kCamera);
    if (expected) {
      // Stops at a failed parse, since the comparison below dereferences the result.
      ASSERT_TRUE(parsed.has_value()) << line << ": " << parsed.error().message();
      EXPECT_EQ(*parsed, *expected) << line;
    } else {
      EXPECT_FALSE(parsed.has_value()) << line;
    }
  }
}

TEST(ParseSettingsLine, NamesTheRejectedKeyValuePair) {
  // The message quotes key and value joined by a colon, without the client and clock.
  EXPECT_EQ(parse_settings_line("3,1000,isMaster,TRUE", std::nullopt).error().message(),
            "failed to parse key value pair; isMaster:TRUE");
  // Renaming needs the device that filmed the code; a metadata text has none.
  EXPECT_EQ(parse_settings_line("1,5,renameDevice,B cam", std::nullopt).error().message(),
            "failed to parse key value pair; renameDevice:B cam");
}

TEST(ParseSettingsText, KeepsAcceptedLinesInOrderWhateverTheLineEndings) {
  const std::vector<TimelineEntry> expected = {entry(1, 5, TakeNumber{7}), entry(2, 9, SceneName{"Intro"})};
  // Both texts hold the same lines: one accepted, one blank, one with a bad take number, one
  // accepted. The bad line is skipped without losing those after it. The first text also ends
  // without a line break, so the last line must count either way.
  for (const std::string text : {"1,5,takeNumber,+7\n\n1,6,takeNumber,x\n2,9,sceneName,Intro",
                                 "1,5,takeNumber,+7\r\n\r\n1,6,takeNumber,x\r\n2,9,sceneName,Intro\r\n"})
    EXPECT_EQ(parse_settings_text(text, std::nullopt), expected) << text;

  // Only a "\r" that ends a line is a line ending.
  EXPECT_EQ(parse_settings_text("1,5,sceneName,a\r", std::nullopt),
            std::vector<TimelineEntry>{entry(1, 5, SceneName{"a\r"})});
  EXPECT_THAT(parse_settings_text("", std::nullopt), ::testing::IsEmpty());
  // With no filming device the rename line is dropped, as a malformed one would be.
  EXPECT_THAT(parse_settings_text("1,5,renameDevice,B cam\n", std::nullopt), ::testing::IsEmpty());
}

TEST(ParseSettingsText, TakesThousandsOfLines) {
  std::string text;
  // Clock and take number both equal the line's index, so the last entry shows that nothing was
  // lost or shifted on the way to 4999.
  for (int i = 0; i < 5000; ++i) text += "7," + std::to_string(i) + ",takeNumber," + std::to_string(i) + "\n";
  const auto entries = parse_settings_text(text, std::nullopt);
  ASSERT_EQ(entries.size(), 5000u);
  EXPECT_EQ(entries.back(), entry(7, 4999, TakeNumber{4999}));
}

TEST(PictureTime, RoundsTheSinglePrecisionOffsetHalfAwayFromZero) {
  constexpr std::uint64_t kMax64 = std::numeric_limits<std::uint64_t>::max();
  // Each row is base in ms, offset in seconds, expected time. 12.3 s adds 12,300 ms to 5,000.
  // Infinity and 1e30 become the largest 64-bit value, and adding that to 5,000 wraps to 4,999. In
  // the last row one millisecond on top of the maximum wraps to 0. NaN counts as no offset.
  const std::tuple<std::uint64_t, float, std::uint64_t> cases[] = {
      {5000, 0.0f, 5000},
      {5000, 0.1f, 5100},
      {5000, 12.3f, 17300},
      {5000, 2.0005f, 7001},  // exactly 2000.5 ms in single precision
      {5000, 0.0004f, 5000},
      {5000, -0.4f, 5000},  // negative offsets count as 0
      {5000, -7.0f, 5000},
      {5000, std::numeric_limits<float>::quiet_NaN(), 5000},
      {5000, std::numeric_limits<float>::infinity(), 4999},  // saturates, then the sum wraps
      {5000, 1e30f, 4999},
      {kMax64, 0.001f, 0},
  };
  for (const auto& [base, offset, expected] : cases)
    EXPECT_EQ(picture_time_ms(base, offset), expected) << base << " + " << offset << " s";
}

// The texts decoded from one picture, in order, and the entries they must add.
struct CodeCase {
  std::vector<std::string> texts;
  std::vector<TimelineEntry> expected;
};

TEST(AppendCodeEntries, SettingsCodeWinsElseClockCodesGiveOneLink) {
  // A text with a comma counts as settings, so "a,b" blocks the valid settings code after it and
  // yields nothing. Without settings, each text must be a clock reading, a dash and a client: one
  // stray "hello" voids the link. For "1040-3" then "1000-2" the link takes reading 1040 from the
  // first and client 2 from the last. A reading of 0 gives no link.
  const CodeCase cases[] = {
      {{}, {}},
      {{"1,5,isMaster,true", "1000-2"}, {entry(1, 5, IsMaster{true})}},
      {{"1000-2", "1,5,isMaster,true"}, {entry(1, 5, IsMaster{true})}},
      {{"1,5,renameDevice,B cam\n1,6,takeNumber,3"},
       {entry(1, 5, RenameDevice{kCamera, "B cam"}), entry(1, 6, TakeNumber{3})}},
      {{"a,b", "1,5,isMaster,true"}, {}},  // only the first settings code counts
      {{"1000-2"}, {link(2, 1000, 5000)}},
      {{"1000-2", "1040-2"}, {link(2, 1040, 5000)}},
      {{"1040-3", "1000-2"}, {link(2, 1040, 5000)}},  // largest reading, last device
      {{"+1000-+2"}, {link(2, 1000, 5000)}},
      {{"18446744073709551615-65535"}, {link(65535, std::numeric_limits<std::uint64_t>::max(), 5000)}},
      {{"1000-2", "hello"}, {}},
      {{"0-4"}, {}},
      {{"1000-2-3"}, {}},
      {{"-5"}, {}},
      {{"1000-"}, {}},
      {{"1000-70000"}, {}},
      {{"18446744073709551616-1"}, {}},
      {{"-1000-2"}, {}},
      {{""}, {}},
  };
  for (const auto& [texts, expected] : cases) {
    // The entry already there has to survive unchanged at the front, and the comparison below
    // skips it.
    std::vector<TimelineEntry> out = {entry(9, 9, IsMaster{false})};  // entries are only ever appended
    append_code_entries(texts, kCamera, 5000, out);
    ASSERT_GE(out.size(), 1u);
    EXPECT_EQ(out.front(), entry(9, 9, IsMaster{false}));
    EXPECT_EQ(std::vector<TimelineEntry>(out.begin() + 1, out.end()), expected) << ::testing::PrintToString(texts);
  }
}

// With the defaults a picture's time is 5,000 ms, the camera time the expected links hold.
std::vector<TimelineEntry> entries_of(const GreyPicture& picture, std::uint64_t base_ms = 5000,
                                      float offset_seconds = 0.0f) {
  std::vector<TimelineEntry> out;
  process_raw_data(picture.pixels, picture.width, picture.height, out, kCamera, base_ms, offset_seconds);
  return out;
}

TEST(ProcessRawData, DecodesTheCodesOfAPicture) {
  EXPECT_THAT(entries_of(GreyPicture::blank(320, 240)), ::testing::IsEmpty());

  // The codes sit side by side, at 20 and 240 pixels from the left, so both can be decoded from
  // one picture.
  auto settings_and_clock = GreyPicture::blank(400, 200);
  settings_and_clock.draw_qr("1,5,isMaster,true", 20, 20, 5);
  settings_and_clock.draw_qr("1000-2", 240, 20, 5);
  EXPECT_EQ(entries_of(settings_and_clock), std::vector<TimelineEntry>{entry(1, 5, IsMaster{true})});

  auto two_clocks = GreyPicture::blank(400, 200);
  two_clocks.draw_qr("1000-2", 20, 20, 5);
  two_clocks.draw_qr("1040-2", 240, 20, 5);
  EXPECT_EQ(entries_of(two_clocks), std::vector<TimelineEntry>{link(2, 1040, 5000)});
  // The offset of 0.1 s moves the camera side of the link from 5,000 to 5,100 ms; the client's
  // reading stays 1040.
  EXPECT_EQ(entries_of(two_clocks, 5000, 0.1f), std::vector<TimelineEntry>{link(2, 1040, 5100)});
}

TEST(ProcessRawData, UsesOnlyTheStatedSizeOfTheBuffer) {
  auto picture = GreyPicture::blank(200, 200);
  picture.draw_qr("1000-2", 40, 40, 5);
  const std::vector<TimelineEntry> expected = {link(2, 1000, 5000)};

  auto padded = picture;
  padded.pixels.resize(padded.pixels.size() + 4096, 17);  // bytes beyond width x height are ignored
  EXPECT_EQ(entries_of(padded), expected);

  auto short_buffer = picture;
  // One byte fewer than 200 x 200 is enough to give no entries, even though the code itself is
  // still intact in the buffer.
  short_buffer.pixels.pop_back();
  EXPECT_THAT(entries_of(short_buffer), ::testing::IsEmpty());

  // The last pair guards the size check against overflow: in 32 bits 0xFFFFFFFF times itself wraps
  // to 1, which this buffer would seem to satisfy. Zero width or height must also add nothing.
  for (const auto& [width, height] : {std::pair{0u, 200u}, {200u, 0u}, {0u, 0u}, {0xFFFFFFFFu, 0xFFFFFFFFu}}) {
    std::vector<TimelineEntry> out;
    process_raw_data(picture.pixels, width, height, out, kCamera, 5000, 0.0f);
    EXPECT_THAT(out, ::testing::IsEmpty()) << width << "x" << height;
  }
}

TEST(ProcessRawData, ReadsALongSettingsPayload) {
  // A 2,000-character payload needs one of the largest code versions.
  const std::string scene(2000 - std::string("1,5,sceneName,").size(), 's');
  const std::string payload = "1,5,sceneName," + scene;
  ASSERT_EQ(payload.size(), 2000u);
  auto picture = GreyPicture::blank(720, 720);
  picture.draw_qr(payload, 40, 40, 4);
  EXPECT_EQ(entries_of(picture), std::vector<TimelineEntry>{entry(1, 5, SceneName{scene})});
}

}  // namespace
}  // namespace orvane
