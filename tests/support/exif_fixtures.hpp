#pragma once
// Small media files with real metadata for the ExifTool tests: pictures from ImageMagick, clips
// from FFmpeg, tags written by the exiftool command line.

#include <time.h>

#include <cstdint>
#include <ctime>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/subprocess.hpp"
#include "tools/command_pool.hpp"

namespace orvane::testing {

// Replaces PATH for one test; construct it before starting any thread.
class ScopedPath {
 public:
  explicit ScopedPath(const std::string& path) : old_(std::getenv("PATH")) { ::setenv("PATH", path.c_str(), 1); }
  ~ScopedPath() { ::setenv("PATH", old_.c_str(), 1); }
  ScopedPath(const ScopedPath&) = delete;
  ScopedPath& operator=(const ScopedPath&) = delete;

 private:
  std::string old_;
};

// Changes the working folder for one test. A process started meanwhile keeps it as its own.
class ScopedWorkingDir {
 public:
  explicit ScopedWorkingDir(const std::filesystem::path& dir) : old_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
  }
  ~ScopedWorkingDir() { std::filesystem::current_path(old_); }
  ScopedWorkingDir(const ScopedWorkingDir&) = delete;
  ScopedWorkingDir& operator=(const ScopedWorkingDir&) = delete;

 private:
  std::filesystem::path old_;
};

// Runs a tool that must succeed for the fixture to exist.
// An instant (milliseconds since 1970) as a camera set to UTC writes its date: "YYYY:MM:DD HH:MM:SS".
inline std::string exif_date_time(std::uint64_t ms) {
  const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
  std::tm utc{};
  ::gmtime_r(&seconds, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y:%m:%d %H:%M:%S", &utc);
  return text;
}

inline void run_fixture_tool(const std::string& program, const std::vector<std::string>& args) {
  auto result = platform::run_capture(program, args);
  if (!result) throw std::runtime_error(program + ": " + result.error().detailed_text());
  if (!result->status.success())
    throw std::runtime_error(program + " failed (" + result->status.describe() + "): " + result->err);
}

// A 16 x 16 JPEG without metadata. `file` must be absolute.
inline void make_jpeg(const std::filesystem::path& file) {
  run_fixture_tool(magick_program(), {"-size", "16x16", "xc:red", file.string()});
}

// A 0.2 s MP4 of 64 x 36 pixels, as FFmpeg writes it (zero QuickTime dates).
inline void make_mp4(const std::filesystem::path& file) {
  run_fixture_tool("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "color=c=blue:s=64x36:d=0.2", "-c:v",
                              "libx264", "-pix_fmt", "yuv420p", file.string()});
}

// A 0.2 s broadcast WAV at 48 kHz as a sound recorder writes it: a bext chunk with originator,
// originator reference, origination date and time and the first sample's time reference, and no
// other tag that names a device.
inline void make_broadcast_wav(const std::filesystem::path& file, const std::string& originator,
                               const std::string& reference, const std::string& date, const std::string& time,
                               std::uint64_t time_reference) {
  run_fixture_tool("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=0.2",
                              "-fflags", "+bitexact", "-write_bext", "1", "-metadata", "originator=" + originator,
                              "-metadata", "originator_reference=" + reference, "-metadata", "origination_date=" + date,
                              "-metadata", "origination_time=" + time, "-metadata",
                              "time_reference=" + std::to_string(time_reference), file.string()});
}

struct TagWrite {
  std::filesystem::path file;
  std::vector<std::string> assignments;  // as the exiftool command line takes them: "-Make=Alpha"
};

// Writes tags in place, all files with one exiftool run (each run costs a Perl start-up).
inline void write_tags(const std::vector<TagWrite>& writes) {
  std::vector<std::string> args;
  for (const auto& write : writes) {
    args.insert(args.end(), write.assignments.begin(), write.assignments.end());
    args.push_back(write.file.string());
    args.push_back("-execute");
  }
  args.insert(args.end(), {"-common_args", "-q", "-overwrite_original"});
  run_fixture_tool("exiftool", args);
}

inline void write_tags(const std::filesystem::path& file, std::vector<std::string> assignments) {
  write_tags({TagWrite{file, std::move(assignments)}});
}

}  // namespace orvane::testing
