#pragma once
// Lets the user pick a new input folder.

#include <functional>

#include "dialogs/dialogs.hpp"
#include "tasks/task.hpp"

namespace orvane {

class ChangeInputFolderTask : public WorkerTask<Path> {
 public:
  std::string get_name() const override { return "change input path"; }
  Status attempt_run(State& state) override;
  TaskList chain_tasks() const override;

 protected:
  Status hand_back(State& state, Path&& folder) override { return state.input_folder.populate(std::move(folder)); }
};

// The common start of the folder tasks: borrows the folder, counts one of two steps done.
Path borrow_folder_for_pick(ValueHolder<Path>& folder, std::uint64_t id, TaskProgress& progress);

// The common worker of the folder tasks: the picked folder, or `nothing_picked` as the error.
Result<Path> pick_folder(TaskProgress& progress, const std::function<PickedPaths()>& picker,
                         const char* nothing_picked);

}  // namespace orvane
