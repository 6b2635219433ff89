/*
 * Lends running ExifTool processes to tasks and takes them back, through slots that all handles
 * share behind one mutex. Borrowing empties a slot of the handle's owner or reserves an empty one
 * before a start; returning fills that owner's first empty slot, whichever process left it.
 * Pruning by live task ids removes slots, and the display state copies counts out, so its rows are
 * as old as its last refresh.
 */
#include "tools/command_pool.hpp"

#include <fmt/format.h>

#include "core/project_dirs.hpp"

namespace orvane {

SharedCommandPool::SharedCommandPool() : shared_(std::make_shared<Shared>()) {}

SharedCommandPool SharedCommandPool::for_owner(std::uint64_t owner) const {
  SharedCommandPool handle = *this;
  handle.owner_ = owner;
  return handle;
}

Result<ExifTool> get_exif_command(const SharedCommandPool& handle) {
  auto waiting = handle.with_lock([&](CommandPool& pool) -> std::optional<ExifTool> {
    for (auto& slot : pool.exiftool) {
      // Moving out of the optional alone would leave it engaged, and the lent slot would still
      // look idle; the exchange empties it.
      if (slot.owner == handle.owner() && slot.process) return std::exchange(slot.process, std::nullopt);
    }
    // Reserves the place the new process will come back to.
    pool.exiftool.push_back(ExifToolHolder{std::nullopt, handle.owner()});
    return std::nullopt;
  });
  if (waiting) return std::move(*waiting);
  // Started outside the lock: a slow start must not hold up other threads.
  auto started = ExifTool::start();
  // Needed only here: a process taken from a slot was given the replies when it was started.
  if (started) started->remember_in(handle.replies());
  return started;
}

void keep_replies_in_project_database(const SharedCommandPool& handle) {
  if (auto dirs = get_project_dir()) (void)handle.replies()->use_database(dirs->data_dir);
}

void return_exif_command(const SharedCommandPool& handle, ExifTool process) {
  if (process.has_stopped()) return;  // its slot stays empty, as after a failed start
  handle.with_lock([&](CommandPool& pool) {
    for (auto& slot : pool.exiftool) {
      if (slot.owner == handle.owner() && !slot.process) {
        slot.process = std::move(process);
        return;
      }
    }
    // Reached when no empty slot is left, for instance because clear_finished_tasks dropped it
    // while the process was lent out.
    pool.exiftool.push_back(ExifToolHolder{std::move(process), handle.owner()});
  });
}

std::string magick_program() { return platform::find_program("magick") ? "magick" : "convert"; }

platform::Command get_magick_command() { return platform::Command{magick_program(), {}}; }

void clear_finished_tasks(const SharedCommandPool& handle, const TaskIds& live_ids) {
  // Stopping a process waits for it to end, so the dropped slots are destroyed after the lock
  // is released.
  std::vector<ExifToolHolder> dropped;
  handle.with_lock([&](CommandPool& pool) {
    std::vector<ExifToolHolder> kept;
    for (auto& slot : pool.exiftool) (live_ids.contains(slot.owner) ? kept : dropped).push_back(std::move(slot));
    pool.exiftool = std::move(kept);
  });
}

SharedCommandPoolUiState::SharedCommandPoolUiState(SharedCommandPool pool, Clock::time_point now)
    : pool_(std::move(pool)), last_refresh_(now) {}

void SharedCommandPoolUiState::refresh(Clock::time_point now) {
  if (now - last_refresh_ < kRefreshInterval) return;
  last_refresh_ = now;
  pool_.with_lock([&](const CommandPool& pool) {
    exiftool_.clear();
    for (const auto& slot : pool.exiftool) {
      ToolCounts& counts = exiftool_[slot.owner];
      // An empty slot counts as busy even after a failed start: one waiting process and two empty
      // slots give idle 1, busy 2.
      ++(slot.process ? counts.idle : counts.busy);
    }
  });
}

std::vector<SharedCommandPoolUiState::Row> SharedCommandPoolUiState::rows() const {
  std::vector<Row> rows;
  // Owners 1 and 1000 both show as "1", and the map gives the rows no fixed order.
  for (const auto& [owner, counts] : exiftool_) rows.push_back(Row{"exiftool", fmt::format("{}", owner % 999), counts});
  return rows;
}

}  // namespace orvane
