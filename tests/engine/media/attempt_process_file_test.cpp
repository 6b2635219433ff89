/*
 * Checks how one file is turned into timeline entries: metadata texts parsed line by line, stills
 * whose picture shows codes, and a video whose frames show them. The fixture keeps a temporary
 * folder and a command pool, and its helper makes the call with a fresh progress object, then
 * hands back result, status text and position together so that a case can check all three. A path
 * with no filename or type leaves progress untouched, while a file that gets past that check moves
 * the position by one, whether reading it works or fails. Media are dated by tags, by a processed
 * name or by the file system.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/media/process_files.hpp"
#include "support/exif_fixtures.hpp"
#include "support/media_fixtures.hpp"
#include "support/process_checks.hpp"
#include "support/test_support.hpp"

namespace orvane {
namespace {

using ::testing::IsEmpty;
using testing::TempDir;
using testing::write_file;

constexpr std::uint64_t k2023_05_06_07_08_09 = 1683356889000;

TimelineEntry entry(std::uint16_t client, std::uint64_t clock, DataValue value) {
  return TimelineEntry{DeviceTime{clock, ClientId{client}}, std::move(value)};
}

// Says that when this client's clock read `clock`, the filming device's own time was `camera`; a
// code such as "1000-2" gives clock 1000 of client 2.
TimelineEntry link(std::uint16_t client, std::uint64_t clock, DeviceTime camera) {
  return entry(client, clock, ClockOffset{std::move(camera)});
}

struct Outcome {
  Result<std::vector<TimelineEntry>> result;
  std::string status;
  std::uint64_t advanced;
};

class AttemptProcessFile : public ::testing::Test {
 protected:
  // Progress is read only after the call has returned, and it is new each time, so `advanced`
  // counts this one file and nothing carries over between the cases of a loop.
  Outcome process(const std::filesystem::path& path) {
    TaskProgress progress;
    auto result = attempt_process_file(path, progress, pool_);
    return Outcome{std::move(result), progress.status_text(), progress.position()};
  }
  std::filesystem::path file(const std::string& name) const { return dir_.path() / name; }

  TempDir dir_;
  // Declared after the folder, so it is destroyed first: the test lets go of its commands before
  // the folder they may be working in is removed.
  SharedCommandPool pool_ = SharedCommandPool().for_owner(7);
};

TEST_F(AttemptProcessFile, ReadsMetadataTextsWithoutAnyTool) {
  // One line ends in CRLF and the other in LF; the expected scene name is a bare "Opening", so the
  // carriage return must not end up in the value.
  write_file(file("notes.txt"), "2,100,sceneName,Opening\r\n1,5,renameDevice,B cam\n");
  write_file(file("takes.csv"), "2,100,takeNumber,3\n");
  write_file(file("empty.txt"), "");
  const testing::ScopedPath no_programs("");
  const std::pair<std::string, std::vector<TimelineEntry>> cases[] = {
      {"notes.txt", {entry(2, 100, SceneName{"Opening"})}},  // a text has no filming device to rename
      {"takes.csv", {entry(2, 100, TakeNumber{3})}},
      {"empty.txt", {}},
  };
  for (const auto& [name, expected] : cases) {
    const auto outcome = process(file(name));
    ASSERT_TRUE(outcome.result.has_value()) << name << ": " << outcome.result.error().detailed_text();
    EXPECT_EQ(*outcome.result, expected) << name;
    EXPECT_EQ(outcome.advanced, 1u) << name;
  }
}

TEST_F(AttemptProcessFile, FailsTextsThatCannotBeRead) {
  // In UTF-8 the byte E9 opens a three-byte sequence, and the newline after it cannot continue
  // one, so the text is refused rather than read with a damaged name.
  write_file(file("latin1.txt"), "2,100,sceneName,Caf\xE9\n");
  std::filesystem::create_directory(file("folder.txt"));
  for (const auto& [name, message] : {std::pair{"latin1.txt", "is not valid UTF-8 text"},
                                      {"missing.txt", "failed to read"},
                                      {"folder.txt", "failed to read"}}) {
    const auto outcome = process(file(name));
    ASSERT_FALSE(outcome.result.has_value()) << name;
    EXPECT_THAT(outcome.result.error().message(), ::testing::HasSubstr(message));
    EXPECT_EQ(outcome.advanced, 1u) << name;
  }
}

TEST_F(AttemptProcessFile, NeedsANameAndAType) {
  // None of these paths needs to exist, because the name alone decides. A leading dot starts a
  // name and not a type, so ".hidden" has none, and ".." counts as no filename.
  for (const auto& [path, message] : {std::pair{"clip", "file has no type"},
                                      {".hidden", "file has no type"},
                                      {"dir/", "file has no filename"},
                                      {"dir/..", "file has no filename"},
                                      {"", "file has no filename"}}) {
    const auto outcome = process(path);
    ASSERT_FALSE(outcome.result.has_value()) << path;
    EXPECT_EQ(outcome.result.error().message(), message) << path;
    EXPECT_EQ(outcome.advanced, 0u) << path;
    EXPECT_EQ(outcome.status, "") << path;
  }
}

TEST_F(AttemptProcessFile, ShowsTheNameQuotedAndEscaped) {
  const std::pair<std::string, std::string> cases[] = {
      {"IMG_0042.txt", R"(processing: "IMG_0042.txt")"},
      {"say \"hi\".txt", R"(processing: "say \"hi\".txt")"},
      {"back\\slash.txt", R"(processing: "back\\slash.txt")"},
      {"two\nlines\t.txt", R"(processing: "two\nlines\t.txt")"},
      {"bell\x07.txt", R"(processing: "bell\u{7}.txt")"},
      {"caf\xC3\xA9.txt", "processing: \"caf\xC3\xA9.txt\""},
      {"bad\xFF\xC3.txt", R"(processing: "bad\xFF\xC3.txt")"},
  };
  for (const auto& [name, status] : cases) EXPECT_EQ(process(file(name)).status, status) << name;
}

TEST_F(AttemptProcessFile, ReadsCodesFromStillsDatedByTheirMetadata) {
  const auto photo = file("photo.jpg");
  // The picture holds a setting and a clock code, but only the setting is expected back: with a
  // setting in view, the clock code adds no link.
  testing::write_code_picture(photo, "1400x800", {{"1,5,isMaster,true", 100, 100, 8}, {"1000-2", 800, 100, 8}});
  testing::write_tags(photo, {"-DateTimeOriginal=2023:05:06 07:08:09", "-SubSecTimeOriginal=45", "-Make=Acme",
                              "-Model=X1"});
  const auto clocks = file("-clocks.JPG");  // upper-case and a leading "-" change nothing
  testing::write_code_picture(clocks, "600x300", {{"1000-2", 20, 20, 4}, {"1040-2", 320, 20, 4}});
  testing::write_tags(clocks, {"-DateTimeOriginal=2023:05:06 07:08:09", "-Make=Acme", "-Model=X1"});

  // Relative first: the pooled ExifTool started now shares this folder as its working folder.
  const auto linked = [&] {
    // The folder change lasts only for this lambda, so the relative name is resolved inside it and
    // the photo that follows is asked for by its full path.
    const testing::ScopedWorkingDir here(dir_.path());
    return process("-clocks.JPG");
  }();
  const auto settings = process(photo);
  ASSERT_TRUE(settings.result.has_value()) << settings.result.error().detailed_text();
  EXPECT_EQ(*settings.result, std::vector<TimelineEntry>{entry(1, 5, IsMaster{true})});
  EXPECT_EQ(settings.status, R"(processing: "photo.jpg")");
  EXPECT_EQ(settings.advanced, 1u);

  ASSERT_TRUE(linked.result.has_value()) << linked.result.error().detailed_text();
  // Two clock codes in one still give one link, for the later clock, 1040 rather than 1000. The
  // camera's side is the tagged time and the name joined from Make and Model.
  EXPECT_EQ(*linked.result,
            std::vector<TimelineEntry>{link(2, 1040, DeviceTime{k2023_05_06_07_08_09, CameraId{"Acme-X1"}})});
}

TEST_F(AttemptProcessFile, DatesVideoCodesByTheirFrames) {
  // A processed name carries device and time, so the video needs no metadata of its own.
  const auto video = file("DEVICE_ID9TIMESTAMP5000-clip.MP4");
  testing::write_code_video(video, {"1000-2", "1100-2"}, 12.3, 12.8);
  const auto outcome = process(video);
  ASSERT_TRUE(outcome.result.has_value()) << outcome.result.error().detailed_text();
  // Frame time is added to the 5000 in the name: 5000 + 12,300 ms gives 17300 for the first code,
  // and the second is dated 100 ms later. Unlike in a still, both codes give a link, and the
  // filming device is client 9 from the name, not a camera.
  EXPECT_EQ(*outcome.result, (std::vector<TimelineEntry>{link(2, 1000, DeviceTime{17300, ClientId{9}}),
                                                          link(2, 1100, DeviceTime{17400, ClientId{9}})}));
  EXPECT_EQ(outcome.advanced, 1u);
}

TEST_F(AttemptProcessFile, BadMediaGiveNothingOrAClearErrorAndLeaveNothingBehind) {
  write_file(file("empty.jpg"), "");
  write_file(file("text.png"), "just text\n");
  write_file(file("NOTES.TXT"), "2,100,sceneName,Opening\n");  // not a metadata text: the name must be exactly txt
  write_file(file("broken.mp4"), std::string(1000, '\0'));
  write_file(file("bad\xFF.png"), "");
  write_file(file("line\nbreak.png"), "");

  // Counted before the first call starts any tool, so that whatever the pool opens later shows up
  // as a difference.
  const auto fds_before = testing::open_fd_count();
  {
    // No value means success without entries; a string is the exact error message. An empty still
    // can be dated by the file system, but a missing one has no date at all and so fails.
    const std::tuple<std::string, std::optional<std::string>> cases[] = {
        {"empty.jpg", std::nullopt},
        {"text.png", std::nullopt},
        {"NOTES.TXT", std::nullopt},
        {"broken.mp4", std::nullopt},
        {"missing.jpg", "No creation time found in " + file("missing.jpg").string()},
        {"bad\xFF.png", "path contained non utf8 chars"},
        {"line\nbreak.png", std::nullopt},  // analysed under a plain name, like any empty still
    };
    for (const auto& [name, error] : cases) {
      const auto outcome = process(file(name));
      EXPECT_EQ(outcome.advanced, 1u) << name;
      if (!error) {
        ASSERT_TRUE(outcome.result.has_value()) << name << ": " << outcome.result.error().detailed_text();
        EXPECT_THAT(*outcome.result, IsEmpty()) << name;
      } else {
        ASSERT_FALSE(outcome.result.has_value()) << name;
        if (!error->empty()) {
          EXPECT_EQ(outcome.result.error().message(), *error) << name;
        }
      }
    }
    // Must come before the checks below: pooled processes still running would count as children,
    // and their pipes as open descriptors.
    pool_ = SharedCommandPool();  // stops the pooled ExifTool processes
  }
  EXPECT_EQ(testing::open_fd_count(), fds_before);
  EXPECT_TRUE(testing::has_no_children()) << "a child process was not reaped";
  // Six files were written above; missing.jpg never was. A leftover link would make the count
  // seven.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(file("")), {}), 6) << "a link under a plain name was left";
}

}  // namespace
}  // namespace orvane
