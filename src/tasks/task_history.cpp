/*
 * Keeps the session's task outcomes, picks those worth a notification and words them as text.
 * Sequence numbers tie the history to the notifier: a row carries the number it was written or
 * last repeated under, and the notifier remembers how far it has looked. A start must be noted
 * before the end is recorded, or the row has no duration and is never due.
 */
#include "tasks/task_history.hpp"

#include <deque>

#include <fmt/format.h>

#include "base/text.hpp"

namespace orvane {

void TaskHistory::note_start(std::uint64_t task_id, Clock::time_point now) { started_[task_id] = now; }

void TaskHistory::record(const TaskFacts& task, Outcome outcome, const std::optional<Error>& error,
                         Clock::time_point now, WallClock::time_point wall_now) {
  std::optional<Clock::duration> duration;
  // Erasing the start once it is used keeps the map from growing with every ended task.
  if (const auto started = started_.find(task.id); started != started_.end()) {
    duration = now - started->second;
    started_.erase(started);
  }
  const std::string name = task.name;
  if (task.silent && outcome == Outcome::Succeeded) {
    // The background task ran after all: its refused starts are no longer news.
    if (std::erase_if(rows_, [&](const TaskOutcome& row) { return row.task_name == name && row.outcome == Outcome::NotStarted; }))
      ++sequence_;
    // Only what it had to say is.
    if (task.progress.outcome_text().empty()) return;
  }
  ++sequence_;
  // A success says what the task did, where it says it.
  std::string detail = error ? error->message() : task.progress.outcome_text();
  std::vector<std::string> causes = error ? error->causes() : std::vector<std::string>();
  // Only the newest row can absorb a repeat, so another task's record in between starts a new row.
  // The fresh sequence number makes the repeat count as new to the notifier.
  if (task.silent && !rows_.empty()) {
    TaskOutcome& newest = rows_.front();
    if (newest.task_name == name && newest.outcome == outcome && newest.detail == detail && newest.causes == causes) {
      ++newest.repeats;
      newest.ended_at = wall_now;
      newest.duration = duration;
      newest.sequence = sequence_;
      return;
    }
  }
  rows_.push_front(TaskOutcome{name, wall_now, duration, outcome, std::move(detail), std::move(causes),
                               task.progress.files_handled(), 1, sequence_});
  // A call adds at most one row, so dropping one is enough to hold the limit.
  if (rows_.size() > kKept) rows_.pop_back();
}

std::vector<TaskOutcome> OutcomeNotifier::take_due(const TaskHistory& history, bool window_focused) {
  std::vector<TaskOutcome> due;
  const auto& rows = history.newest_first();
  // The rows are newest first, so walking them backwards gives the oldest first.
  for (auto row = rows.rbegin(); row != rows.rend(); ++row)
    if (row->sequence > seen_ && !window_focused && row->duration && *row->duration > kLongTask) due.push_back(*row);
  // This moves on even when the window is focused, so what ended in view is not announced after
  // the focus is lost.
  seen_ = history.last_sequence();
  return due;
}

std::string duration_text(std::optional<Clock::duration> duration) {
  if (!duration) return "-";
  const double seconds = std::chrono::duration<double>(*duration).count();
  if (seconds < 60.0) return fmt::format("{:.1f} s", seconds);
  // Fractions are cut, not rounded: 3725.9 s becomes 3725, which gives "1 h 02 min".
  const auto whole = static_cast<long long>(seconds);
  if (whole < 3600) return fmt::format("{} min {:02} s", whole / 60, whole % 60);
  return fmt::format("{} h {:02} min", whole / 3600, whole / 60 % 60);
}

std::string outcome_word(Outcome outcome) {
  switch (outcome) {
    case Outcome::Succeeded: return "finished";
    case Outcome::Failed: return "FAILED";
    case Outcome::NotStarted: return "not started";
  }
  return {};
}

// A failure repeated three times could read "14:03:07 copy: FAILED in 2.4 s, 18 files: message:
// cause (x3)".
std::string outcome_line(const TaskOutcome& row) {
  std::string line = fmt::format("{} {}: {}", time_of_day_text(row.ended_at), row.task_name, outcome_word(row.outcome));
  if (row.duration) line += " in " + duration_text(row.duration);
  if (row.files_handled) line += fmt::format(", {} files", *row.files_handled);
  // The causes follow their message on the same line, each after a colon.
  if (!row.detail.empty()) line += ": " + row.detail;
  for (const std::string& cause : row.causes) line += ": " + cause;
  if (row.repeats > 1) line += fmt::format(" (x{})", row.repeats);
  return line;
}

}  // namespace orvane
