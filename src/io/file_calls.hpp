#pragma once
// The seam under file I/O: every system call the file-system module makes goes through one table of
// function pointers. Production code uses the operating system's own; a test installs a table of
// its own to make a chosen call fail (ENOSPC, EIO, EINTR, a short write), whatever user it runs as.

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>

namespace orvane::io {

// Each entry behaves as the system call of its name: -1 (or a short count) and errno on failure.
struct FileCalls {
  int (*open)(const char* path, int flags, mode_t mode);
  ssize_t (*read)(int fd, void* buffer, std::size_t size);
  ssize_t (*write)(int fd, const void* buffer, std::size_t size);
  int (*fsync)(int fd);
  int (*close)(int fd);
  int (*rename)(const char* from, const char* to);
  // Renames unless `to` exists (EEXIST), in one step where the file system can.
  int (*rename_no_replace)(const char* from, const char* to);
  int (*link)(const char* from, const char* to);
  int (*unlink)(const char* path);
  int (*mkdir)(const char* path, mode_t mode);
  int (*rmdir)(const char* path);
  int (*fchmod)(int fd, mode_t mode);
  int (*futimens)(int fd, const timespec times[2]);
  int (*stat)(const char* path, struct stat* info);
  int (*fstat)(int fd, struct stat* info);
};

// The operating system's calls.
const FileCalls& system_file_calls();

// The table in use now. One atomic load per call: nothing measurable beside a system call.
const FileCalls& file_calls();

// Installs `calls` for the lifetime of this object, then puts the previous table back. `calls`
// must outlive it. Meant for tests; any thread may make calls meanwhile.
class ScopedFileCalls {
 public:
  explicit ScopedFileCalls(const FileCalls& calls);
  ~ScopedFileCalls();
  ScopedFileCalls(const ScopedFileCalls&) = delete;
  ScopedFileCalls& operator=(const ScopedFileCalls&) = delete;

 private:
  const FileCalls* previous_;
};

}  // namespace orvane::io
