// The machine stops at every point of an import that removes the originals, a processing and a
// sort of a small shoot. The disk is then put in the state a power cut may leave, the next start,
// processing and sort run on it, and every file of the card must be whole in exactly one place
// the sort reaches (or, not yet copied, still on the card).
//
// The state a power cut leaves, as the file-call seam recorded the calls up to the stop:
// - a new name (a created file, a folder, a link) is on the disk only once its folder was synced
//   after it; a rename, which a journaling file system commits as one, only once one of its two
//   folders was; otherwise it is undone, newest first, and what a lost folder held is lost;
// - bytes written to a file are on the disk only once that file was synced after them; otherwise
//   the file is left empty;
// - removals are on the disk at once: the worst case for a file's last copy.
// The journal is the database's own business: it keeps what it committed, and the runs the stop
// cut short are left unended, as a killed process leaves them.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <string>

#include <fmt/format.h>

#include "desktop/task_builders.hpp"
#include "dialogs/dialogs.hpp"
#include "io/file_system.hpp"
#include "store/database.hpp"
#include "support/file_faults.hpp"
#include "support/frame_loop.hpp"
#include "support/media_fixtures.hpp"
#include "support/shoot_fixtures.hpp"
#include "support/test_support.hpp"
#include "tasks/import_media_task.hpp"
#include "tasks/init_task.hpp"
#include "tasks/process_unsorted_files.hpp"
#include "tasks/update_input_file_list_task.hpp"

namespace orvane {
namespace {

using testing::FileCall;
using testing::RecordedCall;

namespace fs = std::filesystem;

// `path` in one spelling: no "." or "..", no trailing separator.
std::string normal(const std::string& path) {
  fs::path normal = fs::path(path).lexically_normal();
  if (!normal.has_filename() && normal.has_relative_path()) normal = normal.parent_path();
  return normal.native();
}
std::string folder_of(const std::string& path) { return fs::path(normal(path)).parent_path().native(); }

// Whether `path` (a folder's or a file's) was synced after call `index`.
bool synced_after(const std::vector<RecordedCall>& calls, std::size_t index, const std::string& path) {
  for (std::size_t later = index + 1; later < calls.size(); ++later)
    if (calls[later].call == FileCall::Fsync && normal(calls[later].path) == path) return true;
  return false;
}

// Turns the disk as the calls left it into the state a power cut may leave (see the top).
void lose_what_was_not_durable(const std::vector<RecordedCall>& calls) {
  std::error_code error;
  std::set<std::string> written;  // under the names the files have now
  for (std::size_t i = 0; i < calls.size(); ++i) {
    if (calls[i].call != FileCall::Write || synced_after(calls, i, normal(calls[i].path))) continue;
    std::string name = normal(calls[i].path);
    for (std::size_t later = i + 1; later < calls.size(); ++later)
      if ((calls[later].call == FileCall::Rename || calls[later].call == FileCall::RenameNoReplace) &&
          normal(calls[later].path) == name)
        name = normal(calls[later].to);
    written.insert(name);
  }
  for (const std::string& file : written)
    if (fs::is_regular_file(file, error)) fs::resize_file(file, 0, error);
  for (std::size_t i = calls.size(); i-- > 0;) {
    const RecordedCall& call = calls[i];
    switch (call.call) {
      case FileCall::Rename:
      case FileCall::RenameNoReplace:
        if (synced_after(calls, i, folder_of(call.path)) || synced_after(calls, i, folder_of(call.to))) break;
        if (!fs::exists(call.to, error)) break;
        fs::create_directories(folder_of(call.path), error);
        fs::rename(call.to, call.path, error);
        break;
      case FileCall::Link:
        if (!synced_after(calls, i, folder_of(call.to))) fs::remove(call.to, error);
        break;
      case FileCall::Open:
        if (call.created && !synced_after(calls, i, folder_of(call.path))) fs::remove(call.path, error);
        break;
      case FileCall::Mkdir:
        if (!synced_after(calls, i, folder_of(call.path))) fs::remove_all(call.path, error);
        break;
      default:
        break;
    }
  }
}

// A card: two photos of clock codes (so that the clocks are solved), a settings text and a data
// file; made once, copied for every life of the machine with its times.
class Card {
 public:
  Card() {
    testing::write_clock_code_photos(dir_.path());
    testing::write_file(dir_.path() / "notes.txt",
                        "2," + std::to_string(testing::kCodePhotosStart) + ",productionName,Film\n");
    testing::write_file(dir_.path() / "DATA_0.BIN", std::string(20000, 'd'));
  }
  void copy_to(const Path& folder) const {
    fs::create_directories(folder);
    for (const auto& entry : fs::directory_iterator(dir_.path())) {
      fs::copy_file(entry.path(), folder / entry.path().filename());
      fs::last_write_time(folder / entry.path().filename(), entry.last_write_time());
    }
  }
  // Each file's contents, by name.
  std::map<std::string, std::string> files() const { return testing::files_below(dir_.path()); }

 private:
  testing::TempDir dir_;
};

// One life of the machine: a home of its own, the card in its reader, the application's state.
class Machine {
 public:
  explicit Machine(const Card& card) { card.copy_to(card_folder); }
  ~Machine() { set_dialog_backend(nullptr); }

  // Starts the application: a state of its own, the set-up task first.
  void start() {
    state_.emplace();
    set_dialog_backend(dialogs_);
    run(std::make_unique<InitTask>());
  }
  // Imports the card, removing its originals, then processes and sorts.
  void import_process_sort() {
    dialogs_->add_reply(PickedPaths(PathList{card_folder}));
    dialogs_->add_reply(DialogAnswer::No);
    run(std::make_unique<ImportMediaTask>(false));
    process_and_sort();
  }
  void process_and_sort() {
    run(std::make_unique<UpdateInputFileListTask>());
    run(build_process_new_files_task());
    run(std::make_unique<ProcessUnsortedFilesTask>());
  }

  // The runs a stop at `stop` cut short: unended, as a killed process leaves them; a run begun
  // after it never was.
  void leave_runs_unended(std::chrono::system_clock::time_point stop) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(stop.time_since_epoch()).count();
    auto db = store::Database::open(home.data_dir() / "orvane.db");
    ASSERT_TRUE(db) << db.error().detailed_text();
    const std::string later = fmt::format("(SELECT id FROM runs WHERE started_ms > {})", ms);
    for (const char* table : {"run_files", "run_entries", "run_folders"})
      ASSERT_TRUE(db->execute(fmt::format("DELETE FROM {} WHERE run IN {}", table, later)));
    ASSERT_TRUE(db->execute(fmt::format("DELETE FROM runs WHERE started_ms > {}", ms)));
    ASSERT_TRUE(db->execute(fmt::format(
        "UPDATE runs SET ended_ms = NULL, outcome = 'running', detail = '' WHERE ended_ms >= {}", ms)));
  }

  // Where the sort finds files: the input, unsorted and output folders.
  std::vector<std::pair<std::string, std::string>> reachable_files() const {
    std::vector<std::pair<std::string, std::string>> files;
    for (const char* folder : {"INPUT", "UNSORTED", "PROCESSED"})
      for (const auto& [relative, contents] : testing::files_below(home.data_dir() / folder))
        files.emplace_back(fmt::format("{}/{}", folder, relative), contents);
    return files;
  }

  testing::IsolatedHome home;
  testing::TempDir dir;
  const Path card_folder = dir.path() / "A001";

 private:
  void run(std::unique_ptr<Task> task) {
    state_->tasks.push_back(std::move(task));
    EXPECT_TRUE(testing::run_until_idle(*state_, std::chrono::seconds(120)));
    testing::tick(*state_);
  }

  std::shared_ptr<ScriptedDialogs> dialogs_ = std::make_shared<ScriptedDialogs>();
  std::optional<State> state_;
};

// Every card file is whole in exactly one place the sort reaches, or not copied yet and whole on
// the card; nothing else is there, and no temporary is left. A photo's copy counts without the tag
// of its original's location that the import added.
void expect_every_file_once(const Machine& machine, const std::map<std::string, std::string>& card, unsigned stop) {
  auto reachable = machine.reachable_files();
  for (auto& [path, contents] : reachable) contents = testing::without_xmp_segments(contents);
  const auto on_card = testing::files_below(machine.card_folder);
  for (const auto& [name, contents] : card) {
    std::string places;
    for (const auto& [path, held] : reachable)
      if (held == contents) places += " " + path;
    const auto copies = std::count_if(reachable.begin(), reachable.end(), [&](const auto& file) { return file.second == contents; });
    const bool still_on_card = on_card.contains(name) && on_card.at(name) == contents;
    EXPECT_TRUE(copies == 1 || (copies == 0 && still_on_card))
        << "stop after " << stop << " crash points: " << name << " is in " << copies << " places the sort reaches"
        << (still_on_card ? " and on the card:" : " and not on the card:") << places;
  }
  for (const auto& [path, contents] : reachable) {
    EXPECT_FALSE(is_temporary_name(Path(path).filename().native())) << "stop after " << stop << ": " << path << " left behind";
    const bool whole = std::any_of(card.begin(), card.end(), [&](const auto& file) { return file.second == contents; });
    EXPECT_TRUE(whole) << "stop after " << stop << ": " << path << " is not a whole card file";
  }
}

// Stops the machine after 0, 1, 2, ... crash points until a life runs to its end, each time on a
// fresh home and card, and checks what the next start makes of the disk; how many stops it tried.
// `disks` gives the faults that lay out a machine's folders on disks.
unsigned stop_everywhere(const std::function<std::vector<testing::FileFault>(const Machine&)>& disks) {
  testing::ScopedTimeZone utc("UTC");
  bind_main_thread();
  const Card card;
  const auto card_files = card.files();
  unsigned stops = 0;
  for (unsigned stop = 0;; ++stop) {
    Machine machine(card);
    machine.start();
    std::optional<std::chrono::system_clock::time_point> stopped;
    std::vector<RecordedCall> calls;
    {
      testing::FileFaults seam(disks(machine));
      seam.stop_after(stop);
      machine.import_process_sort();
      stopped = seam.stopped_at();
      calls = seam.calls();
    }
    if (stopped) {
      ++stops;
      lose_what_was_not_durable(calls);
      machine.leave_runs_unended(*stopped);
      machine.start();
      machine.process_and_sort();
    }
    expect_every_file_once(machine, card_files, stop);
    if (::testing::Test::HasFailure() || !stopped) return stops;
  }
}

TEST(PowerCutTest, EveryFileIsWholeInOnePlaceWhereverTheMachineStops) {
  const unsigned stops = stop_everywhere([](const Machine&) { return std::vector<testing::FileFault>{}; });
  std::printf("power cut tried at %u crash points, one disk\n", stops);
  EXPECT_GT(stops, 20u) << "the runs made fewer crash points than a small shoot needs";
}

// The output folder on a disk of its own: every sorted file is copied there, synced, and only
// then removed from the unsorted folder.
TEST(PowerCutTest, EveryFileIsWholeInOnePlaceWhenTheOutputIsAnotherDisk) {
  const unsigned stops = stop_everywhere([](const Machine& machine) {
    return std::vector<testing::FileFault>{{.call = FileCall::RenameNoReplace, .error_number = EXDEV, .every_later_call = true,
                                            .under = (machine.home.data_dir() / "PROCESSED").string(), .crossing = true}};
  });
  std::printf("power cut tried at %u crash points, output on another disk\n", stops);
  EXPECT_GT(stops, 20u);
}

}  // namespace
}  // namespace orvane
