#pragma once
// The addresses this build talks to or shows. Orvane has no servers of its own yet: both servers
// lie under the reserved ".invalid" domain, so no build ever sends traffic off the machine until a
// release sets real ones here. Tests hand the same functions the address of a server they start.

namespace orvane {

// Serves the update manifest at "/latest.json".
inline constexpr const char* kUpdateServer = "https://updates.orvane.invalid";

// Serves the FFmpeg release archive at "/ffmpeg/getrelease/zip".
inline constexpr const char* kFfmpegReleaseHost = "https://ffmpeg.orvane.invalid";

// Homebrew's installation script: only text handed to a terminal after the user agreed.
inline constexpr const char* kHomebrewInstallScript =
    "https://raw.githubusercontent.com/Homebrew/install/HEAD/install.sh";

// The product's own web site, linked from the window; none yet, so under ".invalid" too.
inline constexpr const char* kProductSite = "https://orvane.invalid";

// Web sites named in the dialogs.
inline constexpr const char* kExifToolSite = "https://exiftool.org";
inline constexpr const char* kMagickSite = "https://imagemagick.org/script/download.php";
inline constexpr const char* kHomebrewSite = "https://brew.sh";

}  // namespace orvane
