#pragma once
// The import: picked folders and files copied into the input folder and every backup folder,
// each copy hashed as it is made and read back from the disk, an ASC MHL generation added to
// every copied folder of a backup, and the originals removed where asked once every copy is
// proven whole. Its plan checks the destinations before anything is copied; its copies are
// steps of the one loop the runs share.

#include <cstdint>
#include <filesystem>
#include <vector>

#include "base/error.hpp"
#include "core/task_progress.hpp"
#include "io/file_scan.hpp"
#include "io/hasher.hpp"

namespace orvane {

// What an import copies: the picked folders, each copied whole, and every file found.
struct ImportSources {
  std::vector<std::filesystem::path> roots;  // the picked folders, without trailing separators
  std::vector<std::filesystem::path> files;
  std::vector<Unreadable> unreadable;  // below the picked folders: nothing there was copied
};

// The `files` and every file below the `folders`, each once: a file listed twice (one picked
// folder inside another, or the same file under two names) and one already in `input_folder`
// are left out. Each file found is reported in `progress`.
ImportSources gather_import(const std::vector<std::filesystem::path>& files,
                            const std::vector<std::filesystem::path>& folders,
                            const std::filesystem::path& input_folder, TaskProgress& progress);

// An import whose destinations were checked: no backup overlaps the input folder or a source, and
// every disk holds what it gets.
struct ImportPlan {
  ImportSources sources;
  std::vector<std::filesystem::path> destinations;  // the input folder, then the backup folders
  std::vector<std::uint64_t> sizes;                 // each file's; 0 for one that cannot be read

  std::uint64_t total_size() const;
};

Result<ImportPlan> plan_import(ImportSources sources, const std::filesystem::path& input_folder,
                               const std::vector<std::filesystem::path>& backup_folders);

// Copies the plan's files as a journaled import run, and removes each original that is proven
// safe to remove when `remove_originals`. Each picked folder's identity is kept in the journal;
// a file an earlier import of the same card copied to every destination is left out (wherever
// processing and the sort took its working copy since), and the outcome says when and in which
// run the card was imported and how much of it is new. A copy an earlier import left in a
// destination is not made again. Fails, naming each file, when one was not copied everywhere or an original was
// kept; what the user should hear about besides is the outcome line of `progress`.
Status apply_import(const ImportPlan& plan, bool remove_originals, HashKind hash, TaskProgress& progress);

// Where a file found below one of the picked `roots` goes, relative to the input folder (and to
// each backup folder): its path below the parent of the root that gives the shortest one (the
// picked folder's own name stays), else its own name.
std::filesystem::path import_relative_path(const std::filesystem::path& file,
                                           const std::vector<std::filesystem::path>& roots);

// `root` without trailing separators: "/A/shoot/" names the folder "shoot", as "/A/shoot" does.
std::filesystem::path without_trailing_separator(std::filesystem::path root);

}  // namespace orvane
