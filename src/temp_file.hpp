#pragma once
// A file written under a temporary name and moved into place only once it is complete; until
// then, and whenever it is not moved, it is removed again.

#include <sys/types.h>

#include <filesystem>
#include <string_view>

#include "error.hpp"

namespace orvane {

class TempFile {
 public:
  // Creates "<folder>/<prefix><six random letters or digits><suffix>" that did not exist before,
  // with permissions `mode` (before the umask). Fails with the system's reason.
  static Result<TempFile> create(const std::filesystem::path& folder, std::string_view prefix,
                                 std::string_view suffix, mode_t mode = 0600);

  TempFile(TempFile&& other) noexcept;
  TempFile& operator=(TempFile&&) = delete;
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  // Removes the file unless it was moved into place.
  ~TempFile();

  const std::filesystem::path& path() const { return path_; }

  Status write(std::string_view bytes);
  // Gives the file exactly `mode`, whatever the umask took away.
  Status set_mode(mode_t mode);
  // Flushes the contents to disk and closes the file.
  Status finish();
  // Moves the finished file to `destination`, replacing what is there: a rename within one file
  // system, across two a copy beside the destination that is then renamed over it. Fails with
  // the system's reason, for instance when the destination's folder does not exist.
  Status persist(const std::filesystem::path& destination);

 private:
  TempFile(std::filesystem::path path, int fd) : path_(std::move(path)), fd_(fd) {}

  std::filesystem::path path_;
  int fd_ = -1;
  bool persisted_ = false;
};

}  // namespace orvane
