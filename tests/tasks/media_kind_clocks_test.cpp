// One camera's stills and videos on clocks a time zone apart, end to end on real files: stills
// and clips with real tags and filmed clock codes, processed and sorted by the tasks, then
// compared with where each file was really recorded.

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "dialogs/dialogs.hpp"
#include "engine/media/process_files.hpp"
#include "engine/reports/clock_report.hpp"
#include "support/exif_fixtures.hpp"
#include "support/frame_loop.hpp"
#include "support/media_fixtures.hpp"
#include "support/shoot_fixtures.hpp"
#include "support/test_support.hpp"
#include "tasks/process_input_files_task.hpp"
#include "tasks/process_unsorted_files.hpp"

namespace orvane {
namespace {

namespace fs = std::filesystem;

// Phone 2 shows codes on a clock that reads UTC; the shoot starts 2024-03-05 10:00:00 UTC, noon
// where the crew is (+02:00).
constexpr std::uint64_t kStart = testing::kCodePhotosStart;
constexpr std::int64_t kZoneMs = 2 * 3'600'000;

// A file of the shoot: recorded `at_s` seconds in, a video or a still, filming a clock code or not.
struct Shot {
  const char* name;
  double at_s;
  bool video;
  bool code;
  const char* folder;  // where it belongs
};

// The first code is filmed before the slate: entries before the first linked reading would all
// share its place on the common clock.
const Shot kShots[] = {
    {"S0.JPG", 1, false, true, ""},
    {"S1.JPG", 10, false, true, "001 Scene - One/Take 1"}, {"V1.MP4", 20, true, true, "001 Scene - One/Take 1"},
    {"P1.JPG", 60, false, false, "001 Scene - One/Take 2"}, {"Q1.MP4", 70, true, false, "001 Scene - One/Take 2"},
    {"S2.JPG", 110, false, true, "002 Scene - Two/Take 1"}, {"V2.MP4", 120, true, true, "002 Scene - Two/Take 1"},
};

// Scene One, take 1 from 2 s; take 2 from 50 s; scene Two, take 1 from 100 s.
const char* const kSlate =
    "2,1709632802000,enableSceneName,true\n2,1709632802001,enableTakeNumber,true\n"
    "2,1709632802002,sceneName,One\n2,1709632802003,takeNumber,1\n2,1709632850000,takeNumber,2\n"
    "2,1709632900000,sceneName,Two\n2,1709632900001,takeNumber,1\n";

std::uint64_t true_ms(const Shot& shot) { return kStart + static_cast<std::uint64_t>(shot.at_s * 1000); }

// The clock code a file films: the phone's reading when it is in the picture, half a second into a clip.
std::string code_of(const Shot& shot) { return fmt::format("{}-2", true_ms(shot) + (shot.video ? 500 : 0)); }

// "YYYY:MM:DD HH:MM:SS" of an instant `shift_ms` after true time, as a camera set to that clock writes it.
std::string wall_clock(const Shot& shot, std::int64_t shift_ms) {
  const time_t seconds = static_cast<time_t>((static_cast<std::int64_t>(true_ms(shot)) + shift_ms) / 1000);
  struct tm utc {};
  gmtime_r(&seconds, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y:%m:%d %H:%M:%S", &utc);
  return text;
}

struct Habit {
  const char* name;
  bool stills_state_zone;  // OffsetTimeOriginal "+02:00" beside the local DateTimeOriginal
  bool videos_local;       // QuickTime dates in local time instead of UTC
  bool video_codes;        // the clips film codes too
  double video_offset_s;   // what the clock report is to find
  bool measured;
};

class MediaKindClocksTest : public ::testing::TestWithParam<Habit> {
 protected:
  // The pictures and clips, each made once; every case tags its own copies.
  static void SetUpTestSuite() {
    media_ = std::make_unique<testing::TempDir>();
    const fs::path& dir = media_->path();
    for (const Shot& shot : kShots) {
      if (!shot.code) continue;
      if (shot.video)
        testing::write_code_video(dir / shot.name, {code_of(shot)}, 0.5, 1.0);
      else
        testing::write_code_picture(dir / shot.name, "360x240", {{code_of(shot), 20, 20, 4}});
    }
    testing::write_code_picture(dir / "plain.JPG", "360x240", {});
    testing::make_mp4(dir / "plain.MP4");
  }
  static void TearDownTestSuite() { media_.reset(); }

  void SetUp() override {
    bind_main_thread();
    set_dialog_backend(dialogs_);
    fs::create_directories(input_);
    fs::create_directories(unsorted_);
    set(state_.unsorted_folder, unsorted_);
    set(state_.output_folder, output_);
    set(state_.save_location_options, SaveLocationOptions{false, false, false, true, true, false});
  }
  void TearDown() override { set_dialog_backend(nullptr); }

  template <class T>
  static void set(ValueHolder<T>& holder, T value) {
    ASSERT_TRUE(holder.depopulate(0));
    ASSERT_TRUE(holder.populate(std::move(value)));
  }

  // The camera's files as `habit` has it write them, in the input folder.
  PathList record(const Habit& habit) {
    PathList files;
    std::vector<testing::TagWrite> writes;
    for (const Shot& shot : kShots) {
      const bool filmed = shot.code && (!shot.video || habit.video_codes);
      const fs::path source = media_->path() / (filmed ? shot.name : shot.video ? "plain.MP4" : "plain.JPG");
      files.push_back(input_ / shot.name);
      fs::copy_file(source, files.back());
      std::vector<std::string> tags = {"-Make=Acme", "-Model=X1"};
      if (shot.video) {
        tags.push_back("-QuickTime:CreateDate=" + wall_clock(shot, habit.videos_local ? kZoneMs : 0));
      } else {
        tags.push_back("-DateTimeOriginal=" + wall_clock(shot, kZoneMs));
        if (habit.stills_state_zone) tags.push_back("-OffsetTimeOriginal=+02:00");
      }
      writes.push_back({files.back(), std::move(tags)});
    }
    testing::write_tags(writes);
    return files;
  }

  void run(std::unique_ptr<Task> task) {
    state_.tasks.push_back(std::move(task));
    ASSERT_TRUE(testing::run_until_idle(state_, std::chrono::seconds(120)));
    testing::tick(state_);
  }

  static inline std::unique_ptr<testing::TempDir> media_;
  testing::ScopedTimeZone zone_{"UTC0"};
  testing::IsolatedHome home_;
  testing::TempDir dir_;
  const fs::path input_ = dir_.path() / "INPUT";
  const fs::path unsorted_ = dir_.path() / "UNSORTED";
  const fs::path output_ = dir_.path() / "PROCESSED";
  std::shared_ptr<ScriptedDialogs> dialogs_ = std::make_shared<ScriptedDialogs>();
  State state_;
};

TEST_P(MediaKindClocksTest, EveryFileLandsInItsSceneAndTakeAndTheReportShowsTheOffsetBetweenTheKinds) {
  const Habit& habit = GetParam();
  set(state_.new_files, record(habit));
  run(std::make_unique<ProcessInputFilesTask>());
  ASSERT_TRUE(fs::is_empty(input_)) << "every file was dated and moved";
  for (TimelineEntry& entry : parse_settings_text(kSlate, std::nullopt))
    state_.timeline.value_if_available()->entries.insert(std::move(entry));

  std::size_t videos = 0, video_links = 0;
  for (const TimelineEntry& entry : state_.timeline.peek().entries) {
    if (std::holds_alternative<MediaCreated>(entry.val)) videos += entry.time.kind == MediaKind::video;
    if (const auto* link = std::get_if<ClockOffset>(&entry.val)) video_links += link->value.kind == MediaKind::video;
  }
  EXPECT_EQ(videos, 3u) << "every media entry knows its kind";
  EXPECT_EQ(state_.timeline.peek().entries.size(), std::size(kShots) + (habit.video_codes ? 5 : 3) + 7);
  EXPECT_EQ(video_links, habit.video_codes ? 2u : 0u);

  const ClockReport report = clock_report(state_.timeline.peek());
  ASSERT_EQ(report.failure, "");
  const auto camera = std::ranges::find(report.devices, std::string("Acme-X1"), &DeviceClock::label);
  ASSERT_NE(camera, report.devices.end());
  EXPECT_EQ(camera->video_offset_s, habit.video_offset_s);
  EXPECT_EQ(camera->video_offset_measured, habit.measured);
  EXPECT_FALSE(camera->disagrees) << camera->residual_worst_ms.value_or(0.0);
  EXPECT_LT(camera->residual_worst_ms.value_or(0.0), 200.0) << "links agree to within a frame";

  run(std::make_unique<ProcessUnsortedFilesTask>());
  std::set<std::string> expected, sorted;
  for (const Shot& shot : kShots) expected.insert((fs::path("undefined production") / shot.folder / shot.name).string());
  for (const auto& [file, contents] : testing::files_below(output_)) sorted.insert(file);
  EXPECT_EQ(sorted, expected);
}

INSTANTIATE_TEST_SUITE_P(
    , MediaKindClocksTest,
    ::testing::Values(
        // Stills in local time stating their zone, videos in UTC: the zone puts both on UTC.
        Habit{"stills_zoned_videos_utc", true, false, true, 0.0, true},
        // Stills in local time without a zone, videos in UTC: the codes measure two hours.
        Habit{"stills_local_videos_utc", false, false, true, -7200.0, true},
        // The action-camera habit: the videos' QuickTime dates in local time too.
        Habit{"stills_zoned_videos_local", true, true, true, 7200.0, true},
        // Codes in the stills only: the videos follow their UTC dates.
        Habit{"codes_in_stills_only", true, false, false, 0.0, false}),
    [](const ::testing::TestParamInfo<Habit>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvane
