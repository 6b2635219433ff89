/*
 * Turns dropped paths into one import task appended to the state's task list. Missing paths are
 * filtered out first. The task is built before either refusal is decided, since a refusal records
 * that task's facts in the history.
 */
#include "tasks/drop_import.hpp"

#include <algorithm>
#include <filesystem>

#include "tasks/import_media_task.hpp"

namespace orvane {
namespace {

// Matches by name against both modes, so a listed import counts whichever way it was started.
bool is_import(const Task& task) {
  const std::string name = task.get_name();
  return name == ImportMediaTask(false).get_name() || name == ImportMediaTask(true).get_name();
}

// A drop that starts nothing still leaves its line in the history.
Status refuse(State& state, const Task& task, std::string reason) {
  Error error(std::move(reason));
  state.history.record(task.facts(), Outcome::NotStarted, error, Clock::now(), WallClock::now());
  return fail(std::move(error));
}

}  // namespace

std::unique_ptr<Task> import_for_drop(const PathList& dropped) {
  // One folder among three files passes false below; an empty list passes true.
  const bool any_folder =
      std::ranges::any_of(dropped, [](const Path& path) { return std::filesystem::is_directory(path); });
  return std::make_unique<ImportMediaTask>(!any_folder, HashKind::Xxh64, dropped);
}

Status queue_dropped_paths(State& state, const PathList& dropped) {
  PathList existing;
  for (const Path& path : dropped) {
    std::error_code error;
    // With `error` given, a path that cannot be checked counts as missing instead of throwing.
    if (std::filesystem::exists(path, error)) existing.push_back(path);
  }
  std::unique_ptr<Task> task = import_for_drop(existing);
  if (existing.empty()) return refuse(state, *task, "none of the dropped paths exists");
  if (std::ranges::any_of(state.tasks, [](const auto& listed) { return is_import(*listed); }))
    return refuse(state, *task, "an import is already under way: drop again when it has ended");
  state.tasks.push_back(std::move(task));
  return {};
}

}  // namespace orvane
