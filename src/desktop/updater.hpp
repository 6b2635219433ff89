#pragma once
// The update check: at every start a detached thread asks the update server for its latest
// release, offers a newer one for this platform, and on the user's consent downloads the disk
// image, verifies its SHA-256 digest before anything opens it, and opens it.

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/build_settings.hpp"
#include "base/error.hpp"

namespace orvane {

// One platform's release file.
struct PlatformAsset {
  std::string url;
  std::string signature;  // "sha256:" and 64 lower-case hexadecimal digits
};

// The update server's "/latest.json".
struct Manifest {
  std::string version;
  std::string notes;
  std::map<std::string, PlatformAsset, std::less<>> platforms;  // by platform key
};

// Every field is required and typed; other members are ignored; a member given twice in any
// object is an error, so no two readers can take different values from one manifest.
Result<Manifest> parse_manifest(std::string_view body);

struct AvailableUpdate {
  std::string version;
  std::string notes;
};

// The server's latest release when it is newer than this build and has a file for this
// platform; nothing otherwise.
Result<std::optional<AvailableUpdate>> check_for_update(std::string_view server = kUpdateServer);

// Opens a verified disk image; returns only when that fails.
using UpdateInstaller = std::function<Error(const std::filesystem::path& image)>;

// Opens `image` with the system's opener and ends the process with status 0; returns only the
// error "Failed to open DMG".
Error install_update(const std::filesystem::path& image);

// Fetches the manifest again, downloads this platform's file to a temporary file while
// computing its digest, and only when the digest matches moves it to "update.dmg" in the cache
// folder and hands it to `install`. Success means the manifest has no file for this platform.
Status download_and_install(std::string_view server = kUpdateServer, const UpdateInstaller& install = install_update);

// The update thread's work: the check, its console lines and the dialogs.
void run_update_check(std::string_view server = kUpdateServer);

// Starts run_update_check on a detached thread; failing to start it is fatal.
void spawn_update_thread();

}  // namespace orvane
