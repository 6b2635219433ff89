/*
 * Answers the platform questions with macOS system calls and fixed values. Work that needs
 * AppleScript is handed to the script builders: the notification command is started here without
 * waiting for it, while the installer command is only returned for the caller to run. Failures
 * come back as an empty optional, false or an error number, not as exceptions of this code's own.
 */
#include <crt_externs.h>
#include <mach-o/dyld.h>

#include <fcntl.h>
#include <stdio.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>

#include "platform/macos_scripts.hpp"
#include "platform/platform.hpp"

namespace orvane::platform {

std::optional<UserDirs> user_dirs(std::string_view app_id) {
  auto home = home_dir();
  if (!home) return std::nullopt;
  return UserDirs{*home / "Library/Application Support" / app_id, *home / "Library/Caches" / app_id};
}

// RENAME_EXCL makes the existence check part of the rename, so no other process can create `to` in
// between.
int rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::renamex_np(from.c_str(), to.c_str(), RENAME_EXCL) == 0) return 0;
  return errno;
}

// identify_file and stat_regular_file take element 1 as the modification time, so the order
// matters.
std::array<timespec, 2> access_and_modification_times(const struct stat& info) {
  return {info.st_atimespec, info.st_mtimespec};
}

timespec status_change_time(const struct stat& info) { return info.st_ctimespec; }

// macOS has no call that drops a file's cached pages; uncached reads reach the disk instead.
void drop_cached_pages(int fd) { (void)::fcntl(fd, F_NOCACHE, 1); }

std::optional<std::filesystem::path> current_executable() {
  std::uint32_t size = 0;
  // With a size of 0 the call only stores the needed length, terminating NUL included, in `size`.
  _NSGetExecutablePath(nullptr, &size);
  std::string buffer(size, '\0');
  if (_NSGetExecutablePath(buffer.data(), &size) != 0) return std::nullopt;
  // Cuts the buffer at the first NUL; otherwise the path would carry the terminator as part of its
  // text.
  buffer.resize(std::char_traits<char>::length(buffer.c_str()));
  return std::filesystem::path(buffer);
}

std::vector<std::string> current_arguments() {
  const int count = *_NSGetArgc();
  char** values = *_NSGetArgv();
  // Skips the program name, but only when there is one: with a count of 0, starting at 1 would put
  // the start past the end.
  return std::vector<std::string>(values + (count > 0 ? 1 : 0), values + count);
}

bool open_with_default_handler(const std::string& target) { return start_unattended("open", {target}); }

bool show_notification(const std::string& title, const std::string& message) {
  const Command command = notification_command(title, message);
  return start_unattended(command.program, command.args);
}

std::string_view platform_key() { return "darwin-x86_64"; }

bool homebrew_is_system_package_manager() { return true; }

Command homebrew_installer_command(std::string_view script_address) {
  return terminal_homebrew_installer(script_address);
}

}  // namespace orvane::platform
