/*
 * Keeps a nameless temporary file reachable only through its descriptor, so the system frees its
 * space once that is closed. Data is appended at `size_` and read back from any offset below it.
 * Both use positioned calls, so reading never disturbs where the next append goes.
 */
#include "io/scratch_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "base/interrupted.hpp"
#include "io/file_system.hpp"

namespace orvane::io {

Result<ScratchFile> ScratchFile::create() {
  std::error_code error;
  const std::filesystem::path folder = std::filesystem::temp_directory_path(error);
  if (error) return fail(fmt::format("no temporary folder: {}", error.message()));
#ifdef O_TMPFILE
  // Any failure here, not just a missing feature, falls through to the named file below.
  if (const int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600); fd >= 0) return ScratchFile(fd, folder);
#endif
  // Where the file system cannot make a file without a name, its name goes as soon as it is made.
  std::string name = (folder / "orvane-scratch-XXXXXX").native();
  // Replaces the X's in `name` itself, so the unlink below gets the real name.
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return fail(file_error(errno, folder).context("no scratch file"));
  ::unlink(name.c_str());
  return ScratchFile(fd, folder);
}

// The source is left with descriptor -1, so that only one object closes the file.
ScratchFile::ScratchFile(ScratchFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), folder_(std::move(other.folder_)), size_(std::exchange(other.size_, 0)) {}

ScratchFile& ScratchFile::operator=(ScratchFile&& other) noexcept {
  // Without this check, a self-move would close the file and keep its dead descriptor number.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    folder_ = std::move(other.folder_);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

ScratchFile::~ScratchFile() {
  if (fd_ >= 0) ::close(fd_);
}

// One write may take only part of the bytes, so the loop goes on with the rest. `size_` grows with
// each part: after a failure, the parts already written stay in the file and count.
Status ScratchFile::append(std::span<const std::byte> bytes) {
  while (!bytes.empty()) {
    const ssize_t written = retry_on_interrupt([&] { return ::pwrite(fd_, bytes.data(), bytes.size(), static_cast<off_t>(size_)); });
    if (written < 0) return fail(file_error(errno, folder_).context("the scratch file cannot grow"));
    size_ += static_cast<std::uint64_t>(written);
    bytes = bytes.subspan(static_cast<std::size_t>(written));
  }
  return {};
}

Status ScratchFile::read_at(std::uint64_t offset, std::span<std::byte> into) const {
  // Subtracting after the first test avoids the overflow that `offset + into.size()` could have.
  // With 10 bytes held, 4 bytes from offset 8 fail, as 4 > 2.
  if (offset > size_ || into.size() > size_ - offset) return fail("the scratch file holds less than was asked for");
  while (!into.empty()) {
    const ssize_t got = retry_on_interrupt([&] { return ::pread(fd_, into.data(), into.size(), static_cast<off_t>(offset)); });
    if (got < 0) return fail(file_error(errno, folder_).context("the scratch file cannot be read"));
    // A read of zero bytes makes no progress, so without this the loop would never end.
    if (got == 0) return fail("the scratch file ended early");
    offset += static_cast<std::uint64_t>(got);
    into = into.subspan(static_cast<std::size_t>(got));
  }
  return {};
}

}  // namespace orvane::io
