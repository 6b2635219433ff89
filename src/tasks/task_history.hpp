#pragma once
// What became of every task of this session: the outcome records the task runner writes when a
// task ends or is refused its start, newest first, and their one-line text.

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/error.hpp"
#include "core/task_progress.hpp"

namespace orvane {

using WallClock = std::chrono::system_clock;

enum class Outcome { Succeeded, Failed, NotStarted };

struct TaskOutcome {
  std::string task_name;
  WallClock::time_point ended_at;
  // From its start to its end; none for a task that never started.
  std::optional<Clock::duration> duration;
  Outcome outcome = Outcome::Succeeded;
  // A failure's error, or why a task was not started, with its causes outermost first; empty
  // for a success.
  std::string detail;
  std::vector<std::string> causes;
  std::optional<std::uint64_t> files_handled;
  // Equal failures of a background task in a row share one record.
  std::uint32_t repeats = 1;
  // Grows with every record written or repeated, across the whole history.
  std::uint64_t sequence = 0;
};

// What the history reads of a task that ended.
struct TaskFacts {
  std::uint64_t id = 0;
  std::string name;
  bool silent = false;
  TaskProgress progress;
};

class TaskHistory {
 public:
  // Older records beyond this many are forgotten.
  static constexpr std::size_t kKept = 1000;

  void note_start(std::uint64_t task_id, Clock::time_point now);
  // Records the end of `task`. A silent task's success is not recorded unless it has an outcome
  // line to tell (the background scans would bury everything else); it removes the record of its
  // refused starts instead.
  void record(const TaskFacts& task, Outcome outcome, const std::optional<Error>& error, Clock::time_point now,
              WallClock::time_point wall_now);

  const std::deque<TaskOutcome>& newest_first() const { return rows_; }
  // The sequence number of the newest record; 0 when there is none.
  std::uint64_t last_sequence() const { return sequence_; }

 private:
  std::deque<TaskOutcome> rows_;
  std::unordered_map<std::uint64_t, Clock::time_point> started_;
  std::uint64_t sequence_ = 0;
};

// Which newly recorded outcomes are worth a desktop notification: those of tasks that ran longer
// than kLongTask and ended while the window was not focused.
class OutcomeNotifier {
 public:
  static constexpr auto kLongTask = std::chrono::seconds(10);

  // The records added since the last call, oldest first, that deserve a notification.
  std::vector<TaskOutcome> take_due(const TaskHistory& history, bool window_focused);

 private:
  std::uint64_t seen_ = 0;
};

// "2.4 s", "1 min 05 s", "2 h 03 min"; "-" for none.
std::string duration_text(std::optional<Clock::duration> duration);
// "finished", "FAILED" or "not started".
std::string outcome_word(Outcome outcome);
// One line for a log: end time, task name, outcome, duration, files and the detail with its causes,
// e.g. "14:03:07 process new files: finished in 2.4 s, 18 files".
std::string outcome_line(const TaskOutcome& row);

}  // namespace orvane
