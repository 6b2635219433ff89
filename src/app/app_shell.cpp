#include "app/app_shell.hpp"

#include <algorithm>
#include <cstdlib>
#include <exception>

#include "app/startup_checks.hpp"
#include "desktop/updater.hpp"
#include "dialogs/dialogs.hpp"
#include "tasks/init_task.hpp"
#include "tasks/load_timeline_task.hpp"
#include "tasks/update_input_file_list_task.hpp"

namespace orvane {
void install_crash_report() {
  set_crash_handler([](const std::string& report) { show_crash_report(report); });
  // An exception that escapes a thread, or a failed noexcept, still gets its box before the end.
  std::set_terminate([] {
    const std::exception_ptr current = std::current_exception();
    report_crash("the program", current ? exception_text(current) : "the program was terminated");
    std::abort();
  });
}

std::function<void(State&)> begin_start_up() {
  return [tool_checks = StartupToolChecks()](State& state) mutable {
    // The Homebrew check comes first: a restart it queues must lead the task list.
    tool_checks.check_homebrew(state);
    spawn_update_thread();
    tool_checks.queue_missing_tool(state);
    state.tasks.push_back(std::make_unique<InitTask>());
    update_tasks(state);
  };
}

void FrameTimers::run_due(State& state, Clock::time_point now) {
  if (now - task_tick_ > kTaskPeriod) {
    task_tick_ = now;
    restore_dropped_variables(state);
    update_tasks(state);
    state.journal_runs.follow();
  }
  if (now - scan_tick_ > kScanPeriod) {
    scan_tick_ = now;
    // Refused while a scan is still listed, which is what the offer wants.
    static_cast<void>(add_task_without_duplicate(state, std::make_unique<UpdateInputFileListTask>()));
    // The companion, or another window, saved what it processed or sorted.
    if (saved_timeline_changed(state))
      static_cast<void>(add_task_without_duplicate(state, std::make_unique<LoadTimelineTask>()));
  }
}

Clock::time_point FrameTimers::next_due() const {
  // The periods are exclusive: a timer is due one clock step after its period has passed.
  return std::min(task_tick_ + kTaskPeriod, scan_tick_ + kScanPeriod) + Clock::duration(1);
}

}  // namespace orvane
