/*
 * Creates the concrete tasks and hands each back as an owning pointer to the Task base, so callers
 * can queue one without knowing its class. The single builders serve callers that want one
 * particular task; the menu list calls them too and constructs the rest directly. Building only
 * creates the object: nothing here launches a task.
 */
#include "desktop/task_builders.hpp"

#include "desktop/install_exiftools.hpp"
#include "desktop/install_magick.hpp"
#include "tasks/change_input_folder.hpp"
#include "tasks/change_output_folder.hpp"
#include "tasks/import_media_task.hpp"
#include "tasks/process_input_files_task.hpp"
#include "tasks/process_unsorted_files.hpp"
#include "tasks/reset_data_task.hpp"
#include "tasks/update_unsorted_file_list.hpp"

namespace orvane {

std::unique_ptr<Task> build_process_new_files_task() { return std::make_unique<ProcessInputFilesTask>(); }

std::unique_ptr<Task> build_process_unsorted_files_task() { return std::make_unique<ProcessUnsortedFilesTask>(); }

std::unique_ptr<Task> build_reset_data_task() { return std::make_unique<ResetDataTask>(); }

std::unique_ptr<Task> build_install_magick_task() { return std::make_unique<InstallMagickTask>(); }

std::unique_ptr<Task> build_install_exiftools_task() { return std::make_unique<InstallExifToolsTask>(); }

TaskList user_accessible_tasks() {
  TaskList tasks;
  tasks.push_back(build_process_new_files_task());
  tasks.push_back(build_process_unsorted_files_task());
  // The same class fills two menu entries that differ only in this constructor flag, so the pair
  // must keep its true and false.
  tasks.push_back(std::make_unique<ImportMediaTask>(true));
  tasks.push_back(std::make_unique<ImportMediaTask>(false));
  tasks.push_back(std::make_unique<ChangeInputFolderTask>());
  tasks.push_back(std::make_unique<ChangeOutputFolderTask>());
  tasks.push_back(build_install_exiftools_task());
  tasks.push_back(build_install_magick_task());
  tasks.push_back(std::make_unique<UpdateUnsortedFileListTask>());
  tasks.push_back(build_reset_data_task());
  return tasks;
}

}  // namespace orvane
