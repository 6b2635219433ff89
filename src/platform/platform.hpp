#pragma once
// Everything the operating system provides differently lives behind this header,
// with one implementation file per platform.

#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/subprocess.hpp"

namespace orvane::platform {

// The per-user folders the application keeps its files in, for one application identifier.
struct UserDirs {
  std::filesystem::path data_dir;
  std::filesystem::path cache_dir;
};

// The user's home directory: $HOME, else the password database; nothing when neither has one.
std::optional<std::filesystem::path> home_dir();

// Looks up (never creates) the per-user data and cache folders of `app_id`;
// nothing when the user's home directory cannot be determined.
std::optional<UserDirs> user_dirs(std::string_view app_id);

// The running program's executable file; nothing when it cannot be determined.
std::optional<std::filesystem::path> current_executable();

// The running program's command-line arguments, without the program name.
std::vector<std::string> current_arguments();

// Starts `program` with `args` as an independent process that outlives this one; false when it
// cannot be started. Standard streams are inherited.
bool spawn_detached(const std::filesystem::path& program, const std::vector<std::string>& args);

// Starts `program` with `args` and without standard streams, and collects its exit on a thread of
// its own, so the caller never waits for it; false when it cannot be started. It may outlive this
// process, like the application it opens.
bool start_unattended(const std::string& program, const std::vector<std::string>& args);

// Opens `target` (a folder, a file or a web address) with the user's default application
// (xdg-open on Linux, open on macOS); false when the opener cannot be started.
bool open_with_default_handler(const std::string& target);

// Shows a desktop notification (notify-send on Linux, osascript's display notification on macOS)
// without waiting for it; false when the notifier cannot be started.
bool show_notification(const std::string& title, const std::string& message);

// Renames `from` to `to` unless `to` exists, in one step. Returns 0, or the error number (EEXIST
// when `to` exists, EXDEV across file systems, ENOTSUP where the file system cannot do it).
int rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);

// What tells one version of a file from another: where it lives, its size and its times.
struct FileIdentity {
  dev_t device;
  ino_t inode;
  off_t size;
  timespec modified;
  timespec changed;
  bool operator==(const FileIdentity& other) const;
};

// The identity of the file `path` names (following symbolic links); nothing when it cannot be found.
std::optional<FileIdentity> identify_file(const std::filesystem::path& path);

// The size and modification time of a regular file, in one look.
struct RegularFileStat {
  std::int64_t size;
  std::int64_t modified_ns;  // counted as std::filesystem::last_write_time counts it
  bool operator==(const RegularFileStat&) const = default;
};

// One look at the regular file `path` names itself (a symbolic link is not followed); nothing when
// it is anything else or cannot be looked at.
std::optional<RegularFileStat> stat_regular_file(const std::filesystem::path& path);

// The access and modification times of `info`, in the order futimens and utimensat take them.
std::array<timespec, 2> access_and_modification_times(const struct stat& info);
// The time of `info`'s last status change.
timespec status_change_time(const struct stat& info);

// Makes the next reads of `fd` come from the disk rather than from the page cache, so that a copy
// read back shows what the disk holds: the cached pages are dropped (Linux; they must be clean,
// flushed first) or the file is no longer cached (macOS).
void drop_cached_pages(int fd);

// What identifies the file system `path` lies on, as far as the system tells: its UUID and
// volume label, and the serial of the device that holds it (udev or the kernel on Linux; Disk
// Arbitration on macOS, which gives no serial). Each is empty where it is not known.
struct VolumeIdentity {
  std::string uuid;
  std::string label;
  std::string serial;
};
VolumeIdentity volume_identity(const std::filesystem::path& path);

// This machine's network name; "localhost" when it has none.
std::string host_name();

// This build's platform as the update manifest names it: "darwin-x86_64" or "linux-x86_64".
std::string_view platform_key();

// Whether Homebrew is the way tools get installed on this system (macOS), so that its absence
// is worth a question at every start; elsewhere it is asked for only when a tool it would
// install is missing.
bool homebrew_is_system_package_manager();

// Runs Homebrew's installer, fetched from `script_address`, in a terminal window the user can
// follow: osascript telling Terminal on macOS, x-terminal-emulator on Linux (a start error when
// there is none).
Command homebrew_installer_command(std::string_view script_address);

}  // namespace orvane::platform
