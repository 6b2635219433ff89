#include "tasks/import_media_task.hpp"

#include <numeric>
#include <set>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/parallel.hpp"
#include "base/text.hpp"
#include "dialogs/dialogs.hpp"
#include "io/file_scan.hpp"
#include "io/file_writer.hpp"
#include "platform/platform.hpp"
#include "tasks/update_input_file_list_task.hpp"
#include "tools/exiftool.hpp"

namespace orvane {
namespace {

bool is_below(const Path& file, const Path& folder) {
  const Path relative = file.lexically_relative(folder);
  return !relative.empty() && *relative.begin() != ".." && relative != ".";
}

std::string file_name_text(const Path& file) { return lossy_utf8(file.filename().native()); }

struct ImportList {
  PathList roots;
  PathList files;
};

// `root` without trailing separators: "/A/shoot/" names the folder "shoot", as "/A/shoot" does.
Path without_trailing_separator(Path root) {
  while (!root.has_filename() && root.has_relative_path()) root = root.parent_path();
  return root;
}

// Every file once: a file listed twice (one picked folder inside another, or the same file under
// two names) and a file that is already in the input folder are left out.
PathList distinct_sources(const PathList& files, const Path& input_folder) {
  std::error_code error;
  const Path input = std::filesystem::weakly_canonical(input_folder, error);
  std::set<std::pair<dev_t, ino_t>> seen;
  PathList distinct;
  for (const Path& file : files) {
    const auto identity = platform::identify_file(file);
    if (identity && !seen.insert({identity->device, identity->inode}).second) continue;
    const Path real = std::filesystem::weakly_canonical(file, error);
    if (!error && !input.empty() && is_below(real, input)) continue;
    distinct.push_back(file);
  }
  return distinct;
}

Result<ImportList> pick_import(bool files_mode, const Path& input_folder, TaskProgress& progress) {
  ImportList list;
  if (files_mode) {
    PickedPaths files = pick_import_files();
    if (!files) return fail("user did not pick any files");
    list.files = std::move(*files);
  } else {
    PickedPaths folders = pick_import_folders();
    if (!folders) return fail("user did not pick any folders");
    for (const Path& folder : *folders) list.roots.push_back(without_trailing_separator(folder));
    for (const Path& root : list.roots) {
      // A folder that cannot be scanned adds nothing.
      auto found = recurse_files(root, [&](const auto& file) { report_found_file(progress, file); });
      if (found) list.files.insert(list.files.end(), found->begin(), found->end());
    }
  }
  list.files = distinct_sources(list.files, input_folder);
  return list;
}

std::uint64_t total_size(const PathList& files) {
  std::vector<std::uint64_t> sizes(files.size(), 0);
  parallel_for_each_index(files.size(), [&](std::size_t i) {
    std::error_code error;
    const auto size = std::filesystem::file_size(files[i], error);
    if (!error) sizes[i] = size;
  });
  return std::accumulate(sizes.begin(), sizes.end(), std::uint64_t{0});
}

// Records the original location inside the file itself; a file that cannot take the tag is still
// imported. The file keeps its modification time, which dates a file without camera tags.
void tag_original_path(ExifTool& exiftool, const Path& file) {
  auto argument = exiftool_file_argument(file);
  if (!argument) return;
  (void)exiftool.execute(
      {"-XMP-custom:OriginalFilePath=" + lossy_utf8(file.native()), "-overwrite_original", "-P", *argument});
}

// A file at `destination` or one of its numbered alternatives that holds the same bytes as `file`:
// a copy an earlier import made.
std::optional<Path> earlier_copy(const Path& file, const Path& destination) {
  for (unsigned n = 0;; ++n) {
    const Path candidate = numbered_name(destination, n);
    std::error_code error;
    if (!std::filesystem::exists(candidate, error)) return std::nullopt;
    if (auto same = same_contents(file, candidate); same && *same) return candidate;
  }
}

// Copies one file into the input folder, unless an identical copy is already there; where its
// copy is.
Result<Path> import_one(const Path& file, const ImportList& list, const Path& input_folder, ExifTool& exiftool,
                        TaskProgress& progress) {
  const std::string name = file.has_filename() ? file_name_text(file) : "unknown";
  const Path destination = input_folder / import_relative_path(file, list.roots);
  progress.advance(1);
  if (auto earlier = earlier_copy(file, destination)) {
    progress.set_status("already imported " + name);
    return *earlier;
  }
  tag_original_path(exiftool, file);
  progress.set_status("copying " + name);
  if (auto created = create_folders(destination.parent_path()); !created) {
    progress.set_status(fmt::format("failed to create dirs for {}: {}", name, created.error().message()));
    return fail(created.error().context(fmt::format("failed to create dirs for {}", name)));
  }
  auto copied = copy_file_no_replace(file, destination);
  if (!copied) {
    progress.set_status(fmt::format("failed to copy {}: {}", name, copied.error().message()));
    return fail(copied.error().context(fmt::format("failed to copy {}", name)));
  }
  progress.set_status("copied " + name);
  return *copied;
}

// Flushes every folder that holds a copy, up to the input folder, so that the copies' names are
// on disk before any original goes.
Status sync_copy_folders(const std::vector<Result<Path>>& copies, const Path& input_folder) {
  std::set<Path> folders;
  for (const auto& copy : copies) {
    if (!copy) continue;
    for (Path folder = copy->parent_path(); is_below(folder, input_folder); folder = folder.parent_path())
      folders.insert(folder);
    folders.insert(input_folder);
  }
  for (const Path& folder : folders)
    if (auto synced = sync_folder(folder); !synced) return synced;
  return {};
}

// The import's error when some files could not be copied: each one with its reason.
Status copy_failures(const std::vector<Result<Path>>& copies) {
  std::vector<std::string> reasons;
  for (const auto& copy : copies)
    if (!copy) reasons.push_back(copy.error().detailed_text());
  if (reasons.empty()) return {};
  return fail(Error(fmt::format("{}", fmt::join(reasons, "\n")))
                  .context(fmt::format("failed to copy {} of {} files", reasons.size(), copies.size())));
}

// An original goes only when a whole copy of it is in place.
void remove_original(const Path& file, const Result<Path>& copy, TaskProgress& progress) {
  const std::string name = file_name_text(file);
  progress.advance(1);
  progress.set_status("deleting " + name);
  std::error_code copy_error, source_error, error;
  const auto copy_size = copy ? std::filesystem::file_size(*copy, copy_error) : 0;
  const auto source_size = std::filesystem::file_size(file, source_error);
  if (!copy || copy_error || source_error || copy_size != source_size) {
    progress.set_status(fmt::format("kept {}: its copy is not complete", name));
    return;
  }
  if (!std::filesystem::remove(file, error) || error)
    progress.set_status(fmt::format("failed to delete {}: {}", name, error ? error.message() : "not found"));
}

Result<Path> import_media(bool files_mode, Path input_folder, TaskProgress& progress) {
  progress.set_status("opening file dialogue");
  auto list = pick_import(files_mode, input_folder, progress);
  if (!list) return fail(list.error());
  const DialogAnswer keep = ask_keep_originals(list->files.size(), total_size(list->files));
  if (keep != DialogAnswer::Yes && keep != DialogAnswer::No) return fail("user cancelled import");

  const std::size_t count = list->files.size();
  progress.set_total_count(count);
  progress.set_position(0);
  auto exiftool = ExifTool::start();
  if (!exiftool) return fail(exiftool.error());

  std::vector<Result<Path>> copies(count, fail("not copied"));
  parallel_for_each_index(count, [&](std::size_t i) {
    copies[i] = import_one(list->files[i], *list, input_folder, *exiftool, progress);
  });
  if (keep == DialogAnswer::No) {
    if (auto synced = sync_copy_folders(copies, input_folder); !synced)
      return fail(synced.error().context("the copies could not be flushed to disk; every original was kept"));
    progress.set_total_count(count);
    progress.set_position(0);
    parallel_for_each_index(count, [&](std::size_t i) { remove_original(list->files[i], copies[i], progress); });
  }
  if (auto failed = copy_failures(copies); !failed) return fail(failed.error());
  return input_folder;
}

}  // namespace

Path import_relative_path(const Path& file, const PathList& roots) {
  std::optional<Path> shortest;
  for (const Path& picked : roots) {
    const Path root = without_trailing_separator(picked);
    const Path parent = root.parent_path();
    if (parent.empty() || parent == root) continue;  // a root of a volume has no parent to keep its name under
    if (!is_below(file, root)) continue;
    const Path relative = file.lexically_relative(parent);
    if (!shortest || relative.native().size() < shortest->native().size()) shortest = relative;
  }
  return shortest.value_or(file.filename());
}

std::string ImportMediaTask::get_name() const {
  return files_mode_ ? "import media/metdata files" : "import media/metadata folders";
}

Status ImportMediaTask::attempt_run(State& state) {
  if (!state.input_folder.available()) return fail(kValuesNotAvailable);
  Path input_folder = state.input_folder.borrow(id);
  progress.set_total_count(2);
  announce_start();
  launch([files_mode = files_mode_, input_folder = std::move(input_folder)](TaskProgress& progress) {
    return import_media(files_mode, input_folder, progress);
  });
  return {};
}

TaskList ImportMediaTask::chain_tasks() const { return make_chain<UpdateInputFileListTask>(); }

}  // namespace orvane
