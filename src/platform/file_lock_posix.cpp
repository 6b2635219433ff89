#include "platform/file_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "base/interrupted.hpp"

namespace orvane::platform {
namespace {

// flock, unlike fcntl's record locks, belongs to the open file: a second open of the same file
// in the same process is refused too, so one process can tell its own holders apart.
int lock_without_waiting(int fd) {
  return retry_on_interrupt([&] { return ::flock(fd, LOCK_EX | LOCK_NB); }) == 0 ? 0 : errno;
}

// Whether `fd` is still the file `path` names: a holder that was letting go may have removed it
// between our open and our lock.
bool still_named(int fd, const std::filesystem::path& path) {
  struct stat opened {}, named {};
  return ::fstat(fd, &opened) == 0 && ::lstat(path.c_str(), &named) == 0 && opened.st_dev == named.st_dev &&
         opened.st_ino == named.st_ino;
}

}  // namespace

std::expected<FileLock, int> FileLock::acquire(const std::filesystem::path& path) {
  for (;;) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) return std::unexpected(errno);
    if (const int error = lock_without_waiting(fd); error != 0) {
      ::close(fd);
      return std::unexpected(error);
    }
    if (still_named(fd, path)) return FileLock(path, fd);
    ::close(fd);
  }
}

FileLock::FileLock(FileLock&& other) noexcept : path_(std::move(other.path_)), fd_(std::exchange(other.fd_, -1)) {}

FileLock::~FileLock() {
  if (fd_ < 0) return;
  ::unlink(path_.c_str());
  ::close(fd_);
}

std::expected<FolderLock, int> FolderLock::hold(const std::filesystem::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(errno);
  if (retry_on_interrupt([&] { return ::flock(fd, LOCK_EX); }) != 0) {
    const int error = errno;
    ::close(fd);
    return std::unexpected(error);
  }
  return FolderLock(fd);
}

FolderLock::FolderLock(FolderLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

FolderLock::~FolderLock() {
  if (fd_ >= 0) ::close(fd_);
}

bool is_locked(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  const bool held = lock_without_waiting(fd) == EWOULDBLOCK;
  ::close(fd);
  return held;
}

}  // namespace orvane::platform
