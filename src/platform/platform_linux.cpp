#include <fcntl.h>
#include <stdio.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "platform/platform.hpp"

namespace orvane::platform {
namespace {

// An XDG base directory from the environment, or the default below home when unset or
// not absolute (relative values are invalid by the XDG rules and are ignored).
std::filesystem::path xdg_dir(const char* variable, const std::filesystem::path& home,
                              const char* default_below_home) {
  if (const char* value = std::getenv(variable); value && *value) {
    std::filesystem::path path(value);
    if (path.is_absolute()) return path;
  }
  return home / default_below_home;
}

}  // namespace

std::optional<UserDirs> user_dirs(std::string_view app_id) {
  auto home = home_dir();
  if (!home) return std::nullopt;
  return UserDirs{xdg_dir("XDG_DATA_HOME", *home, ".local/share") / app_id,
                  xdg_dir("XDG_CACHE_HOME", *home, ".cache") / app_id};
}

int rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  // EINVAL: a file system without the flag.
  return errno == EINVAL || errno == ENOSYS ? ENOTSUP : errno;
}

std::array<timespec, 2> access_and_modification_times(const struct stat& info) {
  return {info.st_atim, info.st_mtim};
}

timespec status_change_time(const struct stat& info) { return info.st_ctim; }

void drop_cached_pages(int fd) { (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED); }

std::optional<std::filesystem::path> current_executable() {
  std::error_code error;
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return std::nullopt;
  return path;
}

std::vector<std::string> current_arguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  const std::string cmdline((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  for (std::size_t start = 0, end; (end = cmdline.find('\0', start)) != std::string::npos; start = end + 1)
    args.push_back(cmdline.substr(start, end - start));
  if (!args.empty()) args.erase(args.begin());
  return args;
}

bool open_with_default_handler(const std::string& target) { return start_unattended("xdg-open", {target}); }

// "--" ends the options: a title or message starting with "-" is text.
bool show_notification(const std::string& title, const std::string& message) {
  return start_unattended("notify-send", {"--app-name=Orvane File Sorter", "--", title, message});
}

std::string_view platform_key() { return "linux-x86_64"; }

// Linux has a package manager of its own; Homebrew is only a way to ExifTool and ImageMagick.
bool homebrew_is_system_package_manager() { return false; }

Command homebrew_installer_command(std::string_view script_address) {
  std::string installer = "NONINTERACTIVE=1 /bin/bash -c \"$(curl -fsSL ";
  installer += script_address;
  installer += ")\"";
  return Command{"x-terminal-emulator", {"-e", "sh", "-c", std::move(installer)}};
}

}  // namespace orvane::platform
