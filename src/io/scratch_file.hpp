#pragma once
// An unnamed file in the system's temporary folder, for data too large to hold in memory that is
// cheaper to read back than to make again: nothing is left behind, however the process ends.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <utility>

#include "base/error.hpp"

namespace orvane::io {

class ScratchFile {
 public:
  // Opens one with no name, or one whose name is removed at once where the system cannot do that.
  // Fails with the system's reason.
  static Result<ScratchFile> create();

  ScratchFile(ScratchFile&& other) noexcept;
  ScratchFile& operator=(ScratchFile&& other) noexcept;
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;
  ~ScratchFile();

  // Writes `bytes` after the last; fails with the system's reason (a full disk).
  Status append(std::span<const std::byte> bytes);
  // Fills `into` from `offset` on; fails where the file holds less.
  Status read_at(std::uint64_t offset, std::span<std::byte> into) const;
  std::uint64_t size() const { return size_; }

 private:
  ScratchFile(int fd, std::filesystem::path folder) : fd_(fd), folder_(std::move(folder)) {}
  int fd_;
  std::filesystem::path folder_;  // named in its errors
  std::uint64_t size_ = 0;
};

}  // namespace orvane::io
