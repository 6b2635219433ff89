#include "tasks/import_media_task.hpp"

#include <utility>

#include "dialogs/dialogs.hpp"
#include "engine/import/import_files.hpp"
#include "platform/platform.hpp"
#include "tasks/update_input_file_list_task.hpp"

namespace orvane {
namespace {

// What the user picked: the folders to import whole and the files, and where the picker was.
struct Picked {
  PathList files;
  PathList folders;
  Path picked_from;  // the folder holding the first picked file or folder; empty for a drop
};

// What to import: the `chosen` paths (a drop onto the window: folders among them are roots, the
// rest files), else what the user picks, with a picker that opens in `start`.
Result<Picked> pick_import(bool files_mode, const PathList& chosen, const Path& start) {
  Picked picked;
  if (!chosen.empty()) {
    for (const Path& path : chosen) (std::filesystem::is_directory(path) ? picked.folders : picked.files).push_back(path);
  } else if (files_mode) {
    PickedPaths files = pick_import_files(start);
    if (!files || files->empty()) return fail("user did not pick any files");
    picked.files = std::move(*files);
    picked.picked_from = picked.files.front().parent_path();
  } else {
    PickedPaths folders = pick_import_folders(start);
    if (!folders || folders->empty()) return fail("user did not pick any folders");
    picked.folders = std::move(*folders);
    picked.picked_from = without_trailing_separator(picked.folders.front()).parent_path();
  }
  return picked;
}

Result<ImportValues> import_media(bool files_mode, const PathList& chosen, std::optional<bool> keep_originals,
                                  ImportValues values, HashKind hash, TaskProgress& progress) {
  progress.set_status("opening file dialogue");
  auto picked = pick_import(files_mode, chosen, values.picked_from);
  if (!picked) return fail(picked.error());
  auto plan = plan_import(gather_import(picked->files, picked->folders, values.input_folder, progress),
                          values.input_folder, values.backup_folders);
  if (!plan) return fail(plan.error());
  const DialogAnswer keep = keep_originals ? (*keep_originals ? DialogAnswer::Yes : DialogAnswer::No)
                                           : ask_keep_originals(plan->sources.files.size(), plan->total_size());
  if (keep != DialogAnswer::Yes && keep != DialogAnswer::No) return fail("user cancelled import");
  if (auto imported = apply_import(*plan, keep == DialogAnswer::No, hash, progress); !imported)
    return fail(imported.error());
  if (!picked->picked_from.empty()) values.picked_from = picked->picked_from;
  return values;
}

// Where the pickers open: where the last import picked from while it is there, else the home
// folder, where a card's mount point is a click or two away.
Path picker_start(const State& state) {
  std::error_code error;
  if (std::filesystem::is_directory(state.import_picked_from, error)) return state.import_picked_from;
  return platform::home_dir().value_or(Path());
}

}  // namespace

std::string ImportMediaTask::get_name() const {
  return files_mode_ ? "import media/metdata files" : "import media/metadata folders";
}

constexpr Borrows kImportBorrows{Lend{&State::input_folder, &ImportValues::input_folder},
                                 Lend{&State::backup_folders, &ImportValues::backup_folders}};

Status ImportMediaTask::attempt_run(State& state) {
  if (!kImportBorrows.available(state)) return fail(kValuesNotAvailable);
  ImportValues values = kImportBorrows.lend(state, id);
  values.picked_from = picker_start(state);
  progress.set_total_count(2);
  announce_start();
  launch([files_mode = files_mode_, chosen = chosen_, keep = keep_originals_, hash = hash_,
          values = std::move(values)](TaskProgress& progress) {
    return import_media(files_mode, chosen, keep, values, hash, progress);
  });
  return {};
}

Status ImportMediaTask::hand_back(State& state, ImportValues&& values) {
  state.import_picked_from = std::move(values.picked_from);
  return kImportBorrows.hand_back(state, std::move(values));
}

TaskList ImportMediaTask::chain_tasks() const { return make_chain<UpdateInputFileListTask>(); }

}  // namespace orvane
