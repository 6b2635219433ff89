/*
 * Edits the list of backup folders through one shared task: it borrows the list, asks for a folder
 * and runs the `Change` function given to its constructor on the two. Both change functions
 * compare folders in the form `normal` gives them, so different spellings of one folder match, and
 * an error from either becomes the result of the launched work.
 */
#include "tasks/backup_folders_task.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "base/text.hpp"
#include "dialogs/dialogs.hpp"
#include "tasks/change_input_folder.hpp"

namespace orvane {
namespace {

// Compares path elements, not characters: "/a/bc" relative to "/a/b" is "../bc", so it is outside.
// Equal paths give "." and count as inside, which is why the caller tests equality first.
bool inside(const Path& path, const Path& folder) {
  const Path relative = path.lexically_relative(folder);
  return !relative.empty() && *relative.begin() != "..";
}

// `folder` as the file system resolves it, without a trailing separator: "/a/b/" and "/a/x/../b"
// are the folder "/a/b".
Path normal(const Path& folder) {
  std::error_code error;
  Path real = std::filesystem::weakly_canonical(folder, error);
  if (error) real = folder.lexically_normal();
  // "/a/b/" ends in an empty file name, so its parent "/a/b" is taken; "/" is its own parent and
  // stays.
  return real.has_filename() ? real : real.parent_path();
}

}  // namespace

Result<PathList> with_backup_folder(PathList folders, const Path& picked) {
  const Path added = normal(picked);
  for (const Path& folder : folders) {
    const Path existing = normal(folder);
    if (existing == added) return fail(fmt::format("{} is a backup folder already", lossy_utf8(picked.native())));
    // Both directions are needed: with "/a/b" listed, "/a/b/c" fails the first test and "/a" the
    // second.
    if (inside(added, existing) || inside(existing, added))
      return fail(fmt::format("{} and the backup folder {} lie one inside the other", lossy_utf8(picked.native()),
                              lossy_utf8(folder.native())));
  }
  // The path is kept as picked; the normal form serves only for comparing.
  folders.push_back(picked);
  return folders;
}

Result<PathList> without_backup_folder(PathList folders, const Path& picked) {
  const Path removed = normal(picked);
  const auto found = std::ranges::find_if(folders, [&](const Path& folder) { return normal(folder) == removed; });
  if (found == folders.end()) return fail(fmt::format("{} is not a backup folder", lossy_utf8(picked.native())));
  folders.erase(found);
  return folders;
}

Status BackupFolderTask::attempt_run(State& state) {
  if (!state.backup_folders.available()) return fail(kValuesNotAvailable);
  PathList folders = state.backup_folders.borrow(id);
  progress.set_total_count(2);
  announce_start();
  launch([folders = std::move(folders), title = name_, change = change_](TaskProgress& progress) -> Result<PathList> {
    // Removing starts where the first backup folder is; adding starts there too, beside it.
    const std::optional<Path> start = folders.empty() ? std::nullopt : std::optional(folders.front());
    auto picked = pick_folder(progress, [&] { return show_dialog(Picker{title, PickerKind::Folder, start, true}); },
                              "no folder was picked");
    if (!picked) return fail(picked.error());
    return change(folders, *picked);
  });
  return {};
}

}  // namespace orvane
