#pragma once
// The pool of running ExifTool processes shared by every task and its worker threads. Each
// process belongs to the task that first asked for it, is lent to one caller at a time and goes
// back to its slot afterwards, so a task starts ExifTool once per worker rather than once per
// file. A task's processes are stopped once the task has left the task list. What they said about
// files is shared by all of them: a file is read once for processing, moving and sorting.

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/error.hpp"
#include "core/task_progress.hpp"
#include "core/val_hold.hpp"
#include "platform/subprocess.hpp"
#include "store/file_replies.hpp"
#include "tools/exiftool.hpp"

namespace orvane {

// One pool slot: the process while it waits in the pool, nothing while it is lent out (or while
// its start is under way or has failed).
struct ExifToolHolder {
  std::optional<ExifTool> process;
  std::uint64_t owner;
};

struct CommandPool {
  // In order of creation.
  std::vector<ExifToolHolder> exiftool;
};

// A handle on the one pool together with the id of the task using it. Copies keep the owner, so
// all worker threads of a task share that task's processes.
class SharedCommandPool {
 public:
  // A new, empty pool, reached with owner 0 (the application state's handle, which never takes
  // processes).
  SharedCommandPool();

  // A handle on the same pool for the task `owner`.
  SharedCommandPool for_owner(std::uint64_t owner) const;
  std::uint64_t owner() const { return owner_; }

  // What the pool's processes said about files (ExifTool::remember_in), in memory until it is
  // kept in the project database.
  const std::shared_ptr<store::FileReplies>& replies() const { return shared_->replies; }

  // Runs `body` on the pool with its mutex held. Never start or use a process inside.
  template <class Body>
  decltype(auto) with_lock(Body&& body) const {
    std::lock_guard lock(shared_->mutex);
    return std::forward<Body>(body)(shared_->pool);
  }

 private:
  struct Shared {
    std::mutex mutex;
    CommandPool pool;
    std::shared_ptr<store::FileReplies> replies = std::make_shared<store::FileReplies>();
  };
  std::shared_ptr<Shared> shared_;
  std::uint64_t owner_ = 0;
};

// A waiting process of the handle's owner, else a newly started one (whose slot is reserved
// before the start), remembering in the pool's replies. Fails with ExifTool's start error. Give
// the process back with return_exif_command, also after a failed request.
Result<ExifTool> get_exif_command(const SharedCommandPool& handle);

// Keeps the pool's replies in the project database of this user's data directory from now on, so
// that they outlive the run; where it cannot be opened they stay in memory, and nothing else changes.
void keep_replies_in_project_database(const SharedCommandPool& handle);

// Puts `process` into the first empty slot of the handle's owner, or a new slot. A process that
// has stopped is dropped instead: lent again, it would fail every later request.
void return_exif_command(const SharedCommandPool& handle, ExifTool process);

// ImageMagick's program: "magick" when it is on PATH, else "convert" (ImageMagick 6 has no
// "magick").
std::string magick_program();

// A new command for ImageMagick with no arguments. No ImageMagick process outlives its run, so
// nothing of it is kept in the pool.
platform::Command get_magick_command();

// Drops every slot whose owner is not among `live_ids`, stopping its waiting process. Processes
// lent out at that moment stop when their borrower drops them.
void clear_finished_tasks(const SharedCommandPool& handle, const TaskIds& live_ids);

// Processes of one owner: lent out, and waiting in the pool.
struct ToolCounts {
  std::int32_t busy = 0;
  std::int32_t idle = 0;
  bool operator==(const ToolCounts&) const = default;
};

// What the window shows of the pool, recounted at most every 0.4 s so that drawing each frame does
// not contend for the pool's mutex.
class SharedCommandPoolUiState {
 public:
  static constexpr auto kRefreshInterval = std::chrono::milliseconds(400);

  // Counts nothing yet; the first recount is due kRefreshInterval after `now`.
  explicit SharedCommandPoolUiState(SharedCommandPool pool, Clock::time_point now = Clock::now());

  // Recounts the pool's slots per owner unless the last recount is less than 0.4 s old.
  void refresh(Clock::time_point now = Clock::now());

  const std::unordered_map<std::uint64_t, ToolCounts>& exiftool() const { return exiftool_; }

  // One row of the window's pool table, under the header "Command", "Task Id", "busy", "idle".
  struct Row {
    std::string_view command;
    std::string task_id;  // the owner id modulo 999
    ToolCounts counts;
  };
  std::vector<Row> rows() const;

 private:
  SharedCommandPool pool_;
  std::unordered_map<std::uint64_t, ToolCounts> exiftool_;
  Clock::time_point last_refresh_;
};

}  // namespace orvane
