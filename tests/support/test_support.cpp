/*
 * Gives tests temporary directories, a home directory of their own, whole-file reading and
 * writing, a forked run without root rights and a polling wait. IsolatedHome builds on TempDir: it
 * points the process environment at the directory and puts the old values back when it ends.
 */
#include "support/test_support.hpp"

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace orvane::testing {
namespace {

// The result tells an unset variable from one set to an empty string, so that restore_env() can
// unset it again.
bool save_env(const char* name, std::string& saved) {
  const char* value = std::getenv(name);
  if (value) saved = value;
  return value != nullptr;
}

void restore_env(const char* name, bool had, const std::string& saved) {
  if (had)
    setenv(name, saved.c_str(), 1);
  else
    unsetenv(name);
}

}  // namespace

TempDir::TempDir() {
  // mkdtemp replaces the X characters in place, so the string must be writable and holds the real
  // path afterwards.
  std::string pattern = (std::filesystem::temp_directory_path() / "orvane-test-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // A test may have taken rights away from the directory itself, which would block its removal.
  // Errors are ignored because a destructor must not throw.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                               ignored);
  std::filesystem::remove_all(path_, ignored);
}

IsolatedHome::IsolatedHome() {
  had_home_ = save_env("HOME", old_home_);
  had_data_ = save_env("XDG_DATA_HOME", old_data_);
  had_cache_ = save_env("XDG_CACHE_HOME", old_cache_);
  setenv("HOME", dir_.path().c_str(), 1);
  // With these unset, the XDG defaults below HOME apply, which data_dir() and cache_dir() spell
  // out.
  unsetenv("XDG_DATA_HOME");
  unsetenv("XDG_CACHE_HOME");
}

IsolatedHome::~IsolatedHome() {
  restore_env("HOME", had_home_, old_home_);
  restore_env("XDG_DATA_HOME", had_data_, old_data_);
  restore_env("XDG_CACHE_HOME", had_cache_, old_cache_);
}

std::filesystem::path IsolatedHome::data_dir() const {
  return dir_.path() / ".local/share/com.Tarnwick.Orvane";
}

std::filesystem::path IsolatedHome::cache_dir() const { return dir_.path() / ".cache/com.Tarnwick.Orvane"; }

std::string read_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + file.string());
  std::ostringstream contents;
  contents << in.rdbuf();
  return contents.str();
}

void write_file(const std::filesystem::path& file, const std::string& contents) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary);
  out << contents;
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

int run_as_ordinary_user(const std::function<int()>& body) {
  constexpr uid_t kNobody = 65534;
  const pid_t child = ::fork();
  if (child < 0) return -1;
  if (child == 0) {
    // Groups go first and the user last, since after setuid the process could no longer change its
    // groups. A caller that is not root runs the body as it is.
    const bool dropped =
        ::geteuid() != 0 || (::setgroups(0, nullptr) == 0 && ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0);
    // _exit keeps the child from running the exit handlers and flushing the stdio buffers it
    // inherited from the parent.
    if (!dropped) ::_exit(125);
    ::_exit(body());
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0)
    if (errno != EINTR) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // The condition is tested before the clock, so it runs at least once even with a zero timeout.
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace orvane::testing
