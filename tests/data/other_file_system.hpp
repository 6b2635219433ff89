#pragma once
// A temporary folder on a file system other than the one TempDir uses, so that moves between the
// two must copy: /dev/shm (tmpfs) against the disk, where the machine has both.

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace orvane::testing {

class OtherFileSystemDir {
 public:
  // `near` is a folder on the file system to differ from.
  explicit OtherFileSystemDir(const std::filesystem::path& near) {
    std::string pattern = "/dev/shm/orvane-test-XXXXXX";
    if (!::mkdtemp(pattern.data())) return;
    path_ = pattern;
    struct stat here {}, there {};
    if (::stat(near.c_str(), &here) != 0 || ::stat(path_.c_str(), &there) != 0 || here.st_dev == there.st_dev) {
      std::filesystem::remove_all(path_);
      path_.clear();
    }
  }
  ~OtherFileSystemDir() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  OtherFileSystemDir(const OtherFileSystemDir&) = delete;
  OtherFileSystemDir& operator=(const OtherFileSystemDir&) = delete;

  bool available() const { return !path_.empty(); }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace orvane::testing
