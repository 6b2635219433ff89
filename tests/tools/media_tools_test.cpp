/*
 * Checks how the output of FFmpeg and ImageMagick is parsed, and how video frames and grey stills
 * are read through the real programs. The parser tests feed in fixed text, while the reading tests
 * create their media first and look for timeline entries in the decoded pixels. Entries are dated
 * from base time 5000, so a code's position in the video gives its exact expected camera time. The
 * tests with bad input also compare open file descriptors and look for child processes left
 * behind.
 */
#include "tools/media_tools.hpp"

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
using testing::GreyPicture;
using testing::TempDir;
using testing::write_file;

// The flags decide whether a row counts: D, E or both, in upper case. The legend rows carry such
// flags too, but their name column holds "=", which must not become a format. A comma-separated
// name gives one entry per part, so "a,b,,c" adds a, b and c and drops the empty part. The second
// argument contributes "late".
TEST(ParseFfmpegFormats, TakesReadableAndWritableNamesFromBothStreams) {
  const std::string out =
      "File formats:\n"
      " D. = Demuxing supported\r\n"
      " .E = Muxing supported\n"
      " --\n"
      " D  3dostr          3DO STR\n"
      "  E mp4             MP4 (MPEG-4 Part 14)\r\n"
      " DE matroska,webm   Matroska / WebM\n"
      " DE a,b,,c\n"
      " d  lower           flags are case-sensitive\n"
      " .. none            neither flag\n"
      "lonely\n";
  const FormatSet expected = {"3dostr", "mp4", "matroska", "webm", "a", "b", "c", "late"};
  EXPECT_EQ(parse_ffmpeg_formats(out, "  D late  listed on the error stream\n"), expected);
}

TEST(FfmpegFormats, ComesFromTheInstalledFfmpeg) {
  const auto& formats = ffmpeg_formats();
  ASSERT_TRUE(formats.has_value()) << formats.error().detailed_text();
  for (const char* name : {"mp4", "mov", "matroska", "avi"}) EXPECT_TRUE(formats->contains(name)) << name;
  // This would be present if the legend row "D. = Demuxing supported" were taken for a format.
  EXPECT_FALSE(formats->contains("="));
  // Equal addresses show that both calls return the same stored list. A process therefore keeps
  // the first result, even if the PATH changes later.
  EXPECT_EQ(&ffmpeg_formats(), &formats);  // built once
}

// The three calls give different answers as the cache folder changes, so the lookup has to be made
// anew on each call and must not be stored.
TEST(FfmpegProgram, PrefersTheInstalledCopyInTheCacheFolderOverThePath) {
  testing::IsolatedHome home;
  EXPECT_EQ(ffmpeg_program(), "ffmpeg");
  const auto installed = home.cache_dir() / "ffmpeg";
  write_file(installed, "#!/bin/sh\n");
  EXPECT_EQ(ffmpeg_program(), "ffmpeg") << "a file that cannot be run is no program";
  // Only the execute permission changes here, so it alone makes the cached copy win over the plain
  // name, which is left to the PATH.
  std::filesystem::permissions(installed, std::filesystem::perms::owner_exec, std::filesystem::perm_options::add);
  EXPECT_EQ(ffmpeg_program(), installed.string());
}

// Every relative path gets "./" in front, even "dir/x.png", which could not be misread. An
// absolute path begins with a slash and so cannot pass for an option or a prefix; it stays
// unchanged.
TEST(ToolPathArgument, KeepsPathsFromBeingReadAsOptionsOrPrefixes) {
  const std::pair<std::string, std::string> cases[] = {
      {"-clip.mp4", "./-clip.mp4"},
      {"concat:a|b.mp4", "./concat:a|b.mp4"},
      {"png:x.png", "./png:x.png"},
      {"dir/x.png", "./dir/x.png"},
      {"/abs/-x.png", "/abs/-x.png"},
  };
  for (const auto& [path, expected] : cases) EXPECT_EQ(tool_path_argument(path), expected) << path;
}

TEST(ParseOutputFrameSize, ReadsTheOutputStreamOnly) {
  const std::string head =
      "[info] Input #0, mov,mp4,m4a,3gp,3g2,mj2, from './t.mp4':\n"
      "[info]   Stream #0:0[0x1](und): Video: h264 (High) (avc1 / 0x31637661), yuv420p(progressive), 320x180 "
      "[SAR 1:1 DAR 16:9], 47 kb/s, 25 fps\n"
      "[info] Output #0, rawvideo, to 'pipe:1':\n"
      "[info]   Metadata:\n"
      "[info]     encoder         : Lavf59.27.100\n";
  // Before the real size stands 0x30303859, which has digits on both sides of an x, and the parser
  // must pass over it to reach 1080x608.
  const std::string stream =
      "[info]   Stream #0:0(und): Video: rawvideo (Y800 / 0x30303859), gray(pc, progressive), 1080x608 "
      "[SAR 1216:1215 DAR 16:9], q=2-31, 52531 kb/s, 10 fps, 10 tbn";
  EXPECT_EQ(parse_output_frame_size(head), std::nullopt);
  // Output arrives in pieces, and a line cut after "1080x60" would give a wrong height, so nothing
  // is reported until the line break is there.
  EXPECT_EQ(parse_output_frame_size(head + stream), std::nullopt);  // the line is not complete yet
  EXPECT_EQ(parse_output_frame_size(head + stream + "\n"), (Size{1080, 608}));
  EXPECT_EQ(parse_output_frame_size("Output #0, rawvideo, to 'pipe:1':\n  Stream #0:0: Video: rawvideo, gray, 1080x1920\n"),
            (Size{1080, 1920}));
}

// The echoed path has to be skipped first: in "Shot 1920x1080.png" the name holds a size, but the
// answer is the 640x360 after it. The first word that looks like a size then settles the matter,
// so "1x2x3 4x5" gives nothing rather than 4x5. The same goes for 99999999999x5, whose width does
// not fit in 32 bits.
TEST(ParseMagickSize, TakesTheFirstSizeAfterTheEchoedPath) {
  const std::tuple<std::string, std::string, std::optional<Size>> cases[] = {
      {"./x.png PNG 1080x608 1080x608+0+0 8-bit Grayscale Gray 256c", "./x.png", Size{1080, 608}},
      {"/a/b c.jpg JPEG 1024x683=>1024x683 8-bit", "/a/b c.jpg", std::nullopt},  // "1024x683=>…" is no size
      {"/a/Shot 1920x1080.png PNG 640x360 640x360+0+0 8-bit", "/a/Shot 1920x1080.png", Size{640, 360}},
      {"./x.png PNG 10xx20 8-bit", "./x.png", Size{10, 20}},  // empty parts are dropped
      {"./x.png PNG 1x2x3 4x5", "./x.png", std::nullopt},     // the first candidate decides
      {"./x.png PNG x 4x5", "./x.png", std::nullopt},
      {"./x.png PNG 99999999999x5 4x5", "./x.png", std::nullopt},
      {"convert: improper image header `./x.png' @ error/png.c/ReadPNGImage/4107.\n", "./x.png", std::nullopt},
      {"", "./x.png", std::nullopt},
  };
  for (const auto& [description, path, expected] : cases)
    EXPECT_EQ(parse_magick_size(description, path), expected) << description;
}

struct Frames {
  std::uint64_t count = 0;
  Size size{};
  std::vector<TimelineEntry> entries;  // as the analysis dates them, with base time 5000
};

// Runs a video through stream_video_frames and gathers what the callback sees. Indexes must run
// from 0 without gaps, since the time of a frame is its index divided by 10: frame 123 lies at
// 12.3 s. Without a status pointer a failed stream fails the test; with one, the caller judges the
// outcome. Passing false for decode skips the search for codes where only the number of frames
// matters.
Frames collect_frames(const std::filesystem::path& video, Status* status = nullptr, bool decode = true) {
  Frames frames;
  auto streamed = stream_video_frames(video, [&](std::span<const std::uint8_t> pixels, std::uint32_t width,
                                                 std::uint32_t height, std::uint64_t index) {
    EXPECT_EQ(index, frames.count);
    ++frames.count;
    frames.size = {width, height};
    if (decode)
      process_raw_data(pixels, width, height, frames.entries, CameraId{"cam"}, 5000, static_cast<float>(index) / 10.0f);
  });
  if (status) *status = streamed;
  else EXPECT_TRUE(streamed.has_value()) << streamed.error().detailed_text();
  return frames;
}

// The entry expected for a code: "1000-2" stands for clock 1000 of client 2, seen at camera_ms.
// The camera id must be the "cam" that the tests pass to process_raw_data, or no entry would
// compare equal.
TimelineEntry link(std::uint16_t client, std::uint64_t clock, std::uint64_t camera_ms) {
  return TimelineEntry{DeviceTime{clock, ClientId{client}}, ClockOffset{DeviceTime{camera_ms, CameraId{"cam"}}}};
}

// The videos are encoded once for the whole suite and shared through a static pointer, so tests
// must leave both files unchanged. Tests may add files to the folder, but under names not yet
// taken, because copy_file throws when the target exists.
class VideoFrames : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = new TempDir;
    // Codes 1000-2, 1100-2, … each shown for 100 ms from 12.3 s on.
    std::vector<std::string> codes;
    for (int k = 0; k < 5; ++k) codes.push_back(std::to_string(1000 + 100 * k) + "-2");
    testing::write_code_video(video(), codes, 12.3, 13.0);
    testing::write_code_video(short_video(), {"1000-2"}, 0.0, 1.0);
  }
  static void TearDownTestSuite() { delete folder_; }
  static std::filesystem::path video() { return folder_->path() / "codes.mp4"; }
  static std::filesystem::path short_video() { return folder_->path() / "short.mp4"; }
  static inline TempDir* folder_ = nullptr;
};

TEST_F(VideoFrames, DatesEachCodeByItsFrame) {
  const Frames frames = collect_frames(video());
  // 13 s at 10 frames per second.
  EXPECT_EQ(frames.count, 130u);
  EXPECT_EQ(frames.size, (Size{1080, 608}));
  std::vector<TimelineEntry> expected;
  // For k = 4 this is clock 1400 at camera time 5000 + 12300 + 400 = 17700, which is frame 127.
  for (std::uint64_t k = 0; k < 5; ++k) expected.push_back(link(2, 1000 + 100 * k, 5000 + 12300 + 100 * k));
  EXPECT_EQ(frames.entries, expected);
}

TEST_F(VideoFrames, ReadsPathsThatLookLikeOptionsOrProtocols) {
  for (const std::string name : {"-clip.mp4", "concat:clip.mp4", "clip name with spaces.mp4"}) {
    std::filesystem::copy_file(short_video(), folder_->path() / name);
    // The bare name only begins with "-" or "concat:" when it is relative, so the video is opened
    // from within its own folder.
    const testing::ScopedWorkingDir here(folder_->path());
    EXPECT_EQ(collect_frames(name).entries, std::vector<TimelineEntry>{link(2, 1000, 5000)}) << name;
  }
}

TEST_F(VideoFrames, ReadsOnlyTheFirst45Seconds) {
  TempDir dir;
  testing::run_tool("ffmpeg", {"-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
                               "color=c=white:s=32x18:r=10:d=46", "-c:v", "libx264", "-preset", "ultrafast",
                               (dir.path() / "long.mkv").string()});
  // The source has 46 s at 10 frames per second, thus 460 frames, of which 45 * 10 = 450 may
  // arrive. The picture is plain white, so decoding is switched off.
  EXPECT_EQ(collect_frames(dir.path() / "long.mkv", nullptr, false).count, 450u);
}

TEST_F(VideoFrames, BadVideosGiveFewerFramesAndLeaveNothingBehind) {
  TempDir dir;
  const auto whole = testing::read_file(short_video());
  write_file(dir.path() / "truncated.mp4", whole.substr(0, whole.size() / 2));
  write_file(dir.path() / "empty.mp4", "");
  write_file(dir.path() / "text.mp4", "not a video at all\n");
  testing::run_tool("ffmpeg", {"-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
                               "color=c=white:s=32x18:r=25:d=0.04", "-c:v", "libx264",
                               (dir.path() / "one-frame.mkv").string()});

  // Counted after the fixtures are written and before the first stream, so that a difference at
  // the end comes from the reading itself.
  const auto fds_before = testing::open_fd_count();
  for (const char* name : {"truncated.mp4", "empty.mp4", "text.mp4", "missing.mp4", "one-frame.mkv"}) {
    Status status;
    const Frames frames = collect_frames(dir.path() / name, &status);
    // An unreadable or missing video is not an error for the caller: the stream ends normally,
    // with one frame at most.
    EXPECT_TRUE(status.has_value()) << name;
    EXPECT_LE(frames.count, 1u) << name;
  }
  // Both files are copies of a good video, so only the name can be the reason for the refusal,
  // which must come before any frame is delivered.
  for (const std::string& name : {std::string("bad\xFF.mp4"), std::string("line\nbreak.mp4")}) {
    std::filesystem::copy_file(short_video(), dir.path() / name);
    Status status;
    EXPECT_EQ(collect_frames(dir.path() / name, &status).count, 0u);
    ASSERT_FALSE(status.has_value()) << name;
    EXPECT_THAT(status.error().message(), ::testing::AnyOf("path contained non utf8 chars", "path contains a line break"));
  }
  EXPECT_EQ(testing::open_fd_count(), fds_before);
  EXPECT_TRUE(testing::has_no_children());
}

TEST(ReadGreyStill, ShrinksLargeStillsAndKeepsSmallOnes) {
  TempDir dir;
  auto large = GreyPicture::blank(1600, 900);
  large.draw_qr("1000-2", 100, 100, 12);
  testing::write_grey_png(dir.path() / "large.png", large);
  auto small = GreyPicture::blank(400, 300);
  small.draw_qr("1000-2", 40, 40, 5);
  testing::write_grey_png(dir.path() / "small 1600x900.png", small);

  // The large still shrinks to 1024 by 900 * 1024 / 1600 = 576. The small one carries 1600x900 in
  // its name, which must not be taken for its size.
  for (const auto& [name, size] : {std::pair{"large.png", Size{1024, 576}}, {"small 1600x900.png", Size{400, 300}}}) {
    auto still = read_grey_still(get_magick_command(), dir.path() / name);
    ASSERT_TRUE(still.has_value()) << still.error().detailed_text();
    ASSERT_TRUE(still->has_value()) << name;
    EXPECT_EQ((Size{(*still)->width, (*still)->height}), size) << name;
    // One byte per pixel with no padding between rows; process_raw_data below is given the buffer
    // on that footing.
    EXPECT_EQ((*still)->pixels.size(), std::size_t{size.first} * size.second) << name;
    std::vector<TimelineEntry> entries;
    const auto* pixels = reinterpret_cast<const std::uint8_t*>((*still)->pixels.data());
    process_raw_data({pixels, (*still)->pixels.size()}, (*still)->width, (*still)->height, entries, CameraId{"cam"},
                     5000, 0.0f);
    EXPECT_EQ(entries, std::vector<TimelineEntry>{link(2, 1000, 5000)}) << name;
  }
}

// Two kinds of failure are kept apart: a file that is no image gives a successful result with
// nothing in it, while a refused name or a program that cannot be started gives an error.
TEST(ReadGreyStill, NonImagesGiveNothingAndOddNamesStayData) {
  TempDir dir;
  auto picture = GreyPicture::blank(64, 48);
  testing::write_grey_png(dir.path() / "source.png", picture);
  write_file(dir.path() / "text.png", "hello, not an image\n");
  write_file(dir.path() / "empty.jpg", "");
  const auto fds_before = testing::open_fd_count();
  for (const char* name : {"text.png", "empty.jpg", "missing.png"}) {
    auto still = read_grey_still(get_magick_command(), dir.path() / name);
    ASSERT_TRUE(still.has_value()) << name;
    EXPECT_FALSE(still->has_value()) << name;
  }
  // ImageMagick gives each of these a meaning of its own: an option, a format prefix, a selection
  // in brackets and a list of files. Getting the full 64x48 back shows that the name was taken
  // literally.
  for (const char* name : {"-x.png", "png:x.png", "x.png[1x1]", "@x.png"}) {
    std::filesystem::copy_file(dir.path() / "source.png", dir.path() / name);
    const testing::ScopedWorkingDir here(dir.path());
    auto still = read_grey_still(get_magick_command(), name);
    ASSERT_TRUE(still.has_value() && still->has_value()) << name;
    EXPECT_EQ((Size{(*still)->width, (*still)->height}), (Size{64, 48})) << name;
  }
  EXPECT_EQ(read_grey_still(get_magick_command(), dir.path() / "bad\xFF.png").error().message(),
            "path contained non utf8 chars");
  // The picture itself is good, so the error can only come from the program that does not exist.
  EXPECT_FALSE(read_grey_still(platform::Command{"no-such-magick-program", {}}, dir.path() / "source.png").has_value());
  EXPECT_EQ(testing::open_fd_count(), fds_before);
  EXPECT_TRUE(testing::has_no_children());
}

}  // namespace
}  // namespace orvane
