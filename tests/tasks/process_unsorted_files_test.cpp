// The sorting task driven through the task runner as the frame loop drives it.

#include "tasks/process_unsorted_files.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "support/frame_loop.hpp"
#include "support/shoot_fixtures.hpp"
#include "support/test_support.hpp"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using testing::clock_link;
using testing::files_below;
using testing::processed_name;
using testing::read_file;
using testing::SimulatedDevice;
using testing::write_file;

// The clip sorted below is stamped by kCamera, yet the expected folder carries kPhone's day,
// 04-03-2024, so the sort has to reach the phone's time through the clock links.
const SimulatedDevice kPhone{ClientId{1}, 1.0, 1709560200000};  // 2024-03-04 13:50:00 UTC
const SimulatedDevice kCamera{CameraId{"cam"}, 1.0001, 3'000'000};

// Swaps a holder's value by taking the present one out under the id 0 and putting the new one in,
// so it needs a holder that is not lent. A failed ASSERT ends only this helper: the calling test
// runs on with the old value.
template <class T>
void set_value(ValueHolder<T>& holder, T value) {
  ASSERT_TRUE(holder.depopulate(0));
  ASSERT_TRUE(holder.populate(std::move(value)));
}

class ProcessUnsortedFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    unsorted_ = work_.path() / "UNSORTED";
    output_ = work_.path() / "PROCESSED";
    // Only the source folder is made. The output folder is just a path until a sort places a file
    // below it.
    fs::create_directories(unsorted_);
    set_value(state_.unsorted_folder, unsorted_);
    set_value(state_.output_folder, output_);
    // Linked clocks are the default. A test may call shoot again before it queues a sort, since
    // the clip, the timeline and the file list are then all replaced.
    shoot(true);
  }

  // One clip of the camera, half a minute into a shoot whose clocks are linked at 0 and 60 s
  // when `linked`.
  void shoot(bool linked) {
    clip_ = unsorted_ / processed_name(kCamera, 30, "clip.txt");
    write_file(clip_, "clip");
    Timeline timeline;
    timeline.entries = {TimelineEntry{kCamera.at(30), MediaCreated{clip_}}};
    // With links the timeline holds three entries, the clip and two links. Without them the clip
    // is alone, and the solve ends with "no devices".
    if (linked) timeline.entries.insert({clock_link(kPhone, kCamera, 0), clock_link(kPhone, kCamera, 60)});
    set_value(state_.timeline, std::move(timeline));
    set_value(state_.unsorted_files, PathList{clip_});
  }

  // Moving the unique_ptr into the list does not move the task, so the reference stays good until
  // the pass that sweeps the finished task. Tests read what they need from it before that pass.
  ProcessUnsortedFilesTask& queue_sort() {
    auto task = std::make_unique<ProcessUnsortedFilesTask>();
    ProcessUnsortedFilesTask& ref = *task;
    state_.tasks.push_back(std::move(task));
    return ref;
  }

  std::vector<std::string> listed_names() const {
    std::vector<std::string> names;
    for (const auto& task : state_.tasks) names.push_back(task->get_name());
    return names;
  }

  std::string saved(const std::string& label) const { return read_file(home_.data_dir() / (label + ".json")); }

  testing::ScopedTimeZone zone_{"UTC0"};
  // Members are built in this order and destroyed in reverse: the state is created after the
  // isolated home and goes before the home and the work folder do.
  testing::IsolatedHome home_;
  testing::TempDir work_;
  fs::path unsorted_, output_, clip_;
  State state_;
};

TEST_F(ProcessUnsortedFilesTest, SortsHandsEverythingBackAndRescansTheUnsortedFolder) {
  // The stray is in neither the timeline nor the list of unsorted files, so the sort must leave it
  // alone and only the scan that follows may find it.
  write_file(unsorted_ / "stray.txt", "not in the timeline");
  ProcessUnsortedFilesTask& sort = queue_sort();
  EXPECT_EQ(sort.get_name(), "sort processed files files");
  EXPECT_FALSE(sort.silent());

  update_tasks(state_);
  EXPECT_TRUE(sort.is_running());
  // A running sort has the timeline on loan, so no other task can borrow it until it is handed
  // back.
  EXPECT_FALSE(state_.timeline.available());
  EXPECT_TRUE(sort.get_progress().elapsed());
  ASSERT_TRUE(testing::run_until_finished(state_, sort));

  EXPECT_FALSE(sort.get_progress().error_text());
  EXPECT_EQ(files_below(output_), (std::map<std::string, std::string>{
                                      {"undefined production/04-03-2024 +00_00/text/Device id - cam/clip.txt", "clip"}}));
  EXPECT_TRUE(state_.unsorted_files.peek().empty());
  EXPECT_EQ(saved("unsorted_files"), "[]");
  // The placed clip's entry is gone, but the two solved clock connections stay in the timeline.
  EXPECT_TRUE(state_.timeline.peek().entries.empty());
  EXPECT_TRUE(state_.timeline.peek().metadata.empty());
  EXPECT_EQ(state_.timeline.peek().chain_connections.size(), 2u);
  EXPECT_EQ(state_.output_folder.peek(), output_);
  EXPECT_TRUE(state_.save_location_options.available());
  EXPECT_NE(saved("save_location_options").find("\"device\": true"), std::string::npos);
  // One file is counted, the clip; the stray is not part of the sort.
  EXPECT_EQ(sort.get_progress().total_count(), 1u);

  update_tasks(state_);  // the sweep queues the scan of the unsorted folder
  EXPECT_EQ(listed_names(), std::vector<std::string>{"discover unsorted files"});
  ASSERT_TRUE(testing::run_until_idle(state_));
  EXPECT_EQ(state_.unsorted_files.peek(), PathList{unsorted_ / "stray.txt"});
}

TEST_F(ProcessUnsortedFilesTest, DoesNotStartWhileAValueIsLent) {
  // Lends the timeline under an id that belongs to no queued task, so the sort cannot get
  // everything it needs.
  ASSERT_TRUE(state_.timeline.depopulate(42));
  ProcessUnsortedFilesTask& sort = queue_sort();
  update_tasks(state_);

  EXPECT_TRUE(sort.is_finished());
  // A refused start shows in the status text and leaves the error empty, which tells it apart from
  // a sort that ran and failed.
  EXPECT_EQ(sort.get_progress().status_text(), "list of new files is being used");
  EXPECT_FALSE(sort.get_progress().error_text());
  // Whatever the start had borrowed before it met the missing timeline must be back at once,
  // without a restore pass.
  for (const ValueHolderExt* holder :
       {static_cast<const ValueHolderExt*>(&state_.unsorted_files), static_cast<const ValueHolderExt*>(&state_.output_folder)})
    EXPECT_TRUE(holder->available());
  EXPECT_TRUE(state_.save_location_options.available());
  EXPECT_EQ(read_file(clip_), "clip");
}

struct FailedSort {
  const char* what;
  bool linked;
  bool save_blocked;  // the first value the sort hands back cannot be saved
  const char* error;  // nothing to compare for an operating-system text
  // True when the failure comes after the move: the clip is then in the output folder, although
  // the sort reports an error.
  bool clip_placed;
};

class FailedSortTest : public ProcessUnsortedFilesTest, public ::testing::WithParamInterface<FailedSort> {};

// A sort that fails leaves the files it did not place, reports why, has no scan follow, and
// gets the values it borrowed back as they were when it started.
TEST_P(FailedSortTest, ReportsItsErrorAndIsRestored) {
  const FailedSort& c = GetParam();
  shoot(c.linked);
  // A copy, because the sort borrows the timeline and works on it.
  const Timeline before = state_.timeline.peek();
  if (c.save_blocked) {
    // The file has to go first, as a directory cannot be created over it. The inner folder keeps
    // the directory from being empty, so a plain remove or rename cannot clear it away.
    fs::remove(home_.data_dir() / "unsorted_files.json");
    fs::create_directories(home_.data_dir() / "unsorted_files.json" / "a folder in the way");
  }
  ProcessUnsortedFilesTask& sort = queue_sort();
  update_tasks(state_);
  ASSERT_TRUE(testing::run_until_finished(state_, sort));

  // Copied out while the task is still listed, since the sweep below destroys it.
  const auto error = sort.get_progress().error_text();
  ASSERT_TRUE(error);
  if (c.error) {
    EXPECT_EQ(*error, c.error);
  }
  EXPECT_EQ(fs::exists(clip_), !c.clip_placed);
  EXPECT_EQ(files_below(output_).size(), c.clip_placed ? 1u : 0u);

  testing::tick(state_);  // sweep: no scan follows a failure
  EXPECT_TRUE(state_.tasks.empty());
  // Values stay on loan while their task is listed, so they return only on the tick after the
  // sweep.
  testing::tick(state_);  // restore pass
  EXPECT_TRUE(state_.timeline.available());
  EXPECT_EQ(state_.timeline.peek().entries, before.entries);
  // Restoring brings back values, not files: the clip is listed again even in the case where it
  // has already been moved.
  EXPECT_EQ(state_.unsorted_files.peek(), PathList{clip_});
  EXPECT_TRUE(state_.output_folder.available());
  EXPECT_TRUE(state_.save_location_options.available());
}

// The empty first argument leaves out the suite prefix. The names from `what` must be unique and
// made of characters that gtest accepts in test names.
INSTANTIATE_TEST_SUITE_P(, FailedSortTest,
                         ::testing::Values(FailedSort{"SolveFails", false, false, "no devices", false},
                                           FailedSort{"HandBackCannotBeSaved", true, true, nullptr, true}),
                         [](const auto& info) { return std::string(info.param.what); });

TEST_F(ProcessUnsortedFilesTest, CancelFinishesAtOnceAndValuesComeBackByRestoration) {
  ProcessUnsortedFilesTask& sort = queue_sort();
  update_tasks(state_);
  ASSERT_TRUE(sort.is_running());
  // Taken after the start and kept by value: it still follows the worker's progress once the sweep
  // has destroyed the task.
  const TaskProgress progress = sort.get_progress();

  sort.cancel_task();
  EXPECT_TRUE(sort.is_finished());
  EXPECT_FALSE(sort.is_running());
  // Cancelling does not return the loan; that takes the sweep and then a restore pass.
  EXPECT_FALSE(state_.timeline.available());

  // The detached worker runs on to its end; nothing collects what it returns.
  ASSERT_TRUE(testing::wait_until([&] { return progress.position() == 2; }));
  testing::tick(state_);  // sweep
  testing::tick(state_);  // restore pass
  EXPECT_TRUE(state_.timeline.available());
  EXPECT_EQ(state_.timeline.peek().entries.size(), 3u) << "the timeline as it was lent";
  EXPECT_EQ(state_.unsorted_files.peek(), PathList{clip_});
}

}  // namespace
}  // namespace orvane
