#pragma once
// Analyses every new input file in parallel, adds what their codes and metadata tell to the
// timeline, and moves each file it can date and identify into the unsorted folder under a name
// that carries its device and capture time. Then the sound of the timeline's media files links
// the devices that share it. Companion files are not analysed: they move with their
// media file, under its device and time.

#include "tasks/task.hpp"

namespace orvane {

struct ProcessInputFilesValues {
  PathList new_files;
  Timeline timeline;
  Path unsorted_folder;
};

class ProcessInputFilesTask : public WorkerTask<ProcessInputFilesValues> {
 public:
  // With `link_sound`, the media files' sound links devices once the codes have been read.
  explicit ProcessInputFilesTask(bool link_sound = true) : link_sound_(link_sound) {}

  std::string get_name() const override { return "process new files"; }
  Status attempt_run(State& state) override;
  TaskList chain_tasks() const override;

 protected:
  Status hand_back(State& state, ProcessInputFilesValues&& values) override;

 private:
  bool link_sound_;
};

}  // namespace orvane
