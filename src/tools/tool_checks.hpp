#pragma once
// Whether the external programs can be run.

namespace orvane {

// `brew --version` starts; its exit status does not matter.
bool is_brew_installed();
// The FFmpeg program the analysis would run (beside the executable, in the cache folder or on
// PATH) exits with status 0 from `-version`.
bool is_ffmpeg_installed();
// ExifTool starts as the command pool starts it; it is stopped again at once.
bool is_exiftool_installed();
// The ImageMagick command the analysis would run exits with status 0 from `--version`.
bool is_magick_installed();

}  // namespace orvane
