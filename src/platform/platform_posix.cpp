#include <pwd.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/platform.hpp"
#include "platform/subprocess.hpp"

namespace orvane::platform {

std::optional<std::filesystem::path> home_dir() {
  if (const char* home = std::getenv("HOME"); home && *home) return std::filesystem::path(home);
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
      *found->pw_dir)
    return std::filesystem::path(found->pw_dir);
  return std::nullopt;
}

bool FileIdentity::operator==(const FileIdentity& other) const {
  const auto same = [](const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; };
  return device == other.device && inode == other.inode && size == other.size && same(modified, other.modified) &&
         same(changed, other.changed);
}

std::string host_name() {
  std::array<char, 256> name{};
  if (::gethostname(name.data(), name.size() - 1) != 0 || name[0] == '\0') return "localhost";
  return name.data();
}

std::optional<FileIdentity> identify_file(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  const auto times = access_and_modification_times(info);
  return FileIdentity{info.st_dev, info.st_ino, info.st_size, times[1], status_change_time(info)};
}

namespace {

// The time `at` as std::filesystem's file clock counts it: libstdc++'s clock starts in 2174 and
// converts, libc++'s starts at the Unix epoch.
std::int64_t file_clock_ns(const timespec& at) {
  using namespace std::chrono;
  using FileClock = std::filesystem::file_time_type::clock;
  const sys_time<nanoseconds> sys{seconds(at.tv_sec) + nanoseconds(at.tv_nsec)};
  if constexpr (requires { FileClock::from_sys(sys); })
    return duration_cast<nanoseconds>(FileClock::from_sys(sys).time_since_epoch()).count();
  else
    return sys.time_since_epoch().count();
}

}  // namespace

std::optional<RegularFileStat> stat_regular_file(const std::filesystem::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return RegularFileStat{static_cast<std::int64_t>(info.st_size), file_clock_ns(access_and_modification_times(info)[1])};
}

bool spawn_detached(const std::filesystem::path& program, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  std::string program_text = program.native();
  argv.push_back(program_text.data());
  std::vector<std::string> owned(args);
  for (auto& arg : owned) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  return posix_spawn(&pid, program_text.c_str(), nullptr, nullptr, argv.data(), environ) == 0;
}

bool start_unattended(const std::string& program, const std::vector<std::string>& args) {
  // The opener hands over to the user's own application, which is theirs to close, not ours.
  auto child = Subprocess::spawn(program, args,
                                 {StreamMode::Null, StreamMode::Null, StreamMode::Null, Lifetime::Independent});
  if (!child) return false;
  try {
    // The opener may run as long as the application it opens (a browser in some desktops).
    std::thread([child = std::move(*child)]() mutable { static_cast<void>(child.wait()); }).detach();
  } catch (const std::system_error&) {
    return false;  // dropping the unstarted thread's copy of the child stops and reaps it
  }
  return true;
}

}  // namespace orvane::platform
