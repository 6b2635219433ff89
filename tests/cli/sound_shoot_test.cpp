// A shoot where only one camera films codes: a second camera and a sound recorder (broadcast WAV
// with its own clock, hours off) are placed by the set sound all three recorded, through the
// companion's process, clocks and sort.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "platform/subprocess.hpp"
#include "support/exif_fixtures.hpp"
#include "support/media_fixtures.hpp"
#include "support/shoot_fixtures.hpp"
#include "support/test_support.hpp"

namespace orvane {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kStart = 1709632800000;  // 2024-03-05 10:00:00 UTC: the slate's clock is true time

// A device's clock against true time: its offset in milliseconds and how fast it runs.
struct Clock {
  double offset_ms;
  double rate = 1.0;
  std::uint64_t reading(double true_s) const {
    return kStart + static_cast<std::uint64_t>(std::llround(true_s * 1000 * rate + offset_ms));
  }
};

const Clock kCameraA{0.0};              // films the slate's clock codes at the head of each clip
const Clock kCameraB{1'023'400.0};      // films none; its clips are dated to the second
const Clock kRecorder{-10'676'544.0};   // three hours off, dated to the sample by its time reference
// A recorder whose clock runs 1/4800 (208 ppm) fast: its oscillator gives 48010 samples a second.
const Clock kFastRecorder{-10'676'544.0, 1.0 + 1.0 / 4800};

struct Take {
  std::string name;
  const Clock* clock;  // a recorder's when it is kRecorder or kFastRecorder
  double start_s;
  double length_s;
  std::string scene;  // the folder it belongs in
};

const std::vector<Take> kTakes = {
    {"R1.WAV", &kRecorder, 3.0, 20.0, "001 Scene - Intro"},   {"A1.MOV", &kCameraA, 5.0, 12.0, "001 Scene - Intro"},
    {"B1.MOV", &kCameraB, 8.0, 10.0, "001 Scene - Intro"},    {"R2.WAV", &kRecorder, 63.0, 20.0, "002 Scene - Finale"},
    {"A2.MOV", &kCameraA, 65.0, 12.0, "002 Scene - Finale"},  {"B2.MOV", &kCameraB, 68.0, 10.0, "002 Scene - Finale"},
};

bool is_recorder(const Take& take) { return take.clock == &kRecorder || take.clock == &kFastRecorder; }

// "YYYY-MM-DD", as a bext chunk's origination date.
std::string date_text(std::uint64_t ms) {
  std::string date = testing::exif_date_time(ms).substr(0, 10);
  std::ranges::replace(date, ':', '-');
  return date;
}

void write_take(const fs::path& folder, const Take& take, int seed) {
  const fs::path file = folder / take.name;
  const std::uint64_t start = take.clock->reading(take.start_s);
  // The set's sound lasts at least as long as the takes run.
  const double shoot_s = std::max(500.0, take.start_s + take.length_s + 10.0);
  if (is_recorder(take)) {
    const std::uint64_t midnight = start - start % 86'400'000;
    // A long take is written at the rate the sound stage reads at, which keeps the fixture small.
    const int rate = take.length_s > 600 ? 8000 : 48000;
    testing::run_tool("ffmpeg", {"-hide_banner", "-loglevel", "error", "-y", "-filter_complex",
                                 testing::set_sound_filter(take.start_s, take.length_s, seed, take.clock->rate, shoot_s), "-ar", std::to_string(rate), "-fflags", "+bitexact", "-write_bext", "1",
                                 "-metadata", "originator=MixPre-6", "-metadata",
                                 "originator_reference=USSDVGQ4F1A201412070809123456789", "-metadata",
                                 "origination_date=" + date_text(start), "-metadata",
                                 "origination_time=" + testing::exif_date_time(start).substr(11), "-metadata",
                                 fmt::format("time_reference={}", (start - midnight) * rate / 1000), file.string()});
    return;
  }
  // The picture: white, and for camera A the slate's clock codes for its first two seconds.
  const bool a = take.clock == &kCameraA;
  const fs::path picture = folder / ("picture-" + take.name);
  if (a) {
    std::vector<std::string> codes;
    for (int frame = 0; frame < 20; ++frame)
      codes.push_back(fmt::format("{}-2", kStart + static_cast<std::uint64_t>(std::llround((take.start_s + 0.2 + frame * 0.1) * 1000))));
    testing::write_code_video(picture, codes, 0.2, take.length_s);
  } else {
    testing::run_tool("ffmpeg", {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                 fmt::format("color=c=white:s=320x180:r=10:d={}", take.length_s), "-c:v", "libx264",
                                 "-preset", "ultrafast", picture.string()});
  }
  testing::run_tool("ffmpeg", {"-hide_banner", "-loglevel", "error", "-y", "-i", picture.string(), "-filter_complex",
                               testing::set_sound_filter(take.start_s, take.length_s, seed, 1.0, shoot_s), "-map", "0:v", "-c:v", "copy", "-c:a",
                               "aac", "-shortest", file.string()});
  fs::remove(picture);
  testing::write_tags(file, {a ? "-Make=Acme" : "-Make=Beta", a ? "-Model=A" : "-Model=B",
                             "-QuickTime:CreateDate=" + testing::exif_date_time(start)});
}

class SoundShoot : public ::testing::Test {
 protected:
  // Writes the takes and the slate's log into the input folder and processes them.
  void process(const std::vector<Take>& takes, const std::string& slate_log) {
    const fs::path input = home.data_dir() / "INPUT";
    fs::create_directories(input);
    int seed = 100;
    for (const Take& take : takes) write_take(input, take, ++seed);
    testing::write_file(input / "slate-device2.txt", slate_log);
    setenv("TZ", "UTC", 1);
    cli({"process"});
  }

  // The clock report's devices by label.
  std::map<std::string, nlohmann::json> devices(const nlohmann::json& clocks) {
    std::map<std::string, nlohmann::json> by_label;
    for (const auto& device : clocks["devices"]) by_label[device["label"].get<std::string>()] = device;
    return by_label;
  }

  std::string cli(const std::vector<std::string>& args) {
    auto ran = platform::run_capture(ORVANE_CLI, args);
    EXPECT_TRUE(ran && ran->status.success()) << (ran ? ran->err : ran.error().detailed_text());
    return ran ? ran->out : std::string();
  }

  testing::IsolatedHome home;
};

TEST_F(SoundShoot, EveryDeviceIsPlacedAndEveryTakeLandsInItsScene) {
  // The slate's log: scene Intro from the first second, Finale from the 60th.
  process(kTakes, fmt::format("2,{},enableSceneName,true\n2,{},sceneName,Intro\n2,{},sceneName,Finale\n",
                              kStart + 1000, kStart + 1001, kStart + 60'000));
  const auto clocks = nlohmann::json::parse(cli({"--json", "clocks"}));
  ASSERT_EQ(clocks["reference"], "2") << clocks.dump(2);
  auto devices = this->devices(clocks);
  ASSERT_TRUE(devices.contains("MixPre-6-GQ4F1A201412")) << "the recorder is named by its bext chunk";
  const auto& recorder = devices["MixPre-6-GQ4F1A201412"];
  EXPECT_TRUE(recorder["solved"].get<bool>()) << recorder.dump(2);
  EXPECT_EQ(recorder["placed_by"], "sound");
  // Its links run through camera A, whose clips are dated to the very second they began.
  EXPECT_NEAR(recorder["offset_s"].get<double>(), kRecorder.offset_ms / 1000.0, 0.1) << recorder.dump(2);
  const auto& camera_b = devices["Beta-B"];
  EXPECT_TRUE(camera_b["solved"].get<bool>()) << camera_b.dump(2);
  // Its clips are dated to the second: the 0.4 s its stamps drop is the doubt the report may show.
  EXPECT_NEAR(camera_b["offset_s"].get<double>(), kCameraB.offset_ms / 1000.0, 1.0) << camera_b.dump(2);
  EXPECT_GE(clocks["sound_links"].size(), 4u) << clocks["sound_links"].dump(2);

  cli({"sort"});
  std::vector<std::pair<std::string, std::string>> scenes;
  for (const Take& take : kTakes) scenes.emplace_back(take.name, take.scene);
  EXPECT_EQ(testing::misplaced_files(home.data_dir() / "PROCESSED", scenes), "");
}

// A recorder whose clock runs fast: its takes spread over twenty minutes are each linked to a clip
// of the camera that films codes, and the solve finds how fast it runs, the truth within the
// uncertainty it states.
TEST_F(SoundShoot, ARecordersDriftIsFoundFromItsLinks) {
  const std::vector<Take> takes = {
      {"R1.WAV", &kFastRecorder, 3.0, 20.0, ""},    {"A1.MOV", &kCameraA, 5.0, 12.0, ""},
      {"R2.WAV", &kFastRecorder, 603.0, 20.0, ""},  {"A2.MOV", &kCameraA, 605.0, 12.0, ""},
      {"R3.WAV", &kFastRecorder, 1203.0, 20.0, ""}, {"A3.MOV", &kCameraA, 1205.0, 12.0, ""},
  };
  process(takes, fmt::format("2,{},productionName,Drift\n", kStart + 1000));
  const auto clocks = nlohmann::json::parse(cli({"--json", "clocks"}));
  const auto recorder = devices(clocks)["MixPre-6-GQ4F1A201412"];
  ASSERT_TRUE(recorder["solved"].get<bool>()) << clocks.dump(2);
  EXPECT_NEAR(recorder["drift_ppm"].get<double>(), 1e6 / 4800, 20.0) << recorder.dump(2);
  EXPECT_NEAR(recorder["drift_ppm"].get<double>(), 1e6 / 4800, 2.5 * recorder["drift_sigma_ppm"].get<double>());
  EXPECT_TRUE(recorder["rate_measured"].get<bool>());
  EXPECT_NEAR(recorder["offset_s"].get<double>(), kFastRecorder.offset_ms / 1000.0, 0.1) << recorder.dump(2);
}

// A recorder that rolled one file for half an hour: clips of several minutes in its last quarter
// link it (the first round), and through it a camera that filmed no code and shares sound with no
// clip of the first camera (the second round). A second processing links no pair again.
TEST_F(SoundShoot, ALongTakeIsLinkedOverItsWholeLength) {
  const std::vector<Take> takes = {
      {"R1.WAV", &kRecorder, 0.0, 1800.0, ""},
      {"A1.MOV", &kCameraA, 1400.0, 180.0, ""},
      {"A2.MOV", &kCameraA, 1620.0, 120.0, ""},
      {"B1.MOV", &kCameraB, 1750.0, 40.0, ""},
  };
  process(takes, fmt::format("2,{},productionName,Long\n", kStart + 1000));
  const auto clocks = nlohmann::json::parse(cli({"--json", "clocks"}));
  auto devices = this->devices(clocks);
  const auto& recorder = devices["MixPre-6-GQ4F1A201412"];
  ASSERT_TRUE(recorder["solved"].get<bool>()) << clocks.dump(2);
  EXPECT_NEAR(recorder["offset_s"].get<double>(), kRecorder.offset_ms / 1000.0, 0.1) << recorder.dump(2);
  const auto& camera_b = devices["Beta-B"];
  ASSERT_TRUE(camera_b["solved"].get<bool>()) << clocks.dump(2);
  EXPECT_NEAR(camera_b["offset_s"].get<double>(), kCameraB.offset_ms / 1000.0, 1.0) << camera_b.dump(2);
  // Both clips of camera A measure the same instant, the recorder's start on its clock: one link.
  EXPECT_EQ(clocks["sound_links"].size(), 2u) << clocks["sound_links"].dump(2);

  // One more clip: only it is compared, with the recorder it overlaps; no pair is linked again.
  write_take(home.data_dir() / "INPUT", {"A3.MOV", &kCameraA, 1500.0, 20.0, ""}, 300);
  const auto again = platform::run_capture(ORVANE_CLI, {"process"});
  ASSERT_TRUE(again && again->status.success());
  EXPECT_THAT(again->err, ::testing::HasSubstr("linked 1 pairs of files by their sound"));
}

}  // namespace
}  // namespace orvane
