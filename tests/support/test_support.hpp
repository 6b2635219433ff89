#pragma once
// Shared test fixtures: temporary folders, an isolated per-user data directory, file reading.

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

namespace orvane::testing {

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Points HOME and the XDG data and cache folders at a temporary folder for one test.
// Construct it before starting any thread: it changes the environment.
class IsolatedHome {
 public:
  IsolatedHome();
  ~IsolatedHome();
  const std::filesystem::path& home() const { return dir_.path(); }
  std::filesystem::path data_dir() const;
  std::filesystem::path cache_dir() const;

 private:
  TempDir dir_;
  std::string old_home_, old_data_, old_cache_;
  bool had_home_, had_data_, had_cache_;
};

std::string read_file(const std::filesystem::path& file);
void write_file(const std::filesystem::path& file, const std::string& contents);

// Runs `body` in a child process as an ordinary user, to whom a folder's permission bits apply:
// the user "nobody" when the test runs as root (who may write anywhere), else the test's own. The
// child makes no thread and ends with `body`'s result, which this returns; -1 when it did not
// end normally.
int run_as_ordinary_user(const std::function<int()>& body);

// Polls `done` until it holds or `timeout` passes; returns whether it held.
bool wait_until(const std::function<bool()>& done,
                std::chrono::milliseconds timeout = std::chrono::milliseconds(10000));

}  // namespace orvane::testing
