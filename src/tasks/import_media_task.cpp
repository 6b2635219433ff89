#include "tasks/import_media_task.hpp"

#include <tbb/parallel_for.h>
#include <tbb/parallel_reduce.h>

#include <fmt/format.h>

#include "base/text.hpp"
#include "dialogs/dialogs.hpp"
#include "io/file_scan.hpp"
#include "io/file_writer.hpp"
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

// Chosen paths: the folders among them are roots, the rest files.
ImportList split_chosen(const PathList& chosen) {
  ImportList list;
  for (const Path& path : chosen) (std::filesystem::is_directory(path) ? list.roots : list.files).push_back(path);
  return list;
}

Result<ImportList> pick_import(bool files_mode, const PathList& chosen, TaskProgress& progress) {
  if (files_mode && chosen.empty()) {
    PickedPaths files = pick_import_files();
    if (!files) return fail("user did not pick any files");
    return ImportList{{}, std::move(*files)};
  }
  PickedPaths folders = chosen.empty() ? pick_import_folders() : PickedPaths();
  if (chosen.empty() && !folders) return fail("user did not pick any folders");
  ImportList list = chosen.empty() ? ImportList{std::move(*folders), {}} : split_chosen(chosen);
  for (const Path& root : list.roots) {
    auto found = recurse_files(root, [&](const auto& file) { report_found_file(progress, file); });  // a folder that cannot be scanned adds nothing
    if (found) list.files.insert(list.files.end(), found->begin(), found->end());
  }
  return list;
}

std::uint64_t total_size(const PathList& files) {
  return tbb::parallel_reduce(
      tbb::blocked_range<std::size_t>(0, files.size()), std::uint64_t{0},
      [&](const tbb::blocked_range<std::size_t>& range, std::uint64_t sum) {
        for (std::size_t i = range.begin(); i != range.end(); ++i) {
          std::error_code error;
          const auto size = std::filesystem::file_size(files[i], error);
          if (!error) sum += size;
        }
        return sum;
      },
      std::plus<>());
}

// Records the original location inside the file itself; a file that cannot take the tag is still imported.
void tag_original_path(ExifTool& exiftool, const Path& file) {
  auto argument = exiftool_file_argument(file);
  if (!argument) return;
  (void)exiftool.execute({"-XMP-custom:OriginalFilePath=" + lossy_utf8(file.native()), "-overwrite_original", *argument});
}

// Copies one file into the input folder; where its copy ended up, if it was copied.
std::optional<Path> import_one(const Path& file, const ImportList& list, const Path& input_folder,
                               ExifTool& exiftool, TaskProgress& progress) {
  tag_original_path(exiftool, file);
  const std::string name = file.has_filename() ? file_name_text(file) : "unknown";
  progress.set_status("copying " + name);
  const Path destination = input_folder / import_relative_path(file, list.roots);
  std::error_code error;
  std::filesystem::create_directories(destination.parent_path(), error);
  if (error) {
    progress.set_status(fmt::format("failed to create dirs for {}: {}", name, error.message()));
    return std::nullopt;
  }
  auto copied = copy_file_no_replace(file, destination);
  progress.set_status(copied ? "copied " + name : fmt::format("failed to copy {}: {}", name, copied.error().message()));
  progress.advance(1);
  if (!copied) return std::nullopt;
  std::error_code size_error;
  const std::uintmax_t size = std::filesystem::file_size(*copied, size_error);
  progress.count_file(size_error ? 0 : size);
  return *copied;
}

// An original goes only when a whole copy of it is in place.
void remove_original(const Path& file, const std::optional<Path>& copy, TaskProgress& progress) {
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

Result<Path> import_media(bool files_mode, const PathList& chosen, Path input_folder, TaskProgress& progress) {
  progress.set_status("opening file dialogue");
  auto list = pick_import(files_mode, chosen, progress);
  if (!list) return fail(list.error());
  const DialogAnswer keep = ask_keep_originals(list->files.size(), total_size(list->files));
  if (keep != DialogAnswer::Yes && keep != DialogAnswer::No) return fail("user cancelled import");

  const std::size_t count = list->files.size();
  progress.set_total_count(count);
  progress.set_position(0);
  auto exiftool = ExifTool::start();
  if (!exiftool) return fail(exiftool.error());

  std::vector<std::optional<Path>> copies(count);
  tbb::parallel_for(std::size_t{0}, count, [&](std::size_t i) {
    copies[i] = import_one(list->files[i], *list, input_folder, *exiftool, progress);
  });
  if (keep == DialogAnswer::No) {
    progress.set_total_count(count);
    progress.set_position(0);
    tbb::parallel_for(std::size_t{0}, count, [&](std::size_t i) { remove_original(list->files[i], copies[i], progress); });
  }
  return input_folder;
}

}  // namespace

Path import_relative_path(const Path& file, const PathList& roots) {
  std::optional<Path> shortest;
  for (const Path& root : roots) {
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
  launch([files_mode = files_mode_, chosen = chosen_, input_folder = std::move(input_folder)](TaskProgress& progress) {
    return import_media(files_mode, chosen, input_folder, progress);
  });
  return {};
}

TaskList ImportMediaTask::chain_tasks() const { return make_chain<UpdateInputFileListTask>(); }

}  // namespace orvane
