#pragma once
// The one place files are written: whole under a temporary name first and moved into place only
// once complete, copied with their times and permission bits, moved without ever losing one. A
// destination name that is taken is never replaced by a copy or move: the file gets the first
// free name "stem (1).ext", "stem (2).ext", ... instead. Every call goes through the file-call
// seam, and every failure comes back as an `Error` with the system's reason and the path.

#include <sys/stat.h>
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace orvane {

// Whether `file_name` is one of this program's temporary names (".<name>.part-<16 hex digits>"):
// a file being written that is nobody's media and that a scan must skip.
bool is_temporary_name(std::string_view file_name);

// The name a file of a temporary name was being written for: "clip.mov" of
// ".clip.mov.part-0123456789abcdef".
std::string_view intended_name(std::string_view temporary_name);

// Whether anything (a file, a folder, a link, even a dangling one) has the name `path`; a link
// is not followed.
bool name_taken(const std::filesystem::path& path);

// The system's reason for `error_number`, with the path it happened at as its cause.
Error file_error(int error_number, const std::filesystem::path& path);

// Flushes `folder`'s own entries (names created, renamed or removed in it) to disk.
Status sync_folder(const std::filesystem::path& folder);

// Whether the two files hold the same bytes (their sizes first, then their contents).
Result<bool> same_contents(const std::filesystem::path& first, const std::filesystem::path& second);

// The first of `wanted` and its numbered alternatives (numbered_name) that `is_it`; the search ends
// at the first free name.
std::optional<std::filesystem::path> first_among_numbered(const std::filesystem::path& wanted,
                                                          const std::function<bool(const std::filesystem::path&)>& is_it);

// The file at `wanted` or one of its numbered alternatives (numbered_name) that holds the same
// bytes as `file`: a copy made of it earlier. The search ends at the first free name.
std::optional<std::filesystem::path> same_file_among_numbered(const std::filesystem::path& file,
                                                              const std::filesystem::path& wanted);

// Creates `folder` and every missing folder above it, each one's name flushed to disk.
Status create_folders(const std::filesystem::path& folder);

// Whether `path` lies below `folder`, by their names alone: "/a/b/c" lies below "/a/b", and
// neither "/a/b" itself nor "/a/bc" does.
bool lies_below(const std::filesystem::path& path, const std::filesystem::path& folder);

// The folders of `folder` and above, up to and including `top`, that do not exist yet, deepest
// last: what creating `folder` will add, for a record that removes them again.
std::vector<std::filesystem::path> missing_folders(const std::filesystem::path& folder, const std::filesystem::path& top);

// Removes those of `folders` (outermost first, as missing_folders lists them) that are empty
// now, deepest first; how many. A folder that holds anything stays.
std::size_t remove_empty_folders(const std::vector<std::filesystem::path>& folders);

class TempFile {
 public:
  // Creates "<folder>/.<name>.part-<16 hex digits>", which did not exist before, with permissions
  // `mode` (before the umask). Fails with the system's reason.
  static Result<TempFile> create(const std::filesystem::path& folder, std::string_view name, mode_t mode = 0600);
  // The file that `make` writes to the path it is given: "<folder>/.<name>.part-<16 hex digits>",
  // which does not exist yet and which `make` must create (another program writing it, say).
  // Where `make` fails or makes nothing, nothing is left under that name.
  static Result<TempFile> made_by(const std::filesystem::path& folder, std::string_view name,
                                  const std::function<Status(const std::filesystem::path&)>& make);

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
  // Gives the file the access and modification times of `source`.
  Status copy_times(const struct stat& source);
  // Flushes the contents to disk and closes the file.
  Status finish();
  // Moves the finished file to `destination`, replacing what is there: a rename within one file
  // system, across two a copy beside the destination that is then renamed over it. Fails with
  // the system's reason, for instance when the destination's folder does not exist.
  Status persist(const std::filesystem::path& destination);
  // Moves the finished file to `wanted` or its first free alternative, never replacing anything;
  // returns where it is now. Within the temporary file's own file system.
  Result<std::filesystem::path> persist_no_replace(const std::filesystem::path& wanted);

 private:
  TempFile(std::filesystem::path path, int fd) : path_(std::move(path)), fd_(fd) {}

  std::filesystem::path path_;
  int fd_ = -1;
  bool persisted_ = false;
};

// A path to `file` that every tool's argument list carries: the file itself, or, when its name
// holds a line break, a hard link to it under a plain temporary name in the same folder, removed
// again when this goes. Where no link can be made, the file itself (the tool then says why).
class PlainPath {
 public:
  explicit PlainPath(const std::filesystem::path& file);
  ~PlainPath();
  PlainPath(const PlainPath&) = delete;
  PlainPath& operator=(const PlainPath&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  bool linked_ = false;
};

// Replaces `file` whole with what `make` writes to the path it is given (TempFile::made_by beside
// `file`): with `file`'s permission bits and times, flushed and read back from the disk before it
// takes the name, so `file` is never seen half rewritten nor replaced by bytes the disk did not
// keep. Where `make` fails or the read-back differs, `file` stays as it was. `will_hold` hears the
// xxh64 digest of the new bytes before they take the name, so that whoever must know the file by
// them can write it down first; where it fails, `file` stays as it was too.
Status rewrite_whole(const std::filesystem::path& file, const std::function<Status(const std::filesystem::path&)>& make,
                     const std::function<Status(const std::string&)>& will_hold);

// Replaces `file` whole with `contents`: written to a temporary file beside it, flushed to
// disk and renamed over it, so a crash never leaves a truncated file.
Status write_file_atomically(const std::filesystem::path& file, std::string_view contents);

// The n-th alternative of `wanted`: n = 0 is `wanted` itself, then "stem (n).ext" beside it.
std::filesystem::path numbered_name(const std::filesystem::path& wanted, unsigned n);

// The name of `file`, without its folder, as text for a message.
std::string file_name_text(const std::filesystem::path& file);

// Moves a damaged `file` aside, with each of the files named like it plus one of `suffixes` (a
// database's "-wal"), as "<name>.damaged-<UTC date and time><suffix>": kept for whoever wants to
// look into it, out of the way of a new one. Where `file` is now.
Result<std::filesystem::path> move_damaged_aside(const std::filesystem::path& file,
                                                 std::initializer_list<std::string_view> suffixes = {});

// Reads `file` from start to end, handing each chunk to `consume`. With `from_disk`, the file's
// cached pages are dropped first, so that the bytes come from the disk (an independent read).
Status read_whole_file(const std::filesystem::path& file, bool from_disk,
                       const std::function<void(std::string_view)>& consume);
// The bytes of `file`, read whole.
Result<std::string> read_file_bytes(const std::filesystem::path& file);
// The first `count` bytes of `file`, or all of a shorter one: enough to tell its format.
Result<std::string> read_file_head(const std::filesystem::path& file, std::size_t count);

// What one read of a source left behind: the source's metadata as it was opened, and per wanted
// name a finished temporary copy beside it (flushed, with the source's permission bits and
// times) or the reason there is none.
struct FannedOutCopy {
  struct stat source;
  std::vector<Result<TempFile>> copies;
};

// Reads `source` once and writes its bytes to a temporary file beside each of `wanted`;
// `consume` sees every byte read. A destination that fails drops out and the others go on; a
// source that cannot be read fails them all. When no temporary file can be made, the source is
// not read (nor is `consume` called).
Result<FannedOutCopy> fan_out_copy(const std::filesystem::path& source, const std::vector<std::filesystem::path>& wanted,
                                   const std::function<void(std::string_view)>& consume);

// Moves `source` to `wanted`, or to its first free alternative; returns where it is now.
// Within one file system a rename; across file systems a whole copy first, hashed as it is
// written and read back from the disk (copy_verified), and the source is removed only after the
// copy is verified and in place.
Result<std::filesystem::path> move_file_no_replace(const std::filesystem::path& source,
                                                   const std::filesystem::path& wanted);

}  // namespace orvane
