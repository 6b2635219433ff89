#include "engine/sort/sort_files.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "support/exif_fixtures.hpp"
#include "support/process_checks.hpp"
#include "support/shoot_fixtures.hpp"
#include "support/test_support.hpp"
#include "tasks/state.hpp"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using testing::clock_link;
using testing::fact_at;
using testing::files_below;
using testing::processed_name;
using testing::read_file;
using testing::ScopedTimeZone;
using testing::SimulatedDevice;
using testing::TempDir;
using testing::write_file;

// The shoot starts on 2024-03-04 at 13:50:00 UTC, 23:50 at +10:00, so its files straddle midnight.
constexpr std::uint64_t kStart = 1709560200000;

const SimulatedDevice kPhone{ClientId{1}, 1.0, kStart};  // shows the clock codes; the reference
const SimulatedDevice kAlpha{CameraId{"Alpha-One"}, 1.0002, 5'000'000};  // 200 ppm fast
const SimulatedDevice kBeta{CameraId{"Beta"}, 0.99995, 90'000'000};
const SimulatedDevice kLost{CameraId{"Lost"}, 1.0, 77'000};  // never filmed a clock code

SaveLocationOptions options_from_bits(unsigned bits) {
  return SaveLocationOptions{.popup_open = false,
                             .file_type = (bits & 1) != 0,
                             .date = (bits & 2) != 0,
                             .scene = (bits & 4) != 0,
                             .take = (bits & 8) != 0,
                             .device = (bits & 16) != 0};
}

// One file of the shoot and where it must land; an empty level is one the file never gets.
struct Shot {
  double seconds;
  const SimulatedDevice* device;
  std::string name;  // the name before processing
  bool processed;    // whether it carries its processed name in the unsorted folder
  std::string contents;
  std::string production, date, type, scene, take, device_folder, sorted_name;

  std::string unsorted_name() const { return processed ? processed_name(*device, seconds, name) : name; }

  std::string expected_path(const SaveLocationOptions& options) const {
    fs::path path = production;
    for (const auto& [enabled, level] : {std::pair{options.date, date}, std::pair{options.file_type, type},
                                         std::pair{options.scene, scene}, std::pair{options.take, take},
                                         std::pair{options.device, device_folder}})
      if (enabled && !level.empty()) path /= level;
    return (path / sorted_name).string();
  }
};

// Each placed file named by the unsorted file whose contents it holds, so a mismatch reads short.
std::map<std::string, std::string> which_shots(const std::map<std::string, std::string>& files,
                                               const std::vector<Shot>& shots) {
  std::map<std::string, std::string> named;
  for (const auto& [path, contents] : files) {
    const auto shot = std::find_if(shots.begin(), shots.end(), [&](const Shot& s) { return s.contents == contents; });
    named[path] = shot != shots.end() ? shot->unsorted_name() : fmt::format("unknown {} bytes", contents.size());
  }
  return named;
}

class SortShoot : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    media_ = new TempDir();
    testing::make_jpeg(media_->path() / "plain.jpg");
    testing::make_mp4(media_->path() / "clip.mp4");
    testing::make_jpeg(media_->path() / "tagged.jpg");
    testing::write_tags(media_->path() / "tagged.jpg", {"-Make=Alpha", "-Model=One"});
  }
  static void TearDownTestSuite() { delete media_; }

  // A generated file; `mark` makes its contents unique (readers stop at the end of the image).
  static std::string media(const std::string& file, const std::string& mark) {
    return read_file(media_->path() / file) + mark;
  }

  static std::vector<Shot> shots() {
    const std::string day1 = "04-03-2024 +10_00", day2 = "05-03-2024 +10_00";
    const std::string show = "Show_Night", undefined = "undefined production";
    std::string unknown;
    for (int i = 0; i < 512; ++i) unknown += static_cast<char>(i % 256);  // no file type ExifTool knows
    return {
        {30, &kAlpha, "a.jpg", true, media("plain.jpg", "1"), undefined, day1, "image", "", "", "Device id - Alpha-One", "a.jpg"},
        {40, &kAlpha, "a.jpg", true, media("plain.jpg", "2"), undefined, day1, "image", "", "", "Device id - Alpha-One", "a (1).jpg"},
        {150, &kBeta, "early.jpg", true, media("plain.jpg", "3"), show, day1, "image", "000 Scene - scene undefined", "", "Device id - Beta", "early.jpg"},
        {250, &kBeta, "clip.mp4", true, media("clip.mp4", ""), show, day1, "video", "001 Scene - Intro", "Take 3", "Device id - Beta", "clip.mp4"},
        {450, &kBeta, "notes.txt", true, "notes\n", show, day1, "text", "001 Scene - Intro", "Take 3", "Device id - Cam_ B", "notes.txt"},
        {460, &kBeta, "blob.bin", true, unknown, show, day1, "", "001 Scene - Intro", "Take 3", "Device id - Cam_ B", "blob.bin"},
        {620, &kAlpha, "meta.jpg", false, media("tagged.jpg", ""), show, day2, "image", "001 Scene - Intro", "Take 3", "Device id - Alpha-One", "meta.jpg"},
        {700, &kPhone, "phone.txt", true, "phone\n", show, day2, "text", "002 Scene - Chase", "Take 4", "Device id - 1", "phone.txt"},
        {100, &kLost, "lost.jpg", true, media("plain.jpg", "4"), show, "", "image", "002 Scene - Chase", "Take 4", "Device id - Lost", "lost.jpg"},
    };
  }

  // The shoot's timeline, its files written into `unsorted`.
  static Timeline shoot(const fs::path& unsorted, const std::vector<Shot>& shots) {
    Timeline timeline;
    for (double seconds : {0.0, 300.0, 900.0}) timeline.entries.insert(clock_link(kPhone, kAlpha, seconds));
    for (double seconds : {60.0, 840.0}) timeline.entries.insert(clock_link(kPhone, kBeta, seconds));
    for (const auto& [seconds, value] : std::vector<std::pair<double, DataValue>>{
             {100, ProductionName{"Show/Night"}},
             {110, EnableSceneName{true}},
             {200, SceneName{"Intro"}},
             {210, TakeNumber{3}},
             {220, EnableTakeNumber{true}},
             {400, RenameDevice{kBeta.id, "Cam: B"}},
             {500, SceneName{"Intro"}},
             {650, SceneName{"Chase"}},
             {660, TakeNumber{4}},
         })
      timeline.entries.insert(fact_at(kPhone, seconds, value));
    for (const Shot& shot : shots) {
      const fs::path file = unsorted / shot.unsorted_name();
      write_file(file, shot.contents);
      timeline.entries.insert(TimelineEntry{shot.device->at(shot.seconds), MediaCreated{file}});
    }
    return timeline;
  }

  static TempDir* media_;
};

TempDir* SortShoot::media_ = nullptr;

// A rename typed by the user names a device's files from the start of the shoot, also a device the
// solve could not place; the newest such rename wins, and a rename placed later still takes over
// from its place, whether a code's (read on the phone's clock) or one read on the camera's own.
TEST_F(SortShoot, ARenameFromTheStartNamesADevicesFilesUntilACodeRenamesItLater) {
  ScopedTimeZone zone("XYZ-10");
  const SharedCommandPool pool = SharedCommandPool().for_owner(7);
  std::vector<Shot> all = shots();
  for (Shot& shot : all) {
    if (shot.device == &kAlpha) shot.device_folder = shot.seconds < 35 ? "Device id - A cam" : "Device id - Own";
    if (shot.sorted_name == "a (1).jpg") shot.sorted_name = "a.jpg";  // no longer beside the first a.jpg
    if (shot.device == &kBeta && shot.seconds < 400) shot.device_folder = "Device id - B-cam";
    if (shot.device == &kLost) shot.device_folder = "Device id - L cam";
  }
  TempDir run;
  const fs::path unsorted = run.path() / "UNSORTED", output = run.path() / "PROCESSED";
  fs::create_directories(unsorted);
  Timeline timeline = shoot(unsorted, all);
  rename_from_start(timeline, kBeta.id, "first try");
  rename_from_start(timeline, kBeta.id, "B-cam");
  rename_from_start(timeline, kAlpha.id, "A cam");
  rename_from_start(timeline, kLost.id, "L cam");
  timeline.entries.insert(TimelineEntry{kAlpha.at(35), RenameDevice{kAlpha.id, "Own"}});
  TaskProgress progress;
  const SaveLocationOptions options = options_from_bits(16);

  const Status sorted = sort_files(timeline, output, progress, options, pool);

  ASSERT_TRUE(sorted) << sorted.error().detailed_text();
  std::map<std::string, std::string> expected;
  for (const Shot& shot : all) expected[shot.expected_path(options)] = shot.unsorted_name();
  EXPECT_EQ(which_shots(files_below(output), all), expected);
}

TEST_F(SortShoot, EveryFileLandsInItsFolderWithEveryOptionOnAndOff) {
  ScopedTimeZone zone("XYZ-10");
  const SharedCommandPool pool = SharedCommandPool().for_owner(7);
  const std::vector<Shot> all = shots();
  for (unsigned bits = 0; bits < 32; ++bits) {
    const SaveLocationOptions options = options_from_bits(bits);
    TempDir run;
    const fs::path unsorted = run.path() / "UNSORTED", output = run.path() / "PROCESSED";
    fs::create_directories(unsorted);
    Timeline timeline = shoot(unsorted, all);
    TaskProgress progress;

    const Status sorted = sort_files(timeline, output, progress, options, pool);

    ASSERT_TRUE(sorted) << sorted.error().detailed_text();
    std::map<std::string, std::string> expected;
    for (const Shot& shot : all) expected[shot.expected_path(options)] = shot.unsorted_name();
    EXPECT_EQ(which_shots(files_below(output), all), expected) << "options " << json_text(options);
    EXPECT_TRUE(files_below(unsorted).empty());
    EXPECT_TRUE(timeline.entries.empty());
    EXPECT_TRUE(timeline.metadata.empty());
    EXPECT_EQ(timeline.time_chains.size(), 3u);
    EXPECT_EQ(timeline.chain_connections.size(), 5u);
    EXPECT_EQ(progress.total_count(), all.size() + 9);
    EXPECT_EQ(progress.position(), all.size() + 9);
  }
}

// The plan is the sort: for every option, each file lands exactly where the plan said, also when
// a file already in the tree takes the name the first of two same-named files would get. Planning
// alone touches no file.
TEST_F(SortShoot, EveryFileLandsWhereThePlanSaidWithEveryOptionOnAndOff) {
  ScopedTimeZone zone("XYZ-10");
  const SharedCommandPool pool = SharedCommandPool().for_owner(12);
  const std::vector<Shot> all = shots();
  for (unsigned bits = 0; bits < 32; ++bits) {
    const SaveLocationOptions options = options_from_bits(bits);
    TempDir run;
    const fs::path unsorted = run.path() / "UNSORTED", output = run.path() / "PROCESSED";
    fs::create_directories(unsorted);
    write_file(output / all[0].expected_path(options), "already there");
    Timeline timeline = shoot(unsorted, all);
    const auto unsorted_before = files_below(unsorted);
    Timeline planned_on = timeline;

    auto plan = plan_sort(planned_on, output, options, pool);

    ASSERT_TRUE(plan) << plan.error().detailed_text();
    EXPECT_EQ(files_below(unsorted), unsorted_before);
    EXPECT_EQ(files_below(output).size(), 1u);
    std::map<std::string, std::string> expected{{all[0].expected_path(options), "already there"}};
    for (const FileStep& move : plan->moves)
      expected[move.destination.lexically_relative(output).string()] = read_file(move.source);
    EXPECT_EQ(expected.size(), all.size() + 1) << "two files planned for one place";
    TaskProgress progress;

    const Status sorted = sort_files(timeline, output, progress, options, pool);

    ASSERT_TRUE(sorted) << sorted.error().detailed_text();
    EXPECT_EQ(files_below(output), expected) << "options " << json_text(options);
    EXPECT_EQ(json_text(planned_on), json_text(timeline)) << "the plan grows the timeline as the sort does";
  }
}

// Large sorts look files up on several ExifTool processes at once; each file must still get the
// type and device of its own.
TEST_F(SortShoot, ALargeSortGivesEveryFileItsOwnTypeAndDevice) {
  const SharedCommandPool pool = SharedCommandPool().for_owner(10);
  TempDir run;
  const fs::path unsorted = run.path() / "UNSORTED", output = run.path() / "PROCESSED";
  Timeline timeline;
  timeline.entries = {clock_link(kPhone, kAlpha, 0), clock_link(kPhone, kAlpha, 900), clock_link(kPhone, kBeta, 0),
                      clock_link(kPhone, kBeta, 900)};
  std::map<std::string, std::string> expected;
  for (int i = 0; i < 300; ++i) {
    const bool picture = i % 3 != 0;
    const SimulatedDevice& device = i % 2 == 0 ? kAlpha : kBeta;
    const std::string name = fmt::format("f{}.{}", i, picture ? "jpg" : "txt");
    const std::string contents = picture ? media("plain.jpg", name) : name;
    write_file(unsorted / processed_name(device, i, name), contents);
    timeline.entries.insert(TimelineEntry{device.at(i), MediaCreated{unsorted / processed_name(device, i, name)}});
    expected[fmt::format("undefined production/{}/Device id - {}/{}", picture ? "image" : "text",
                         device_label(device.id), name)] = contents;
  }
  TaskProgress progress;

  const Status sorted = sort_files(timeline, output, progress, options_from_bits(1 | 16), pool);

  ASSERT_TRUE(sorted) << sorted.error().detailed_text();
  const auto placed = files_below(output);
  EXPECT_EQ(placed.size(), expected.size());
  for (const auto& [path, contents] : expected) {
    const auto found = placed.find(path);
    EXPECT_TRUE(found != placed.end() && found->second == contents) << path;
  }
  const std::size_t processes = pool.with_lock([](const CommandPool& all) { return all.exiftool.size(); });
  EXPECT_GE(processes, 1u);
  EXPECT_LE(processes, std::max(1u, std::thread::hardware_concurrency())) << "one ExifTool per worker at most";
}

TEST_F(SortShoot, DateFoldersUseTheLocalDateOfTheInstantAndTheZoneOffsetOfNow) {
  const struct {
    const char* zone;
    std::uint64_t instant;
    const char* date;
    std::set<std::string> zone_texts;  // a zone with summer time shows the offset in force today
  } cases[] = {
      {"UTC0", 1704146400000, "01-01-2024", {"+00_00"}},  // 2024-01-01 22:00:00 UTC
      {"XYZ-10", 1704146400000, "02-01-2024", {"+10_00"}},
      {"ABC+3:30", 1704146400000, "01-01-2024", {"-03_30"}},
      {"ABC-5:30:15", 1704146400000, "02-01-2024", {"+05_30_15"}},
      {"CET-1CEST,M3.5.0,M10.5.0/3", 1719786600000, "01-07-2024", {"+01_00", "+02_00"}},  // 00:30 summer time
      {"UTC0", 0, "01-01-1970", {"+00_00"}},
  };
  const SharedCommandPool pool = SharedCommandPool().for_owner(8);
  for (const auto& c : cases) {
    ScopedTimeZone zone(c.zone);
    TempDir run;
    const SimulatedDevice phone{ClientId{1}, 1.0, c.instant};
    const SimulatedDevice camera{CameraId{"cam"}, 1.0, 1'000'000};
    Timeline timeline;
    timeline.entries = {clock_link(phone, camera, 0), clock_link(phone, camera, 60)};
    const fs::path file = run.path() / "UNSORTED" / processed_name(phone, 0, "x.txt");
    write_file(file, "x");
    timeline.entries.insert(TimelineEntry{phone.at(0), MediaCreated{file}});
    TaskProgress progress;

    const Status sorted = sort_files(timeline, run.path() / "out", progress, options_from_bits(2), pool);

    ASSERT_TRUE(sorted) << sorted.error().detailed_text();
    const auto placed = files_below(run.path() / "out");
    ASSERT_EQ(placed.size(), 1u) << c.zone;
    const fs::path folder = fs::path(placed.begin()->first).parent_path();
    EXPECT_EQ(folder.parent_path(), "undefined production") << c.zone;
    const std::string name = folder.filename().string();
    EXPECT_EQ(name.substr(0, name.find(' ')), c.date) << c.zone;
    EXPECT_TRUE(c.zone_texts.contains(name.substr(name.find(' ') + 1))) << c.zone << ": " << name;
  }
}

// A file ExifTool warns about keeps its type, and an ExifTool that stopped while it waited in the
// pool (killed, crashed) costs no file its type: the lookup is made again with another process.
TEST_F(SortShoot, LookupsSurviveWarningsAndAStoppedExifTool) {
  const SharedCommandPool pool = SharedCommandPool().for_owner(11);
  TempDir run;
  const fs::path unsorted = run.path() / "UNSORTED", output = run.path() / "PROCESSED";
  // A JPEG with an unknown segment: ExifTool names its type and warns about the segment.
  std::string warned = read_file(media_->path() / "plain.jpg");
  warned.insert(warned.find("\xFF\xDB"), std::string("\xFF\x00garbage", 9));
  Timeline timeline;
  timeline.entries = {clock_link(kPhone, kAlpha, 0), clock_link(kPhone, kAlpha, 900)};
  std::set<std::string> expected;
  for (int i = 0; i < 6; ++i) {
    const std::string name = fmt::format("w{}.jpg", i);
    write_file(unsorted / processed_name(kAlpha, i, name), warned + name);
    timeline.entries.insert(TimelineEntry{kAlpha.at(i), MediaCreated{unsorted / processed_name(kAlpha, i, name)}});
    expected.insert("undefined production/image/" + name);
  }
  auto pooled = get_exif_command(pool);
  ASSERT_TRUE(pooled);
  return_exif_command(pool, std::move(*pooled));
  for (const pid_t child : testing::child_processes(::getpid())) ::kill(child, SIGKILL);  // the pooled ExifTool
  TaskProgress progress;

  const Status sorted = sort_files(timeline, output, progress, options_from_bits(1), pool);

  ASSERT_TRUE(sorted) << sorted.error().detailed_text();
  std::set<std::string> placed;
  for (const auto& [path, contents] : files_below(output)) placed.insert(path);
  EXPECT_EQ(placed, expected);
  pool.with_lock([](const CommandPool& all) {
    for (const auto& slot : all.exiftool) {
      if (slot.process) {
        EXPECT_FALSE(slot.process->has_stopped()) << "a stopped ExifTool went back to the pool";
      }
    }
  });
}

TEST(SortFilesFailures, StopWithTheirErrorAndTouchNoFileNotYetPlaced) {
  const SimulatedDevice phone{ClientId{1}, 1.0, kStart}, camera{CameraId{"cam"}, 1.0, 1'000'000};
  struct Case {
    const char* what;
    std::vector<TimelineEntry> links;
    TimelineEntry media;
    bool output_is_a_file;
    bool exiftool_missing;
    SaveLocationOptions options;
    std::string expected;  // "" for the message of a missing ExifTool, checked loosely
  };
  const SaveLocationOptions none = options_from_bits(0);
  const std::vector<Case> cases = {
      {"no clock links", {}, fact_at(phone, 10, MediaCreated{"x.jpg"}), false, false, none, "no devices"},
      {"no ExifTool", {clock_link(phone, camera, 0), clock_link(phone, camera, 60)},
       fact_at(camera, 10, MediaCreated{"x.jpg"}), false, true, none, ""},
      {"folder cannot be made", {clock_link(phone, camera, 0), clock_link(phone, camera, 60)},
       fact_at(camera, 10, MediaCreated{"x.jpg"}), true, false, none, "failed to create folder "},
  };
  for (const Case& c : cases) {
    TempDir run;
    const fs::path unsorted = run.path() / "UNSORTED";
    // Quotation marks and backslashes in the folder show how the error writes a path.
    const fs::path output = run.path() / "out\"put\\x";
    if (c.output_is_a_file) write_file(output, "a file where the output folder should be");
    Timeline timeline;
    for (const auto& link : c.links) timeline.entries.insert(link);
    TimelineEntry media = c.media;
    media.val = MediaCreated{unsorted / std::get<MediaCreated>(media.val).value};
    write_file(std::get<MediaCreated>(media.val).value, "whole");
    timeline.entries.insert(media);
    TempDir empty_bin;
    std::optional<testing::ScopedPath> path;
    if (c.exiftool_missing) path.emplace(empty_bin.path().string());
    TaskProgress progress;

    const Status sorted = sort_files(timeline, output, progress, c.options, SharedCommandPool().for_owner(9));

    ASSERT_FALSE(sorted) << c.what;
    if (c.expected == "failed to create folder ")
      EXPECT_EQ(sorted.error().message(),
                "failed to create folder \"" + run.path().string() + "/out\\\"put\\\\x/undefined production\"");
    else if (c.expected.empty())
      EXPECT_THAT(sorted.error().detailed_text(), ::testing::HasSubstr("exiftool")) << c.what;
    else
      EXPECT_EQ(sorted.error().message(), c.expected) << c.what;
    EXPECT_EQ(files_below(unsorted), (std::map<std::string, std::string>{{"x.jpg", "whole"}})) << c.what;
    if (!c.output_is_a_file) {
      EXPECT_TRUE(files_below(output).empty()) << c.what;
    }
  }
}

// A sort that fails when it cannot make a folder has moved the files before it; the task gives
// the timeline back as it was lent. The next sort places every file still there once and does
// not keep entries of files that are gone.
TEST(SortFilesFailures, TheSortAfterAFailedOneDropsTheEntriesOfFilesItMoved) {
  const SimulatedDevice phone{ClientId{1}, 1.0, kStart}, camera{CameraId{"cam"}, 1.0, 1'000'000};
  TempDir run;
  const fs::path unsorted = run.path() / "UNSORTED", output = run.path() / "PROCESSED";
  Timeline lent;
  lent.entries = {clock_link(phone, camera, 0), clock_link(phone, camera, 600), fact_at(phone, 1, EnableSceneName{true}),
                  fact_at(phone, 2, SceneName{"One"}), fact_at(phone, 300, SceneName{"Two"})};
  for (int i = 0; i < 6; ++i) {
    const std::string name = fmt::format("c{}.jpg", i);
    const fs::path file = unsorted / processed_name(camera, 100.0 * i + 10, name);
    write_file(file, name);
    lent.entries.insert(TimelineEntry{camera.at(100.0 * i + 10), MediaCreated{file}});
  }
  Timeline timeline = lent;
  // The first scene's folder can be made; a file stands where the second scene's should be.
  const fs::path blocker = output / "undefined production" / "002 Scene - Two";
  write_file(blocker, "not a folder");
  {
    TaskProgress progress;
    ASSERT_FALSE(sort_files(timeline, output, progress, options_from_bits(4), SharedCommandPool().for_owner(13)));
  }
  ASSERT_EQ(files_below(output).size(), 4u) << "three files moved, and the blocker";
  fs::remove(blocker);

  timeline = lent;
  TaskProgress progress;
  ASSERT_TRUE(sort_files(timeline, output, progress, options_from_bits(4), SharedCommandPool().for_owner(13)));

  EXPECT_EQ(files_below(output).size(), 6u);
  EXPECT_TRUE(files_below(unsorted).empty());
  EXPECT_EQ(progress.outcome_text(), "sorted 3 files; 3 were no longer in the unsorted folder");
  EXPECT_TRUE(timeline.entries.empty()) << "no entry of a gone file waits for the next sort";
}

// A camera whose stills read local time (two hours ahead) and whose videos read UTC, linked in
// both kinds: its videos have their own clock. Media entries that do not know their kind, as an
// undo or a recovery from the file names gives them back, are placed by their extension.
TEST(SortFilesMediaKinds, EntriesWithoutAKindOfACameraWithAVideoClockAreReadByTheirExtension) {
  const SimulatedDevice stills{CameraId{"Dual"}, 1.0, kStart + 7'200'000};
  const SimulatedDevice videos{CameraId{"Dual"}, 1.0, kStart};
  const auto filmed = [](const SimulatedDevice& clock, double seconds, MediaKind kind) {
    TimelineEntry link = clock_link(kPhone, clock, seconds);
    std::get<ClockOffset>(link.val).value.kind = kind;
    return link;
  };
  TempDir run;
  const fs::path unsorted = run.path() / "UNSORTED", output = run.path() / "PROCESSED";
  fs::create_directories(unsorted);
  Timeline timeline;
  timeline.entries = {filmed(stills, 0, MediaKind::still), filmed(videos, 150, MediaKind::video),
                      filmed(stills, 300, MediaKind::still), fact_at(kPhone, 1, EnableSceneName{true}),
                      fact_at(kPhone, 2, SceneName{"One"}), fact_at(kPhone, 200, SceneName{"Two"})};
  for (const auto& [clock, seconds, name] : {std::tuple{&videos, 100.0, "early.mp4"}, std::tuple{&stills, 250.0, "late.jpg"},
                                             std::tuple{&videos, 250.0, "late.mp4"}}) {
    const fs::path file = unsorted / processed_name(*clock, seconds, name);
    write_file(file, name);
    timeline.entries.insert(TimelineEntry{clock->at(seconds), MediaCreated{file}});
  }
  TaskProgress progress;
  const Status sorted =
      sort_files(timeline, output, progress, options_from_bits(4), SharedCommandPool().for_owner(11));
  ASSERT_TRUE(sorted) << sorted.error().detailed_text();
  EXPECT_EQ(files_below(output), (std::map<std::string, std::string>{
                                     {"undefined production/001 Scene - One/early.mp4", "early.mp4"},
                                     {"undefined production/002 Scene - Two/late.jpg", "late.jpg"},
                                     {"undefined production/002 Scene - Two/late.mp4", "late.mp4"}}));
}

// A camera photographs a settings code before the first clock link: its entries lie before the
// common clock's origin. They keep their order, the code's own still after its settings, and the
// same timeline gives the same tree on every sort.
TEST(SortFilesOrder, EntriesBeforeTheFirstLinkKeepTheirOrderAndTiesAFixedOne) {
  const SimulatedDevice camera{CameraId{"Early"}, 1.0, 3'000'000};
  const auto sort_once = [&] {
    TempDir run;
    const fs::path unsorted = run.path() / "UNSORTED", output = run.path() / "PROCESSED";
    Timeline timeline;
    timeline.entries = {clock_link(kPhone, camera, 0), clock_link(kPhone, camera, 300),
                        fact_at(camera, -90, ProductionName{"Before"}), fact_at(camera, -90, EnableSceneName{true}),
                        fact_at(camera, -90, SceneName{"Head"}), fact_at(camera, -30, SceneName{"Tail"})};
    for (int i = 0; i < 24; ++i) {
      const double seconds = i == 0 ? -90.0 : -90.0 + 2.5 * i;  // the first still is the code's own
      const std::string name = fmt::format("s{:02}.jpg", i);
      const fs::path file = unsorted / processed_name(camera, seconds, name);
      write_file(file, name);
      timeline.entries.insert(TimelineEntry{camera.at(seconds), MediaCreated{file}});
    }
    TaskProgress progress;
    const Status sorted =
        sort_files(timeline, output, progress, options_from_bits(4), SharedCommandPool().for_owner(12));
    EXPECT_TRUE(sorted) << sorted.error().detailed_text();
    return files_below(output);
  };

  const auto tree = sort_once();

  std::map<std::string, std::string> expected;
  for (int i = 0; i < 24; ++i) {
    const std::string name = fmt::format("s{:02}.jpg", i);
    expected[fmt::format("Before/{}/{}", -90.0 + 2.5 * i < -30 ? "001 Scene - Head" : "002 Scene - Tail", name)] = name;
  }
  EXPECT_EQ(tree, expected);
  EXPECT_EQ(sort_once(), tree);
}

// A still dated to the second, taken within a second of a scene change, could belong to either
// scene: it is sorted by its best time and named; one half a minute from the change is not. Files
// of a device no clock link reaches wait, and the device is named.
TEST(PlacementNotes, NameFilesThatCouldFallEitherSideOfAChangeAndDevicesNoLinkReaches) {
  const SimulatedDevice phone{ClientId{1}, 1.0, kStart};
  const SimulatedDevice camera{CameraId{"cam"}, 1.0, 5'000'000};  // its stamps on whole seconds
  Timeline timeline;
  for (const double seconds : {0.0, 3600.0}) timeline.entries.insert(clock_link(phone, camera, seconds));
  timeline.entries.insert(fact_at(phone, 10, SceneName{"Dock"}));
  timeline.entries.insert(fact_at(phone, 99.6, SceneName{"Pier"}));
  timeline.entries.insert(fact_at(camera, 99, MediaCreated{"/u/near.jpg"}));
  timeline.entries.insert(fact_at(camera, 130, MediaCreated{"/u/far.jpg"}));
  timeline.entries.insert(fact_at(kLost, 50, MediaCreated{"/u/lost.jpg"}));

  const PlacementNotes notes = placement_notes(timeline);
  EXPECT_EQ(notes.uncertain, (std::vector<std::string>{"near.jpg: Scene Dock or Scene Pier, 0.6 s from the change"}));
  EXPECT_EQ(notes.unplaced_devices, (std::set<std::string>{"Lost"}));
  EXPECT_EQ(uncertain_text(notes.uncertain),
            "1 file lies near a change of scene, take or production, sorted by its best time: "
            "near.jpg: Scene Dock or Scene Pier, 0.6 s from the change");
}

}  // namespace
}  // namespace orvane
