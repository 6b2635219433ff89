#pragma once
// The ready-made tasks the window offers, and the builders of the tasks it queues.

#include "tasks/task.hpp"

namespace orvane {

std::unique_ptr<Task> build_process_new_files_task();
std::unique_ptr<Task> build_process_unsorted_files_task();
std::unique_ptr<Task> build_reset_data_task();
std::unique_ptr<Task> build_install_magick_task();
std::unique_ptr<Task> build_install_exiftools_task();

// The tasks of the window's task menu, each a new instance with a new id, in menu order.
TaskList user_accessible_tasks();

}  // namespace orvane
