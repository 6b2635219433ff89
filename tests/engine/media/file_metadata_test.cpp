#include "engine/media/file_metadata.hpp"

#include <sys/stat.h>
#include <time.h>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/text.hpp"
#include "support/exif_fixtures.hpp"
#include "support/media_fixtures.hpp"
#include "support/process_checks.hpp"
#include "support/test_support.hpp"

namespace orvane {
namespace {

using nlohmann::json;
using testing::TempDir;

constexpr std::uint64_t kMay6 = 1683356889000;  // 2023-05-06 07:08:09 UTC
constexpr std::uint64_t kHour = 3'600'000;

std::string describe(const DeviceId& device) {
  if (const auto* client = std::get_if<ClientId>(&device)) return "ClientId(" + std::to_string(client->value) + ")";
  return "CameraId(\"" + std::get<CameraId>(device).value + "\")";
}

std::string describe(const Result<DeviceId>& device) {
  return device ? describe(*device) : "error: " + device.error().message();
}

std::string describe(const Result<std::uint64_t>& time) {
  return time ? std::to_string(*time) : "error: " + time.error().message();
}

ExifTool start_exiftool() {
  auto exiftool = ExifTool::start();
  if (!exiftool) throw std::runtime_error(exiftool.error().detailed_text());
  return std::move(*exiftool);
}

TEST(ExifDatetimeToMs, ReadsTheWallClockAsUtcDroppingZoneAndFraction) {
  const std::pair<std::string, std::uint64_t> cases[] = {
      {"2023:05:06 07:08:09", kMay6},
      {"2023-05-06T07:08:09Z", kMay6},
      {"2023:05:06 07:08:09+02:00", kMay6},
      {"2023:05:06 07:08:09.45-05:00", kMay6},
      {"2023:05:06T07:08:09.123456789Z", kMay6},
      {"2023:05:06 07:08:09-0500", kMay6},
      {"2023:05:06 07:08:09 Z", kMay6},
      {" \t2023:05:06 07:08:09\xC2\xA0", kMay6},  // Unicode white space is trimmed too
      {"+2023:+5:06 07:08:09", kMay6},            // signs the number parsers accept
      {"2023:05:06 07:08:09+", kMay6},
      {"2024:02:29 00:00:00", 1709164800000},
      {"2000:02:29 12:00:00", 951825600000},
      {"1970:01:01 00:00:00", 0},
      {"1969:12:31 23:59:59", static_cast<std::uint64_t>(-1000)},  // before 1970: two's complement
      {"0001:01:01 00:00:00", static_cast<std::uint64_t>(-62135596800000)},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(describe(exif_datetime_to_ms(text)), std::to_string(expected)) << text;
}

TEST(ExifDatetimeToMs, RejectsWithTheFirstFaultFound) {
  const std::pair<std::string, std::string> cases[] = {
      {"2023-05-06", "invalid EXIF datetime format: 2023-05-06"},
      {"", "invalid EXIF datetime format: "},
      {"2023:05:06 ", "invalid EXIF datetime format: 2023:05:06 "},
      {"0000:00:00 00:00:00", "placeholder zero date: 0000:00:00 00:00:00"},
      {"2023:00:06 07:08:09", "placeholder zero date: 2023:00:06 07:08:09"},
      {"2023:02:30 10:00:00", "ambiguous or invalid datetime: 2023:02:30 10:00:00"},
      {"1900:02:29 10:00:00", "ambiguous or invalid datetime: 1900:02:29 10:00:00"},
      {"2023:13:01 10:00:00", "ambiguous or invalid datetime: 2023:13:01 10:00:00"},
      {"2023:05:06 24:00:00", "ambiguous or invalid datetime: 2023:05:06 24:00:00"},
      {"2023:05:06 07:60:00", "ambiguous or invalid datetime: 2023:05:06 07:60:00"},
      {"2023:05:06 07:08:60", "ambiguous or invalid datetime: 2023:05:06 07:08:60"},
      // A year whose millisecond count cannot be held is no usable date either.
      {"2147483647:12:31 23:59:59", "ambiguous or invalid datetime: 2147483647:12:31 23:59:59"},
      {"2023:05 07:08:09", "expected 3 date components"},
      {"2023:05:06:01 07:08:09", "expected 3 date components"},
      {"2023:05:06 07:08", "expected 3 time components"},
      {"2023:05:xx 07:08:09", "invalid date component"},
      {"2023::06 07:08:09", "invalid date component"},
      {"2023:05 07:xx:09", "invalid time component"},  // bad pieces are found before bad counts
      {"2147483648:05:06 07:08:09", "invalid date component"},
      {"-2023:05:06 07:08:09", "invalid date component"},  // the leading "-" becomes ":"
      {"2023:05:06 07:08:-9", "invalid time component"},
      {"2023:05:06 4294967296:00:00", "invalid time component"},
      {"2023:05:06 07:08:09 PM", "invalid time component"},
      {"2023:05:06  07:08:09", "invalid time component"},
  };
  for (const auto& [text, message] : cases) EXPECT_EQ(describe(exif_datetime_to_ms(text)), "error: " + message) << text;
}

TEST(ZoneOffsetMinutes, ReadsZonesAsMetadataStatesThem) {
  const std::pair<std::string, std::optional<std::int32_t>> cases[] = {
      {"+02:00", 120},  {"-05:30", -330}, {"Z", 0},          {"+0200", 120},   {"-0930", -570},
      {"-00:00", 0},    {"+14:00", 840},  {"-12:00", -720},  {"+05:45", 345},
      // Anything else states no zone.
      {"", std::nullopt},        {"z", std::nullopt},       {"+2:00", std::nullopt},    {"+02:0", std::nullopt},
      {"02:00", std::nullopt},   {"+02-00", std::nullopt},  {"+14:30", std::nullopt},   {"+15:00", std::nullopt},
      {"+02:60", std::nullopt},  {" +02:00", std::nullopt}, {"+02:00 ", std::nullopt},  {"+0a:00", std::nullopt},
      {"++2:00", std::nullopt},  {"+02:00:00", std::nullopt}, {"UTC", std::nullopt},    {"+", std::nullopt},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(zone_offset_minutes(text), expected) << text;
}

TEST(DatetimeZoneMinutes, ReadsTheZoneSuffixOfADate) {
  const std::pair<std::string, std::optional<std::int32_t>> cases[] = {
      {"2023:05:06 07:08:09+02:00", 120},
      {"2023:05:06 07:08:09.45-05:30", -330},  // after a fraction, as ExifTool's composites have it
      {"2023-05-06T07:08:09Z", 0},
      {"2023:05:06 07:08:09 Z", 0},
      {"2023:05:06 07:08:09-0500", -300},
      {"2023:05:06 07:08:09 +02:00 ", 120},
      {"2023:05:06 07:08:09", std::nullopt},
      {"2023-05-06T07:08:09", std::nullopt},  // the date's own dashes are no zone
      {"2023:05:06 07:08:09+", std::nullopt},
      {"2023:05:06 07:08:09+99:00", std::nullopt},
      {"2023:05:06 07:08:09+02:00 PM", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(datetime_zone_minutes(text), expected) << text;
}

TEST(TagsFromReply, AnswersGroupedTagsByTheirBareName) {
  const json reply = {{"SourceFile", "x"}, {"CreationDate", "a"}, {"Make", nullptr}};
  const TagReader read = tags_from_reply(reply);
  EXPECT_EQ(read("Keys:CreationDate"), json("a"));
  EXPECT_EQ(read("CreationDate"), json("a"));
  EXPECT_EQ(read("Make"), json(nullptr));
  EXPECT_EQ(read("Model"), std::nullopt);
}

TEST(DeviceIdFromTags, JoinsNormalisedValuesInTableOrderAndCleansTheResult) {
  const std::pair<json, std::string> cases[] = {
      {json::object(), ""},
      {{{"Make", "Alpha"}, {"Model", "Alpha  One"}}, "Alpha-Alpha One"},
      {{{"MachineID", "m"}, {"SerialNumber", 12345}, {"Make", "k"}}, "k-12345-m"},
      {{{"Make", nullptr}, {"Model", " \t "}, {"Software", ""}}, ""},
      {{{"Make", " a\xC2\xA0\xC2\xA0" "b\tc\n"}, {"Model", "\xE3\x80\x80x"}}, "a b c-x"},
      {{{"Make", true}, {"Model", 1.5}, {"Software", -7}}, "true-1.5--7"},
      {{{"Make", json::array({"a", "b"})}}, "[_a_,_b_]"},  // compact JSON, then cleaned
      {{{"Make", {{"k", 1}}}}, "{_k_1}"},
      {{{"Make", "..a/b.."}}, "_a_b_"},
      {{{"Make", "com1"}}, "com1_"},
      {{{"Make", "CON"}}, "CON"},
      {{{"Make", "a"}, {"Model", "<>"}}, "a-_"},
      // A recorder names itself only in its broadcast WAV's bext chunk: the originator and the
      // serial number of an EBU source identifier, which every file of the machine shares.
      {{{"Originator", "MixPre-6"}, {"OriginatorReference", "USSDVGQ4F1A201412070809123456789"}}, "MixPre-6-GQ4F1A201412"},
      {{{"Originator", "Zoom F8"}, {"OriginatorReference", "take 12"}}, "Zoom F8-take 12"},
      {{{"OriginatorReference", "F8-0042"}}, "F8-0042"},
      // Devices the camera tags name keep their names exactly.
      {{{"Make", "Alpha"}, {"Originator", "MixPre-6"}, {"OriginatorReference", "x"}}, "Alpha"},
  };
  for (const auto& [reply, expected] : cases)
    EXPECT_EQ(describe(device_id_from_tags(tags_from_reply(reply))), describe(DeviceId{CameraId{expected}})) << reply.dump();
}

TEST(UnnamedSoundDevice, NamesASoundFileByItsFormatAndFolderAndNothingElse) {
  const json wav = {{"MIMEType", "audio/x-wav"}, {"FileType", "WAV"}, {"NumChannels", 2}, {"SampleRate", 48000},
                    {"BitsPerSample", 24}};
  EXPECT_EQ(describe(unnamed_sound_device(tags_from_reply(wav), "A001").value()),
            describe(DeviceId{CameraId{"WAV-2ch-48000Hz-24bit-A001"}}));
  EXPECT_NE(unnamed_sound_device(tags_from_reply(wav), "A001"), unnamed_sound_device(tags_from_reply(wav), "B001"))
      << "two recorders' cards never make one device";
  EXPECT_EQ(describe(unnamed_sound_device(tags_from_reply(json{{"MIMEType", "audio/x-aiff"}}), "").value()),
            describe(DeviceId{CameraId{"sound"}}));
  EXPECT_FALSE(unnamed_sound_device(tags_from_reply(json{{"MIMEType", "image/jpeg"}, {"FileType", "JPEG"}}), "A001"));
}

TEST(CreationTimeFromTags, TakesTheFirstUsableMainTagAndItsFraction) {
  const std::pair<json, std::optional<std::uint64_t>> cases[] = {
      {json::object(), std::nullopt},
      {{{"DateTimeOriginal", "2023:05:06 07:08:09"}, {"SubSecTimeOriginal", "45"}}, kMay6 + 450},
      {{{"DateTimeOriginal", "2023:05:06 07:08:09"}, {"SubSecTimeOriginal", "5"}}, kMay6 + 500},
      {{{"DateTimeOriginal", "2023:05:06 07:08:09"}, {"SubSecTimeOriginal", "05"}}, kMay6 + 50},
      {{{"DateTimeOriginal", "2023:05:06 07:08:09"}, {"SubSecTimeOriginal", "123456"}}, kMay6 + 123},
      {{{"DateTimeOriginal", "2023:05:06 07:08:09"}, {"SubSecTimeOriginal", "+5"}}, kMay6 + 50},
      {{{"DateTimeOriginal", "2023:05:06 07:08:09"}, {"SubSecTimeOriginal", ""}}, kMay6},
      {{{"DateTimeOriginal", "2023:05:06 07:08:09"}, {"SubSecTimeOriginal", "4a"}}, kMay6},
      {{{"DateTimeOriginal", "2023:05:06 07:08:09"}, {"SubSecTimeOriginal", "\xC3\xA9" "12"}}, kMay6},
      {{{"DateTimeOriginal", "2023:05:06 07:08:09"}, {"SubSecTimeOriginal", 45}}, kMay6},  // a number counts 0
      {{{"DateTimeOriginal", "2023:05:06 07:08:09"}}, kMay6},
      // The composite with its fraction wins over the plain tag, and the fraction is dropped.
      {{{"SubSecDateTimeOriginal", "2023:05:06 07:08:09.45"}, {"DateTimeOriginal", "2000:01:01 00:00:00"},
        {"SubSecTimeOriginal", "45"}},
       kMay6},
      // Unusable main tags move the search on; a fraction belongs only to its own main tag.
      {{{"DateTimeOriginal", 20230506}, {"SubSecTimeOriginal", "9"}, {"CreateDate", "0000:00:00 00:00:00"},
        {"ModifyDate", "2023:05:06 07:08:09"}, {"SubSecTime", "1"}},
       kMay6 + 100},
      {{{"CreateDate", "2023:05:06 07:08:09"}, {"SubSecTimeDigitized", "7"}}, kMay6 + 700},
      {{{"MediaCreateDate", "0000:00:00 00:00:00"}, {"TrackCreateDate", "bad"}, {"CreationDate", "2023:05:06 07:08:09+02:00"},
        {"FileModifyDate", "2001:01:01 00:00:00"}},
       kMay6 - 2 * kHour},
      // The file system's date is shown in the zone of the computer reading it: its suffix is no
      // statement of the camera's zone, and the wall-clock time is read as it always was.
      {{{"FileModifyDate", "2023:05:06 07:08:09+02:00"}}, kMay6},
      // A sound file the file system alone dates was closed then: it began its length before.
      {{{"FileModifyDate", "2023:05:06 07:08:09"}, {"MIMEType", "audio/x-wav"}, {"Duration", 12.5}}, kMay6 - 12'500},
      {{{"FileModifyDate", "2023:05:06 07:08:09"}, {"MIMEType", "image/jpeg"}, {"Duration", 12.5}}, kMay6},
      {{{"CreateDate", "2023:05:06 07:08:09"}, {"MIMEType", "audio/x-wav"}, {"Duration", 12.5}}, kMay6},
      {{{"SubSecTimeOriginal", "45"}}, std::nullopt},
      // A stated zone turns the wall-clock time into UTC: the date's own suffix, else the zone tag
      // that belongs to the date used, and no other.
      {{{"DateTimeOriginal", "2023:05:06 07:08:09"}, {"OffsetTimeOriginal", "+02:00"}, {"SubSecTimeOriginal", "45"}},
       kMay6 - 2 * kHour + 450},
      {{{"SubSecDateTimeOriginal", "2023:05:06 07:08:09.45+02:00"}, {"OffsetTimeOriginal", "+02:00"}},
       kMay6 - 2 * kHour},
      {{{"DateTimeOriginal", "2023:05:06 07:08:09+01:00"}, {"OffsetTimeOriginal", "+02:00"}}, kMay6 - kHour},
      {{{"DateTimeOriginal", "2023:05:06 07:08:09"}, {"OffsetTime", "+02:00"}, {"OffsetTimeDigitized", "+03:00"}},
       kMay6},
      {{{"CreateDate", "2023:05:06 07:08:09"}, {"OffsetTimeDigitized", "-05:30"}, {"SubSecTimeDigitized", "7"}},
       kMay6 + 5 * kHour + kHour / 2 + 700},
      {{{"ModifyDate", "2023:05:06 07:08:09"}, {"OffsetTime", "Z"}}, kMay6},
      {{{"SubSecModifyDate", "2023:05:06 07:08:09"}, {"OffsetTime", "-01:00"}}, kMay6 + kHour},
      // A zone that cannot be read, or one that is no string, states nothing.
      {{{"DateTimeOriginal", "2023:05:06 07:08:09"}, {"OffsetTimeOriginal", "+25:00"}}, kMay6},
      {{{"DateTimeOriginal", "2023:05:06 07:08:09"}, {"OffsetTimeOriginal", 2}}, kMay6},
      // QuickTime's dates are UTC already; no EXIF zone tag belongs to them.
      {{{"MediaCreateDate", "2023:05:06 07:08:09"}, {"OffsetTimeOriginal", "+02:00"}, {"OffsetTime", "+02:00"}}, kMay6},
      // Before 1970 the zone moves the count as it does any other.
      {{{"DateTimeOriginal", "1970:01:01 01:00:00"}, {"OffsetTimeOriginal", "+02:00"}}, static_cast<std::uint64_t>(-kHour)},
      // A broadcast WAV: its first sample, samples since midnight over the rate, on the day of
      // its origination date, or the day before when it began before midnight and was dated after.
      {{{"DateTimeOriginal", "2023:05:06 07:08:10"}, {"TimeReference", 25689ull * 48000 + 24000}, {"SampleRate", 48000}},
       kMay6 + 500},
      {{{"DateTimeOriginal", "2023:05:06 07:08:10"}, {"TimeReference", "1233072000"}, {"SampleRate", "48000"}}, kMay6},
      {{{"DateTimeOriginal", "2023:05:07 00:00:30"}, {"TimeReference", 86390ull * 8000}, {"SampleRate", 8000}},
       kMay6 - (7 * 3600 + 8 * 60 + 9) * 1000ull + 86'390'000},
      // A reference beyond the day, or no rate, leaves the origination time.
      {{{"DateTimeOriginal", "2023:05:06 07:08:09"}, {"TimeReference", 86400ull * 48000}, {"SampleRate", 48000}}, kMay6},
      {{{"DateTimeOriginal", "2023:05:06 07:08:09"}, {"TimeReference", 1000}, {"SampleRate", 0}}, kMay6},
  };
  for (const auto& [reply, expected] : cases) EXPECT_EQ(creation_time_from_tags(tags_from_reply(reply)), expected) << reply.dump();
}

class FileMetadataTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = std::make_unique<TempDir>();
    const auto& dir = dir_->path();
    testing::make_jpeg(dir / "alpha.jpg");
    std::filesystem::copy_file(dir / "alpha.jpg", dir / "messy.jpg");
    std::filesystem::copy_file(dir / "alpha.jpg", dir / "plain.jpg");
    std::filesystem::copy_file(dir / "alpha.jpg", dir / "zoned.jpg");
    testing::make_mp4(dir / "clip.mp4");
    std::filesystem::copy_file(dir / "clip.mp4", dir / "phone.mp4");
    testing::write_tags({
        {dir / "alpha.jpg", {"-Make=Alpha", "-Model=Alpha  One", "-SerialNumber=12345",
                             "-DateTimeOriginal=2023:05:06 07:08:09", "-SubSecTimeOriginal=45"}},
        {dir / "messy.jpg", {"-Make=..a/b..", "-ModifyDate=2023:05:06 07:08:09", "-SubSecTime=05"}},
        {dir / "plain.jpg", {"-FileModifyDate=2023:05:06 07:08:09"}},
        {dir / "zoned.jpg", {"-DateTimeOriginal=2023:05:06 09:08:09", "-OffsetTimeOriginal=+02:00",
                             "-SubSecTimeOriginal=45"}},
        // A phone's clip: only the local time with its zone, or that and QuickTime's UTC date.
        {dir / "clip.mp4", {"-Make=Beta", "-Keys:CreationDate=2023:05:06 09:08:09+02:00"}},
        {dir / "phone.mp4", {"-Make=Beta", "-Keys:CreationDate=2023:05:06 09:08:09+02:00",
                             "-QuickTime:CreateDate=2023:05:06 07:08:09"}},
    });
    // Two seconds exactly, and no encoder tag that would name a device.
    testing::run_tool("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "sine=r=8000", "-t", "2", "-fflags", "+bitexact",
                                 "-flags:a", "+bitexact", (dir / "bare.wav").string()});
    testing::write_tags({{dir / "bare.wav", {"-FileModifyDate=2023:05:06 07:08:09"}}});
    testing::make_broadcast_wav(dir / "take.wav", "MixPre-6", "USSDVGQ4F1A201412070809123456789", "2023-05-06",
                                "07:08:10", 25689ull * 48000 + 24000);
  }
  static void TearDownTestSuite() { dir_.reset(); }

  static std::filesystem::path file(const std::string& name) { return dir_->path() / name; }

  static inline std::unique_ptr<TempDir> dir_;
};

TEST_F(FileMetadataTest, ProcessedNamesAnswerWithoutAskingExifTool) {
  struct Case {
    std::string name, device, time;
  };
  const Case cases[] = {
      {"DEVICE_ID 12 TIMESTAMP1700000000000-clip.mp4", "ClientId(12)", "1700000000000"},
      {"DEVICE_ID+12TIMESTAMP5-x.jpg", "ClientId(12)", "5"},
      {"DEVICE_ID65535TIMESTAMP5-x.jpg", "ClientId(65535)", "5"},
      {"DEVICE_ID65536TIMESTAMP5-x.jpg", "CameraId(\"65536\")", "5"},
      {"DEVICE_IDTIMESTAMP5-x.jpg", "CameraId(\"\")", "5"},
      {"DEVICE_ID-1TIMESTAMP+5-x.jpg", "CameraId(\"-1\")", "5"},
      {"DEVICE_ID\xC2\xA0" "Cam A\xE3\x80\x80TIMESTAMP7-x.jpg", "CameraId(\"Cam A\")", "7"},
      {"pre DEVICE_IDxTIMESTAMP18446744073709551615-a-b.tar.gz", "CameraId(\"x\")", "18446744073709551615"},
  };
  auto exiftool = start_exiftool();
  for (const auto& c : cases) {
    EXPECT_EQ(describe(get_device_id(file(c.name), exiftool)), c.device) << c.name;
    EXPECT_EQ(describe(get_creation_time_ms(file(c.name), exiftool)), c.time) << c.name;
  }
  EXPECT_EQ(exiftool.request_count(), 0u);
}

TEST_F(FileMetadataTest, NamesThatAreNotProcessedFallBackToTheMetadata) {
  // None of these files exists, so the metadata gives the empty device and no time.
  const std::string names[] = {
      "DEVICE_ID3.jpg",               // no TIMESTAMP
      "clipTIMESTAMP42.jpg",          // no dash after it
      "clipTIMESTAMP-42.jpg",         // empty number
      "clipTIMESTAMP18446744073709551616-a.jpg",  // beyond 64 bits
      "clipTIMESTAMP4 2-a.jpg",
      "DEVICE_ID3TIMESTAMP42-\xFF.jpg",  // not UTF-8
  };
  auto exiftool = start_exiftool();
  for (const auto& name : names) {
    EXPECT_EQ(describe(get_device_id(file(name), exiftool)), "CameraId(\"\")") << name;
    EXPECT_EQ(describe(get_creation_time_ms(file(name), exiftool)),
              "error: No creation time found in " + lossy_utf8(file(name).native()))
        << name;
  }
  EXPECT_EQ(exiftool.request_count(), std::size(names));
  EXPECT_EQ(describe(get_creation_time_ms(file("clipTIMESTAMP42-a.jpg"), exiftool)), "42");
  EXPECT_EQ(describe(get_device_id(file("clipTIMESTAMP42-a.jpg"), exiftool)), "CameraId(\"\")");
}

TEST_F(FileMetadataTest, ReadsDeviceAndTimeFromRealFilesInOneRequestEach) {
  // FileModifyDate is shown in local time, which is read as if it were UTC.
  const std::pair<std::string, std::pair<std::string, std::uint64_t>> cases[] = {
      {"alpha.jpg", {"CameraId(\"Alpha-Alpha One-12345\")", kMay6}},  // composite wins; its fraction is dropped
      {"messy.jpg", {"CameraId(\"_a_b_\")", kMay6}},  // SubSecModifyDate is ExifTool's composite
      {"plain.jpg", {"CameraId(\"\")", kMay6}},
      {"clip.mp4", {"CameraId(\"Beta\")", kMay6}},  // QuickTime's zero dates are skipped; the zone is applied
      {"phone.mp4", {"CameraId(\"Beta\")", kMay6}},  // the same instant by QuickTime's UTC date
      {"zoned.jpg", {"CameraId(\"\")", kMay6}},      // the composite carries the zone, not the fraction
      {"take.wav", {"CameraId(\"MixPre-6-GQ4F1A201412\")", kMay6 + 500}},  // the bext chunk's first sample
  };
  auto exiftool = start_exiftool();
  for (const auto& [name, expected] : cases) {
    EXPECT_EQ(describe(get_device_id(file(name), exiftool)), expected.first) << name;
    EXPECT_EQ(describe(get_creation_time_ms(file(name), exiftool)), std::to_string(expected.second)) << name;
  }
  EXPECT_EQ(exiftool.request_count(), std::size(cases));
}

// A sound file no tag names, which the file system dates by its end: named by its format and
// folder, dated by its start, its length (as ExifTool reckons it) before.
TEST_F(FileMetadataTest, ASoundFileNoTagNamesIsNamedByItsFormatAndDatedByItsStart) {
  auto exiftool = start_exiftool();
  EXPECT_EQ(describe(get_device_id(file("bare.wav"), exiftool)),
            "CameraId(\"WAV-1ch-8000Hz-16bit-" + dir_->path().filename().string() + "\")");
  const auto created = get_creation_time_ms(file("bare.wav"), exiftool);
  ASSERT_TRUE(created);
  EXPECT_NEAR(static_cast<double>(*created), static_cast<double>(kMay6 - 2'000), 10.0);
}

TEST_F(FileMetadataTest, BatchedReadsAgreeWithOneRequestPerTag) {
  auto batched = start_exiftool();
  auto per_tag = start_exiftool();
  for (const std::string name : {"alpha.jpg", "messy.jpg", "plain.jpg", "zoned.jpg", "clip.mp4", "missing.jpg"}) {
    const TagReader read_each = [&](std::string_view tag) { return read_tag(per_tag, file(name), tag); };
    const auto time = creation_time_from_tags(read_each);
    EXPECT_EQ(describe(get_device_id(file(name), batched)), describe(device_id_from_tags(read_each))) << name;
    EXPECT_EQ(describe(get_creation_time_ms(file(name), batched)),
              time ? std::to_string(*time) : "error: No creation time found in " + file(name).string())
        << name;
  }
  EXPECT_EQ(batched.request_count(), 6u);
  EXPECT_GT(per_tag.request_count(), 5u * kDeviceTags.size());
}

// The file-system date of `file` as the local wall-clock time read as UTC, as ExifTool shows it.
std::uint64_t local_wall_clock_ms(const std::filesystem::path& file) {
  struct stat info {};
  ::stat(file.c_str(), &info);
  tm local{};
  localtime_r(&info.st_mtime, &local);
  return static_cast<std::uint64_t>(timegm(&local)) * 1000;
}

TEST_F(FileMetadataTest, BadFilesGiveAClearResultAndLeakNothing) {
  TempDir dir;
  std::filesystem::copy_file(file("alpha.jpg"), dir.path() / "-x.jpg");
  std::filesystem::copy_file(file("alpha.jpg"), dir.path() / "#x.jpg");
  std::filesystem::copy_file(file("alpha.jpg"), dir.path() / "bad\xFF.jpg");
  std::filesystem::copy_file(file("alpha.jpg"), dir.path() / "line\nbreak.jpg");
  testing::write_file(dir.path() / "empty.jpg", "");
  testing::write_file(dir.path() / "text.jpg", "not a picture");
  const std::string alpha = "CameraId(\"Alpha-Alpha One-12345\")";
  struct Case {
    std::string name, device, time, cause;
  };
  const Case cases[] = {
      {"-x.jpg", alpha, std::to_string(kMay6), ""},
      {"#x.jpg", alpha, std::to_string(kMay6), ""},
      {"bad\xFF.jpg", alpha, std::to_string(kMay6), ""},
      {"line\nbreak.jpg", "CameraId(\"\")", "error: No creation time found in line\nbreak.jpg",
       "cannot pass the argument \"./line\\nbreak.jpg\" to exiftool: it contains a line break"},
      {"missing.jpg", "CameraId(\"\")", "error: No creation time found in missing.jpg",
       "Error: File not found - ./missing.jpg"},
      // Files without metadata are dated by the file system, as any file without camera tags.
      {"empty.jpg", "CameraId(\"\")", std::to_string(local_wall_clock_ms(dir.path() / "empty.jpg")), ""},
      {"text.jpg", "CameraId(\"\")", std::to_string(local_wall_clock_ms(dir.path() / "text.jpg")), ""},
  };
  testing::ScopedWorkingDir inside(dir.path());  // relative names, as ExifTool receives them
  auto exiftool = start_exiftool();
  const auto fds_before = testing::open_fd_count();
  for (const auto& c : cases) {
    EXPECT_EQ(describe(get_device_id(c.name, exiftool)), c.device) << c.name;
    const auto time = get_creation_time_ms(c.name, exiftool);
    EXPECT_EQ(describe(time), c.time) << c.name;
    if (!c.cause.empty()) {
      EXPECT_EQ(time.error().causes(), std::vector<std::string>{c.cause}) << c.name;
    }
  }
  EXPECT_TRUE(exiftool.execute({"-ver"}));  // still serving
  EXPECT_EQ(testing::open_fd_count(), fds_before);
  EXPECT_EQ(testing::child_count(), 1u);
}

TEST_F(FileMetadataTest, NonUtf8PathsAreShownWithReplacementCharacters) {
  auto exiftool = start_exiftool();
  const auto missing = file("gone\xFF.jpg");
  EXPECT_EQ(describe(get_creation_time_ms(missing, exiftool)),
            "error: No creation time found in " + dir_->path().string() + "/gone\xEF\xBF\xBD.jpg");
}

}  // namespace
}  // namespace orvane
