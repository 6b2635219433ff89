/*
 * Answers whether brew, FFmpeg, ExifTool and ImageMagick can be run; a program that cannot be
 * started counts as not installed, not as an error.
 */
#include "tools/tool_checks.hpp"

#include "platform/subprocess.hpp"
#include "tools/command_pool.hpp"
#include "tools/exiftool.hpp"
#include "tools/media_tools.hpp"

namespace orvane {

bool is_brew_installed() { return platform::run_capture("brew", {"--version"}).has_value(); }

bool is_ffmpeg_installed() {
  // The version text is long and of no interest.
  const platform::SpawnOptions silent{platform::StreamMode::Null, platform::StreamMode::Null,
                                      platform::StreamMode::Null};
  auto ffmpeg = platform::Subprocess::spawn(ffmpeg_program(), {"-version"}, silent);
  // Without a started process there is nothing to wait for.
  if (!ffmpeg) return false;
  auto status = ffmpeg->wait();
  // A wait that fails counts as not installed, like a non-zero exit.
  return status && status->success();
}

bool is_exiftool_installed() { return ExifTool::can_start(); }

bool is_magick_installed() {
  auto ran = platform::run_capture(magick_program(), {"--version"});
  return ran && ran->status.success();
}

}  // namespace orvane
