#include "io/file_scan.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/text.hpp"
#include "io/ascmhl.hpp"
#include "io/file_calls.hpp"
#include "io/file_system.hpp"

namespace orvane {
namespace {

using Path = std::filesystem::path;

// What a walk does with what it meets: each regular file, and whether to enter a folder.
struct WalkVisitor {
  std::function<void(const Path&)> file;
  std::function<bool(const Path&)> enter;
};

// Walks every folder below `folder` that the visitor enters, in the order the file system lists
// them. A folder that cannot be listed, or whose listing breaks off, and an entry whose type
// cannot be read are named in `unreadable`, and the walk goes on with the rest. Fails only when
// `folder` itself cannot be opened.
Status walk(const Path& folder, const WalkVisitor& visitor, std::vector<Unreadable>& unreadable) {
  std::error_code error;
  std::filesystem::directory_iterator entries(folder, error);
  if (error) return fail(error.message());
  for (const std::filesystem::directory_iterator end; entries != end; entries.increment(error)) {
    if (error) break;
    const Path& path = entries->path();
    const auto type = entries->symlink_status(error).type();
    if (error) {
      unreadable.push_back({path, error.message()});
      error.clear();
    } else if (type == std::filesystem::file_type::directory && visitor.enter(path)) {
      if (auto walked = walk(path, visitor, unreadable); !walked) unreadable.push_back({path, walked.error().message()});
    } else if (type == std::filesystem::file_type::regular) {
      visitor.file(path);
    }
  }
  if (error) unreadable.push_back({folder, error.message()});
  return {};
}

}  // namespace

std::string could_not_be_read(std::size_t places) {
  return fmt::format("{} {} could not be read", places, places == 1 ? "folder or file" : "folders or files");
}

std::optional<Error> FileScan::problems() const {
  if (unreadable.empty()) return std::nullopt;
  std::vector<std::string> lines;
  for (const Unreadable& place : unreadable)
    lines.push_back(fmt::format("{}: {}", lossy_utf8(place.path.native()), place.reason));
  return Error(fmt::format("{}", fmt::join(lines, "\n"))).context(could_not_be_read(unreadable.size()));
}

Result<FileScan> recurse_files(const Path& folder, const std::function<void(const Path&)>& found) {
  FileScan scan;
  const WalkVisitor visitor{
      .file =
          [&](const Path& path) {
            if (is_temporary_name(path.filename().native())) return;  // being written: nobody's media
            scan.files.push_back(path);
            found(path);
          },
      // An ASC MHL history holds the hashes of the files beside it, not media.
      .enter = [](const Path& path) { return !is_history_folder_name(path.filename().native()); },
  };
  if (auto walked = walk(folder, visitor, scan.unreadable); !walked) return fail(walked.error());
  return scan;
}

TemporarySweep sweep_temporary_files(const Path& folder,
                                     const std::function<std::optional<Path>(const Path&)>& completes) {
  std::vector<Path> temporaries;
  std::vector<Unreadable> unreadable;  // left as it is: a later start sweeps what it can read then
  const WalkVisitor visitor{
      .file =
          [&](const Path& path) {
            if (is_temporary_name(path.filename().native())) temporaries.push_back(path);
          },
      .enter = [](const Path&) { return true; },
  };
  (void)walk(folder, visitor, unreadable);
  TemporarySweep sweep;
  for (const Path& temporary : temporaries) {
    if (const auto place = completes(temporary)) {
      // The only copy left stays under its temporary name when it cannot be placed.
      auto placed = move_file_no_replace(temporary, *place);
      if (placed && sync_folder(placed->parent_path())) ++sweep.completed;
      continue;
    }
    if (io::file_calls().unlink(temporary.c_str()) == 0) ++sweep.removed;
  }
  return sweep;
}

}  // namespace orvane
