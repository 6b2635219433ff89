#pragma once
// Advisory locks on files that the kernel drops when the process holding them ends, however it
// ends: a lock found free means its holder is gone, which no record on disk can tell.

#include <expected>
#include <filesystem>

namespace orvane::platform {

class FileLock {
 public:
  // Creates `path` when missing and locks it for this object's lifetime. Fails with the error
  // number: EWOULDBLOCK while another holder (in this process or another) has it.
  static std::expected<FileLock, int> acquire(const std::filesystem::path& path);

  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&& other) = delete;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  // Removes the file while still holding it, then lets go: the next holder makes a new one. A
  // holder that dies leaves its file behind, free.
  ~FileLock();

 private:
  FileLock(std::filesystem::path path, int fd) : path_(std::move(path)), fd_(fd) {}
  std::filesystem::path path_;
  int fd_ = -1;
};

// A lock on a folder itself, waited for, that every placement of a name in that folder takes:
// where a file system can neither refuse to replace a name in one step nor link, the check that
// a name is free and the rename onto it must not interleave with another's.
class FolderLock {
 public:
  // Waits until this process holds `folder`'s lock. Fails with the error number.
  static std::expected<FolderLock, int> hold(const std::filesystem::path& folder);

  FolderLock(FolderLock&& other) noexcept;
  FolderLock& operator=(FolderLock&& other) = delete;
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  ~FolderLock();

 private:
  explicit FolderLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// Whether a holder has the lock of `path` now; false when there is no such file.
bool is_locked(const std::filesystem::path& path);

}  // namespace orvane::platform
