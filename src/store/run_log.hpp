#pragma once
// One run writing itself into the journal while it works: its files planned ahead of the work,
// each marked done after it, and the first thing the journal could not take kept for the run's
// end, so that a journal failing midway never stops the files from being handled.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/error.hpp"
#include "store/journal.hpp"

namespace orvane::store {

// Moves marked done per commit: enough that a run of thousands of files pays for few synchronous
// writes, few enough that a killed run leaves little to be read back from the tree.
inline constexpr std::size_t kMovesPerCommit = 256;

// A planned row: `source` is to become `destination`, with its size and modification time now
// (platform::stat_regular_file; -1 when unreadable), which tell later whether the file changed.
FileRecord planned_file(std::int64_t seq, const std::filesystem::path& source,
                        const std::filesystem::path& destination, std::string entry);

// Its methods may be called from several threads at once.
class RunLog {
 public:
  // `what` names the run in the failure its end reports ("the sort"). Files done are committed
  // `done_batch` at a time: a killed run's last batch is read back from where its files are.
  RunLog(Journal& journal, std::int64_t run, std::string_view what, std::size_t done_batch)
      : journal_(journal), run_(run), what_(what), done_batch_(done_batch) {}

  // Durable, in one transaction with the run's other state (store::Journal::add_files), before
  // the first of `files` is touched.
  void planned(const std::vector<FileRecord>& files, std::string_view entries = {});
  // Before the work that needs them: the folders it creates, outermost first.
  void created_folders(const std::vector<std::filesystem::path>& folders);
  // File `seq` of the plan is now `where`.
  void done(std::int64_t seq, const std::filesystem::path& where);
  // Marks the last files done and ends the run with `outcome` ("finished", "failed") and its line;
  // the first thing the journal could not record, if any.
  Status finish(std::string_view outcome, std::string_view detail);

 private:
  void flush();
  void keep_first(Status status);

  Journal& journal_;
  std::int64_t run_;
  std::string what_;
  std::size_t done_batch_;
  std::mutex mutex_;  // one writer on the journal's connection at a time
  std::unordered_map<std::int64_t, std::string> planned_;  // each file's planned destination
  std::vector<std::pair<std::int64_t, std::string>> done_;
  std::optional<Error> failure_;
};

}  // namespace orvane::store
