// A set kept together by a timecode generator: camera A films the slate's codes and records the
// generator's LTC, camera B films no code and records LTC, camera C films no code and writes the
// generator's time as its start timecode, its own clock an hour off. Through the companion's
// process, clocks and sort, clips a few seconds either side of a scene change land in their scenes.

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
#include "support/ltc_fixtures.hpp"
#include "support/media_fixtures.hpp"
#include "support/shoot_fixtures.hpp"
#include "support/test_support.hpp"

namespace orvane {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kStart = 1709632800000;  // 2024-03-05 10:00:00 UTC: the slate's clock is true time
constexpr double kGeneratorAheadMs = 7'320.0;    // the generator was jammed 7.32 s ahead of the slate
const TimecodeRate kRate{25, 25, 1, false};

struct Camera {
  std::string make;
  double offset_ms;  // its own clock against true time
  enum { codes_and_ltc, ltc, start_timecode } carries;
};

const Camera kA{"Acme", 0.0, Camera::codes_and_ltc};
const Camera kB{"Beta", 1'023'400.0, Camera::ltc};
const Camera kC{"Cine", 3'600'000.0, Camera::start_timecode};

struct Clip {
  std::string name;
  const Camera* camera;
  double start_s;  // true time since kStart
  double length_s;
  std::string scene;
  // Its box jammed anew half way through: away, its LTC jumps half an hour from the set's; back,
  // it ran half an hour off and jumps onto the set's.
  enum { steady, jumps_away, jumps_back } ltc = steady;
};

// Scene Intro from the first second, Finale from the 60th.
const std::vector<Clip> kClips = {
    {"A1.MOV", &kA, 5.0, 6.0, "001 Scene - Intro"},   {"A2.MOV", &kA, 70.0, 6.0, "002 Scene - Finale"},
    {"B1.MOV", &kB, 20.0, 4.0, "001 Scene - Intro", Clip::jumps_away},
    {"B5.MOV", &kB, 40.0, 4.0, "001 Scene - Intro", Clip::jumps_back},  {"B2.MOV", &kB, 55.5, 3.0, "001 Scene - Intro"},
    {"B3.MOV", &kB, 62.5, 3.0, "002 Scene - Finale"}, {"C1.MOV", &kC, 30.0, 4.0, "001 Scene - Intro"},
    {"C2.MOV", &kC, 56.2, 3.0, "001 Scene - Intro"},  {"C3.MOV", &kC, 61.8, 3.0, "002 Scene - Finale"},
    // Within a second of the change, which the cameras' own stamps cut to the second: placed by
    // their timecode.
    {"B4.MOV", &kB, 59.4, 2.0, "001 Scene - Intro"},  {"C4.MOV", &kC, 60.3, 2.0, "002 Scene - Finale"},
};

// The generator's time of day at true time `true_s`.
double generator_ms_of_day(double true_s) {
  return std::fmod(static_cast<double>(kStart % kDayMs) + true_s * 1000.0 + kGeneratorAheadMs, kDayMs);
}

// The first whole frame the generator counts at or after `true_s`, and how long after it starts.
std::pair<std::uint32_t, double> next_frame(double true_s) {
  const double frame_ms = 1000.0 / kRate.frames_per_second();
  const double at = generator_ms_of_day(true_s);
  const auto frame = static_cast<std::uint32_t>(std::ceil(at / frame_ms));
  return {frame, frame * frame_ms - at};
}

void write_clip(const fs::path& folder, const Clip& clip) {
  const fs::path file = folder / clip.name, picture = folder / ("picture-" + clip.name);
  const Camera& camera = *clip.camera;
  if (camera.carries == Camera::codes_and_ltc) {
    std::vector<std::string> codes;
    for (int frame = 0; frame < 20; ++frame)
      codes.push_back(fmt::format("{}-2", kStart + static_cast<std::uint64_t>(std::llround((clip.start_s + 0.2 + frame * 0.1) * 1000))));
    testing::write_code_video(picture, codes, 0.2, clip.length_s);
  } else {
    testing::run_tool("ffmpeg", {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                 fmt::format("color=c=white:s=320x180:r=25:d={}", clip.length_s), "-c:v", "libx264",
                                 "-preset", "ultrafast", picture.string()});
  }
  std::vector<std::string> mux = {"-hide_banner", "-loglevel", "error", "-y", "-i", picture.string()};
  if (camera.carries == Camera::start_timecode) {
    // The start timecode names the clip's first frame, which the generator counted then.
    const auto [frame, late_ms] = next_frame(clip.start_s);
    (void)late_ms;
    mux.insert(mux.end(), {"-c:v", "copy", "-timecode", timecode_text(timecode_of_frame(frame, kRate), kRate)});
  } else {
    // Its own sound on the first channel (silence here) and the generator's LTC on the second.
    const auto [frame, late_ms] = next_frame(clip.start_s);
    std::vector<float> ltc(static_cast<std::size_t>(std::llround(late_ms * 48)), 0.0f);
    const auto frames = static_cast<std::uint32_t>(clip.length_s * 25);
    const std::uint32_t before_jump = clip.ltc == Clip::steady ? frames : frames / 2;
    constexpr std::uint32_t kHalfHour = 30 * 60 * 25;
    const std::uint32_t off_before = clip.ltc == Clip::jumps_back ? kHalfHour : 0;
    const std::uint32_t off_after = clip.ltc == Clip::jumps_away ? kHalfHour : 0;
    const std::vector<float> signal =
        testing::ltc_samples(timecode_of_frame(frame + off_before, kRate), kRate, before_jump);
    ltc.insert(ltc.end(), signal.begin(), signal.end());
    if (clip.ltc != Clip::steady) {
      const std::vector<float> after = testing::ltc_samples(
          timecode_of_frame(frame + before_jump + off_after, kRate), kRate, frames - before_jump);
      ltc.insert(ltc.end(), after.begin(), after.end());
    }
    const fs::path sound = folder / ("sound-" + clip.name + ".wav");
    testing::write_wav(sound, {std::vector<float>(ltc.size(), 0.0f), ltc});
    mux.insert(mux.end(), {"-i", sound.string(), "-map", "0:v", "-map", "1:a", "-c:v", "copy", "-c:a", "pcm_s16le",
                           "-shortest"});
  }
  mux.push_back(file.string());
  testing::run_tool("ffmpeg", mux);
  fs::remove(picture);
  fs::remove(folder / ("sound-" + clip.name + ".wav"));
  const auto own = static_cast<std::uint64_t>(std::llround(kStart + clip.start_s * 1000 + camera.offset_ms));
  testing::write_tags(file, {"-Make=" + camera.make, "-Model=X", "-QuickTime:CreateDate=" + testing::exif_date_time(own)});
}

TEST(TimecodeShoot, CamerasWithoutCodesArePlacedThroughTheGeneratorAndEveryClipLandsInItsScene) {
  testing::IsolatedHome home;
  const fs::path input = home.data_dir() / "INPUT";
  fs::create_directories(input);
  for (const Clip& clip : kClips) write_clip(input, clip);
  testing::write_file(input / "slate-device2.txt",
                      fmt::format("2,{},enableSceneName,true\n2,{},sceneName,Intro\n2,{},sceneName,Finale\n",
                                  kStart + 1000, kStart + 1001, kStart + 60'000));
  setenv("TZ", "UTC", 1);
  const auto cli = [](const std::vector<std::string>& args) {
    auto ran = platform::run_capture(ORVANE_CLI, args);
    EXPECT_TRUE(ran && ran->status.success()) << (ran ? ran->err : ran.error().detailed_text());
    return ran ? ran->out : std::string();
  };
  // The clips' only sound is the generator's LTC, which is no sound to match them by: the sound
  // stage leaves that channel out, and finds silence.
  auto processed = platform::run_capture(ORVANE_CLI, {"process"});
  ASSERT_TRUE(processed && processed->status.success()) << (processed ? processed->err : processed.error().detailed_text());
  EXPECT_NE(processed->err.find("linked 0 pairs of files by their sound"), std::string::npos) << processed->err;
  EXPECT_NE(processed->err.find("A1.MOV: silence)"), std::string::npos) << processed->err;
  // The slate's settings text names no device: said so, never as a blank.
  EXPECT_NE(processed->err.find("files of the unnamed device wait"), std::string::npos) << processed->err;
  // The jump is named; the reading before it, which the camera's other clips agree with, places the clip.
  EXPECT_NE(processed->err.find("; timecode: B1.MOV: the LTC on sound channel 2 jumps from "), std::string::npos)
      << processed->err;

  const auto clocks = nlohmann::json::parse(cli({"--json", "clocks"}));
  ASSERT_EQ(clocks["reference"], "2") << clocks.dump(2);
  std::map<std::string, nlohmann::json> devices;
  for (const auto& device : clocks["devices"]) devices[device["label"].get<std::string>()] = device;
  ASSERT_TRUE(devices.contains("timecode 1")) << clocks.dump(2);
  EXPECT_NEAR(devices["timecode 1"]["offset_s"].get<double>(), kGeneratorAheadMs / 1000.0, 0.05) << clocks.dump(2);
  EXPECT_EQ(devices["timecode 1"]["placed_by"], "timecode");
  EXPECT_EQ(devices["Acme-X"]["placed_by"], "codes and timecode");
  for (const auto& [label, camera] : {std::pair{"Beta-X", &kB}, std::pair{"Cine-X", &kC}}) {
    ASSERT_TRUE(devices.contains(label)) << clocks.dump(2);
    EXPECT_TRUE(devices[label]["solved"].get<bool>()) << devices[label].dump(2);
    EXPECT_EQ(devices[label]["placed_by"], "timecode");
    // B1's and B5's LTC jump: the reading after each jump is a link too, and of each clip's two
    // the solve sets aside the one B's other clips disagree with, B1's second and B5's first.
    EXPECT_EQ(devices[label]["timecode_links"], camera == &kB ? 7 : 4);
    const auto& points = devices[label]["link_points"];
    EXPECT_EQ(std::ranges::count_if(points, [](const nlohmann::json& point) { return point["dropped"].get<bool>(); }),
              camera == &kB ? 2 : 0)
        << points.dump(2);
    EXPECT_TRUE(devices[label]["jump_s"].is_null()) << devices[label].dump(2);
    EXPECT_EQ(devices[label]["generator"], "timecode 1");
    if (camera == &kC) {
      // An hour off its timecode: named, and its files placed by the timecode all the same.
      EXPECT_NEAR(devices[label]["ahead_of_timecode_s"].get<double>(), (kC.offset_ms - kGeneratorAheadMs) / 1000.0, 1.0);
    } else {
      EXPECT_TRUE(devices[label]["ahead_of_timecode_s"].is_null());
    }
    // Dated to the second by its own stamps.
    EXPECT_NEAR(devices[label]["offset_s"].get<double>(), camera->offset_ms / 1000.0, 1.0) << devices[label].dump(2);
  }

  const std::string table = cli({"clocks"});
  EXPECT_NE(table.find("timecode 1: carried by Acme-X, Beta-X, Cine-X (its own clock 3592."), std::string::npos) << table;

  // Every clip carried timecode, and is placed by it.
  ASSERT_EQ(clocks["timecode_files"].size(), kClips.size()) << clocks["timecode_files"].dump();
  for (const auto& file : clocks["timecode_files"]) {
    const std::string name = file.get<std::string>();
    EXPECT_TRUE(std::ranges::any_of(kClips, [&](const Clip& clip) { return name.ends_with(clip.name); })) << name;
  }

  cli({"sort"});
  std::vector<std::pair<std::string, std::string>> scenes;
  for (const Clip& clip : kClips) scenes.emplace_back(clip.name, clip.scene);
  EXPECT_EQ(testing::misplaced_files(home.data_dir() / "PROCESSED", scenes), "");
}

}  // namespace
}  // namespace orvane
