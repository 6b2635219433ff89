#pragma once
// Makes chosen file-system calls fail on purpose, through the file-call seam, whatever user the
// test runs as: the N-th call of one kind fails with an error number, writes only part of its
// buffer, or stores bytes other than it was given. Calls the plan does not name go to the
// operating system.

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace orvane::testing {

enum class FileCall {
  Open, Read, Write, Fsync, Close, Rename, RenameNoReplace, Link, Unlink, Mkdir, Rmdir, Fchmod, Futimens, Stat, Fstat
};

struct FileFault {
  FileCall call;
  unsigned nth = 1;           // 1 is the first call of that kind after installation
  int error_number = 0;       // the call fails with this; 0 with `short_by` set: a short write
  std::size_t short_by = 0;   // a write of n bytes writes n - short_by (at least 1) and succeeds
  bool every_later_call = false;  // also fail every call of that kind after the N-th
  bool corrupt = false;       // a write stores its bytes with the first one changed, and succeeds
  std::function<void()> before = nullptr;  // runs before the call is made, e.g. to change a file meanwhile
  // Only calls naming a path below this folder (a descriptor's: the path it was opened with; a
  // rename's or link's: either of its two) count towards `nth` and fail: a drive unplugged under
  // one destination. Empty: every call.
  std::string under = {};
  // With `under`: only renames and links from below the folder to outside it or back, which with
  // EXDEV puts the folder on a disk of its own.
  bool crossing = false;
  // Only calls naming a path that holds this text count towards `nth` and fail, e.g. ".part-":
  // the temporary files. Empty: every call.
  std::string named = {};
};

// One call that was made, in the order they were made: the path it named, or the path its file
// descriptor was opened with, and a rename's or link's second path.
struct RecordedCall {
  FileCall call;
  std::string path;
  std::string to;
  bool created = false;  // an open that made a new file
  bool operator==(const RecordedCall&) const = default;
};

// Installs the plan for its lifetime; one at a time. Thread-safe: calls may come from any thread.
class FileFaults {
 public:
  explicit FileFaults(std::vector<FileFault> plan);
  ~FileFaults();
  FileFaults(const FileFaults&) = delete;
  FileFaults& operator=(const FileFaults&) = delete;

  // How many calls of `call` were made since installation.
  unsigned count(FileCall call) const;
  // Every call made since installation that succeeded, in order.
  std::vector<RecordedCall> calls() const;

  // A machine that stops: once `crash_points` calls that change the disk's names or make changes
  // durable (a creating open, fsync, rename, link, unlink, mkdir, rmdir) have been made, every
  // later call of any kind fails with EIO, as though the process were gone.
  void stop_after(unsigned crash_points);
  // The calls of those kinds made so far.
  unsigned crash_points() const;
  // When the machine stopped, if it has.
  std::optional<std::chrono::system_clock::time_point> stopped_at() const;
};

}  // namespace orvane::testing
