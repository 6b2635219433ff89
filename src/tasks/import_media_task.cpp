#include "tasks/import_media_task.hpp"

#include <tbb/global_control.h>
#include <tbb/info.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <numeric>
#include <set>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/parallel.hpp"
#include "base/text.hpp"
#include "core/project_dirs.hpp"
#include "dialogs/dialogs.hpp"
#include "engine/import/import_record.hpp"
#include "engine/journal/project_journal.hpp"
#include "io/ascmhl.hpp"
#include "io/file_calls.hpp"
#include "io/file_scan.hpp"
#include "io/file_system.hpp"
#include "io/hasher.hpp"
#include "io/verified_copy.hpp"
#include "platform/platform.hpp"
#include "tasks/update_input_file_list_task.hpp"
#include "tools/original_location.hpp"

namespace orvane {
namespace {

constexpr int kFilesInFlight = 8;

// Calls body(i) for each of `count` files, kFilesInFlight of them at a time. Copying and reading
// back spend most of their time waiting for the disks (flushes, reads from the disk): more files in
// flight than there are cores keep the disks busy. oneTBB keeps one worker per core unless told
// otherwise, which would leave the arena no more threads than cores. The limit is the process's,
// so it is only ever raised here, never lowered below the cores' count.
template <class Body>
void for_each_file_in_flight(std::size_t count, Body&& body) {
  const tbb::global_control enough_workers(
      tbb::global_control::max_allowed_parallelism,
      static_cast<std::size_t>(std::max(kFilesInFlight, tbb::info::default_concurrency())));
  tbb::task_arena in_flight(kFilesInFlight);
  in_flight.execute([&] { parallel_for_each_index(count, body); });
}

bool is_below(const Path& file, const Path& folder) {
  const Path relative = file.lexically_relative(folder);
  return !relative.empty() && *relative.begin() != ".." && relative != ".";
}

struct ImportList {
  PathList roots;
  PathList files;
  Path picked_from;  // the folder holding the first picked file or folder; empty for a drop
  std::vector<Unreadable> unreadable;  // below the picked folders: nothing there was copied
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

// What to import: the `chosen` paths (a drop onto the window: folders among them are roots, the
// rest files), else what the user picks, with a picker that opens in `start`.
Result<ImportList> pick_import(bool files_mode, const PathList& chosen, const Path& start, const Path& input_folder,
                               TaskProgress& progress) {
  ImportList list;
  PathList folders;
  if (!chosen.empty()) {
    for (const Path& path : chosen) (std::filesystem::is_directory(path) ? folders : list.files).push_back(path);
  } else if (files_mode) {
    PickedPaths files = pick_import_files(start);
    if (!files || files->empty()) return fail("user did not pick any files");
    list.files = std::move(*files);
    list.picked_from = list.files.front().parent_path();
  } else {
    PickedPaths picked = pick_import_folders(start);
    if (!picked || picked->empty()) return fail("user did not pick any folders");
    folders = std::move(*picked);
    list.picked_from = without_trailing_separator(folders.front()).parent_path();
  }
  for (const Path& folder : folders) list.roots.push_back(without_trailing_separator(folder));
  for (const Path& root : list.roots) {
    auto found = recurse_files(root, [&](const auto& file) { report_found_file(progress, file); });
    if (!found) {
      list.unreadable.push_back({root, found.error().message()});
      continue;
    }
    list.files.insert(list.files.end(), found->files.begin(), found->files.end());
    list.unreadable.insert(list.unreadable.end(), found->unreadable.begin(), found->unreadable.end());
  }
  list.files = distinct_sources(list.files, input_folder);
  return list;
}

// Each file's size; 0 for one that cannot be read (its copy will say why).
std::vector<std::uint64_t> file_sizes(const PathList& files) {
  std::vector<std::uint64_t> sizes(files.size(), 0);
  parallel_for_each_index(files.size(), [&](std::size_t i) {
    std::error_code error;
    const auto size = std::filesystem::file_size(files[i], error);
    if (!error) sizes[i] = size;
  });
  return sizes;
}

// An earlier copy stands for this import's only when its own bytes, read back from the disk, have
// the hash of the bytes just read from `file`: the source may have changed since it was compared,
// and a backup's history names the hash of the bytes the backup holds.
Result<Path> confirmed_earlier_copy(const Path& file, const Path& copy, const std::string& source_hash, HashKind hash) {
  auto read_back = hash_file(copy, hash, true);
  if (!read_back) return fail(read_back.error());
  if (*read_back != source_hash)
    return fail(fmt::format("{} no longer reads as its earlier copy {}", file_name_text(file), lossy_utf8(copy.native())));
  return copy;
}

// The sources a backup folder must not overlap: the picked folders, or the picked files.
Status check_backups(const ImportList& list, const Path& input_folder, const PathList& backups) {
  std::error_code error;
  const auto real = [&](const Path& path) { return std::filesystem::weakly_canonical(path, error); };
  const auto overlap = [](const Path& a, const Path& b) { return a == b || is_below(a, b) || is_below(b, a); };
  const PathList& sources = list.roots.empty() ? list.files : list.roots;
  for (const Path& backup : backups) {
    const Path backup_real = real(backup);
    if (overlap(backup_real, real(input_folder)))
      return fail(fmt::format("the backup folder {} and the input folder overlap; nothing was copied",
                              lossy_utf8(backup.native())));
    for (const Path& source : sources)
      if (overlap(backup_real, real(source)))
        return fail(fmt::format("the backup folder {} and the picked {} overlap; nothing was copied",
                                lossy_utf8(backup.native()), lossy_utf8(source.native())));
  }
  return {};
}

// The nearest folder of `path` and above that exists: where a destination not made yet will live.
Path existing_folder(Path path) {
  std::error_code error;
  while (!std::filesystem::exists(path, error) && path.has_relative_path()) path = path.parent_path();
  return path;
}

// Refuses an import that a destination's disk cannot hold before anything is copied. A file's
// place already taken by a file of its size is taken to be an earlier import's copy; destinations
// on one disk share its free space.
Status check_free_space(const ImportList& list, const PathList& destinations, const std::vector<std::uint64_t>& sizes) {
  std::map<dev_t, std::pair<std::uint64_t, std::size_t>> needed;  // bytes, and the first destination on that disk
  for (std::size_t d = 0; d < destinations.size(); ++d) {
    const Path folder = existing_folder(destinations[d]);
    const auto disk = platform::identify_file(folder);
    if (!disk) continue;  // the copy itself will say why
    std::uint64_t& bytes = needed.try_emplace(disk->device, 0, d).first->second.first;
    for (std::size_t i = 0; i < list.files.size(); ++i) {
      std::error_code error;
      const Path place = destinations[d] / import_relative_path(list.files[i], list.roots);
      if (std::filesystem::file_size(place, error) != sizes[i] || error) bytes += sizes[i];
    }
  }
  for (const auto& [disk, need] : needed) {
    const Path& destination = destinations[need.second];
    std::error_code error;
    const auto space = std::filesystem::space(existing_folder(destination), error);
    if (error || space.available >= need.first) continue;
    return fail(fmt::format("the {} {} cannot hold this import: {} more space is needed; nothing was copied",
                            need.second == 0 ? "input folder" : "backup folder", lossy_utf8(destination.native()),
                            format_total_size(need.first - space.available)));
  }
  return {};
}

// What the copy of every file needs.
struct CopyPass {
  const ImportList& list;
  const PathList& destinations;  // the input folder first
  HashKind hash;
  const EarlierWorkingCopies& earlier;
  OriginalLocationTagger& tagger;
  ImportRecord* record;
};

// Copies one file into every destination folder (the input folder first) that has no copy of it
// yet, from one read of the file, and tags a new working copy with the file's location; its hash,
// and per destination where its verified copy is or why there is none. `unproven` says why the
// tagged working copy cannot be shown to hold the original's media, where it cannot.
Result<VerifiedCopies> import_one(std::size_t index, const CopyPass& pass, std::optional<std::string>& unproven,
                                  TaskProgress& progress) {
  const auto& [list, destinations, hash, earlier_copies, tagger, record] = pass;
  const Path& file = list.files[index];
  const std::string name = file.has_filename() ? file_name_text(file) : "unknown";
  const Path relative = import_relative_path(file, list.roots);
  progress.advance(1);
  std::vector<std::optional<Result<Path>>> placed(destinations.size());
  std::vector<std::pair<std::size_t, Path>> wanted;
  std::optional<EarlierCopy> tagged_earlier;  // the working copy is an earlier import's, tagged since
  for (std::size_t i = 0; i < destinations.size(); ++i) {
    const Path destination = destinations[i] / relative;
    if (auto earlier = same_file_among_numbered(file, destination)) {
      placed[i] = *earlier;
      continue;
    }
    if (auto tagged = i == 0 ? earlier_copies.find(file, destination) : std::nullopt) {
      placed[i] = tagged->copy;
      tagged_earlier = std::move(tagged);
      continue;
    }
    // The folders are in the journal before they are made.
    Status created = record ? record->created_folders(missing_folders(destination.parent_path(), destinations[i]))
                            : Status{};
    if (created) created = create_folders(destination.parent_path());
    if (!created)
      placed[i] = fail(created.error().context(fmt::format("failed to create dirs for {}", name)));
    else
      wanted.emplace_back(i, destination);
  }
  if (wanted.empty()) progress.set_status("already imported " + name);
  if (!wanted.empty()) progress.set_status("copying " + name);
  if (auto held = record ? record->will_copy(index, file, wanted) : Status{}; !held) {
    progress.set_status(fmt::format("not copying {}: {}", name, held.error().one_line()));
    return fail(held.error().context(fmt::format("failed to copy {}", name)));
  }
  PathList wanted_paths;
  for (const auto& [destination, path] : wanted) wanted_paths.push_back(path);
  auto copied = copy_verified(file, wanted_paths, hash);
  if (!copied) {
    progress.set_status(fmt::format("failed to copy {}: {}", name, copied.error().message()));
    return fail(copied.error().context(fmt::format("failed to copy {}", name)));
  }
  const bool working_copy_made_now = !placed[0];
  auto fresh = copied->copies.begin();
  std::vector<Result<Path>> copies;
  for (std::size_t i = 0; i < destinations.size(); ++i) {
    const bool made_now = !placed[i];
    if (!made_now && *placed[i] && i == 0 && tagged_earlier)
      placed[i] = EarlierWorkingCopies::confirmed(file, *tagged_earlier, hash_text(hash, copied->hash));
    else if (!made_now && *placed[i])
      placed[i] = confirmed_earlier_copy(file, **placed[i], copied->hash, hash);
    copies.push_back(placed[i] ? std::move(*placed[i]) : std::move(*fresh++));
    if (copies.back() && made_now && record) record->copied(index, i, *copies.back());
    if (copies.back()) continue;
    const Error reason = copies.back().error().context(
        fmt::format("failed to copy {} into {}", name, lossy_utf8(destinations[i].native())));
    progress.set_status(reason.one_line());
    copies.back() = fail(reason);
  }
  copied->copies = std::move(copies);
  // Only a verified copy is tagged, and where it cannot be (a format ExifTool does not write), the
  // copy stays as it is: the journal has its original's location too. The journal keeps what the
  // copy holds either way, by which a later import or an undo knows it; a tagged copy's hash is
  // on disk before the copy is, so that a run killed in between leaves a copy the journal knows.
  if (working_copy_made_now && copied->copies[0]) {
    const std::string source_hash = hash_text(hash, copied->hash);
    const auto will_hold = [&](const std::string& digest) {
      return record ? record->hashed(index, 0, source_hash, hash_text(HashKind::Xxh64, digest)) : Status{};
    };
    const auto tagged = tagger.tag(*copied->copies[0], file, will_hold);
    // Left as it was, the copy holds its original's bytes; what the journal failed to take is
    // reported when the run ends.
    const bool left_as_it_was = !tagged || tagged->result == MediaComparison::Differs;
    if (left_as_it_was && record) (void)record->hashed(index, 0, source_hash, source_hash);
    if (tagged && tagged->result != MediaComparison::Same)
      unproven = fmt::format("its tagged working copy cannot be shown to hold the same media: {}", tagged->reason);
  }
  if (!wanted.empty()) progress.set_status("copied " + name);
  progress.count_file(static_cast<std::uint64_t>(copied->size));
  return copied;
}

// Flushes every folder that holds a copy, up to its destination folder, so that the copies'
// names are on disk before any original goes.
Status sync_copy_folders(const std::vector<Result<VerifiedCopies>>& imports, const PathList& destinations) {
  std::set<Path> folders(destinations.begin(), destinations.end());
  for (const auto& imported : imports) {
    if (!imported) continue;
    for (std::size_t i = 0; i < imported->copies.size(); ++i) {
      if (!imported->copies[i]) continue;
      for (Path folder = imported->copies[i]->parent_path(); is_below(folder, destinations[i]);
           folder = folder.parent_path())
        folders.insert(folder);
    }
  }
  for (const Path& folder : folders)
    if (auto synced = sync_folder(folder); !synced) return synced;
  return {};
}

// The import's error when a file was not copied everywhere, or a place below the picked folders
// could not be read: each one with its reason. The readable files were copied all the same, but
// nothing may take the card for done.
Status import_problems(const ImportList& list, const std::vector<Result<VerifiedCopies>>& imports) {
  std::vector<std::string> reasons;
  for (const Unreadable& place : list.unreadable)
    reasons.push_back(fmt::format("{}: not copied: {}", lossy_utf8(place.path.native()), place.reason));
  std::size_t failed_files = 0;
  for (const auto& imported : imports) {
    std::vector<std::string> failed;
    if (!imported)
      failed.push_back(imported.error().detailed_text());
    else
      for (const auto& copy : imported->copies)
        if (!copy) failed.push_back(copy.error().detailed_text());
    if (failed.empty()) continue;
    ++failed_files;
    reasons.push_back(fmt::format("{}", fmt::join(failed, "\n")));
  }
  if (reasons.empty()) return {};
  std::vector<std::string> counts;
  if (!list.unreadable.empty()) counts.push_back(could_not_be_read(list.unreadable.size()));
  if (failed_files > 0) counts.push_back(fmt::format("failed to copy {} of {} files", failed_files, imports.size()));
  const bool some_copied = failed_files < imports.size();
  return fail(Error(fmt::format("{}", fmt::join(reasons, "\n")))
                  .context(fmt::format("{}{}", some_copied ? "finished with problems: " : "", fmt::join(counts, "; "))));
}

// Why `file` must stay: a copy that is missing or does not stand for it, or a source that no
// longer reads as it did.
std::optional<std::string> reason_to_keep(const Path& file, const Result<VerifiedCopies>& imported,
                                          const std::optional<std::string>& unproven, HashKind hash) {
  if (!imported) return imported.error().one_line();
  for (const auto& copy : imported->copies)
    if (!copy) return copy.error().one_line();
  if (unproven) return unproven;
  if (auto confirmed = confirm_source(file, *imported, hash); !confirmed) return confirmed.error().one_line();
  return std::nullopt;
}

// An original goes only when every destination holds a verified copy and a second read of it
// gives the same hash; otherwise why it stays.
std::optional<std::string> remove_original(const Path& file, const Result<VerifiedCopies>& imported,
                                           const std::optional<std::string>& unproven, HashKind hash,
                                           TaskProgress& progress) {
  const std::string name = file_name_text(file);
  progress.advance(1);
  progress.set_status("verifying " + name);
  if (auto reason = reason_to_keep(file, imported, unproven, hash)) {
    progress.set_status(fmt::format("kept {}: {}", name, *reason));
    return fmt::format("{}: {}", name, *reason);
  }
  progress.set_status("deleting " + name);
  if (io::file_calls().unlink(file.c_str()) != 0) {
    const std::string why = std::strerror(errno);
    progress.set_status(fmt::format("failed to delete {}: {}", name, why));
    return fmt::format("{}: {}", name, why);
  }
  return std::nullopt;
}

// The folder whose history records `relative`'s copy in `destination`: the copied folder it
// lies in, or the destination itself for a file picked on its own.
Path history_folder(const Path& destination, const Path& relative) {
  if (std::distance(relative.begin(), relative.end()) < 2) return destination;
  return destination / *relative.begin();
}

std::chrono::system_clock::time_point system_time(const timespec& time) {
  return std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
      std::chrono::seconds(time.tv_sec) + std::chrono::nanoseconds(time.tv_nsec)));
}

// One copied folder's next generation: the files with a verified copy there, and those not copied.
struct HistoryGeneration {
  std::vector<MhlEntry> entries;
  std::vector<std::string> not_copied;  // "relative/path: reason"
};

// Adds a generation to the ASC MHL history of every copied folder in every backup folder, listing
// each file that has a verified copy there and naming each one that was not copied; what the
// user should hear about.
std::vector<std::string> record_histories(const ImportList& list, const std::vector<Result<VerifiedCopies>>& imports,
                                          const PathList& destinations, HashKind hash, TaskProgress& progress) {
  std::map<Path, HistoryGeneration> histories;
  for (std::size_t d = 1; d < destinations.size(); ++d) {
    const auto not_copied = [&](const Path& source, const Error& error) {
      const Path relative = import_relative_path(source, list.roots);
      const Path folder = history_folder(destinations[d], relative);
      histories[folder].not_copied.push_back(
          fmt::format("{}: {}", lossy_utf8((destinations[d] / relative).lexically_relative(folder).generic_string()),
                      error.one_line()));
    };
    for (std::size_t i = 0; i < imports.size(); ++i) {
      if (!imports[i] || !imports[i]->copies[d]) {
        not_copied(list.files[i], imports[i] ? imports[i]->copies[d].error() : imports[i].error());
        continue;
      }
      const Path folder = history_folder(destinations[d], import_relative_path(list.files[i], list.roots));
      const Path& copy = *imports[i]->copies[d];
      histories[folder].entries.push_back({lossy_utf8(copy.lexically_relative(folder).generic_string()),
                                           static_cast<std::uint64_t>(imports[i]->size),
                                           system_time(imports[i]->modified), hash, imports[i]->hash});
    }
    for (const Unreadable& place : list.unreadable) not_copied(place.path, Error(place.reason));
  }
  std::vector<std::string> notes;
  const auto now = std::chrono::system_clock::now();
  for (auto& [folder, generation] : histories) {
    // A folder of which nothing was copied gets no history: the outcome names its files.
    auto& entries = generation.entries;
    if (entries.empty()) continue;
    progress.set_status("writing the ASC MHL history of " + lossy_utf8(folder.native()));
    std::sort(entries.begin(), entries.end(), [](const MhlEntry& a, const MhlEntry& b) { return a.path < b.path; });
    auto appended = append_generation(folder, entries, now, generation.not_copied);
    if (!appended)
      notes.push_back(appended.error().context("the ASC MHL history could not be written").one_line());
    else if (appended->notice)
      notes.push_back(*appended->notice);
  }
  for (const auto& note : notes) progress.set_status(note);
  return notes;
}

// Removes every original that is proven safe to remove; the error names each kept one.
Status remove_originals(const ImportList& list, const std::vector<Result<VerifiedCopies>>& imports,
                        const std::vector<std::optional<std::string>>& unproven,
                        const PathList& destinations, HashKind hash, TaskProgress& progress) {
  if (auto synced = sync_copy_folders(imports, destinations); !synced)
    return fail(synced.error().context("the copies could not be flushed to disk; every original was kept"));
  const std::size_t count = list.files.size();
  progress.set_total_count(count);
  progress.set_position(0);
  std::vector<std::optional<std::string>> kept(count);
  for_each_file_in_flight(
      count, [&](std::size_t i) { kept[i] = remove_original(list.files[i], imports[i], unproven[i], hash, progress); });
  std::vector<std::string> reasons;
  for (const auto& reason : kept)
    if (reason) reasons.push_back(*reason);
  if (reasons.empty()) return {};
  return fail(fmt::format("kept {} of {} originals: {}", reasons.size(), count, fmt::join(reasons, "; ")));
}

Result<ImportValues> import_media(bool files_mode, const PathList& chosen, std::optional<bool> keep_originals,
                                  ImportValues values, HashKind hash, TaskProgress& progress) {
  progress.set_status("opening file dialogue");
  auto list = pick_import(files_mode, chosen, values.picked_from, values.input_folder, progress);
  if (!list) return fail(list.error());
  if (auto checked = check_backups(*list, values.input_folder, values.backup_folders); !checked)
    return fail(checked.error());
  PathList destinations = {values.input_folder};
  destinations.insert(destinations.end(), values.backup_folders.begin(), values.backup_folders.end());
  const std::vector<std::uint64_t> sizes = file_sizes(list->files);
  if (auto room = check_free_space(*list, destinations, sizes); !room) return fail(room.error());
  const DialogAnswer keep =
      keep_originals ? (*keep_originals ? DialogAnswer::Yes : DialogAnswer::No)
                     : ask_keep_originals(list->files.size(), std::accumulate(sizes.begin(), sizes.end(), std::uint64_t{0}));
  if (keep != DialogAnswer::Yes && keep != DialogAnswer::No) return fail("user cancelled import");

  const std::size_t count = list->files.size();
  progress.set_total_count(count);
  progress.set_position(0);

  auto dirs = get_project_dir();
  if (!dirs) return fail(dirs.error());
  auto tagger = OriginalLocationTagger::start(dirs->cache_dir);
  if (!tagger) return fail(tagger.error());
  JournaledRun<ImportRecord> journaled({store::RunKind::import, values.input_folder}, destinations.size());
  if (journaled.refused()) return fail(journaled.refused()->message() + "; nothing was copied");
  const EarlierWorkingCopies earlier = EarlierWorkingCopies::of(list->files);
  const CopyPass pass{*list, destinations, hash, earlier, *tagger, journaled.record()};
  std::vector<Result<VerifiedCopies>> imports(count, fail("not copied"));
  std::vector<std::optional<std::string>> unproven(count);
  for_each_file_in_flight(count, [&](std::size_t i) { imports[i] = import_one(i, pass, unproven[i], progress); });
  std::vector<std::string> notes = record_histories(*list, imports, destinations, hash, progress);
  const Status removed =
      keep == DialogAnswer::No ? remove_originals(*list, imports, unproven, destinations, hash, progress) : Status{};
  if (!removed) notes.push_back(removed.error().message());
  const Status failed = import_problems(*list, imports);
  if (!failed) notes.insert(notes.begin(), failed.error().causes().begin(), failed.error().causes().end());
  if (!notes.empty()) progress.set_outcome(fmt::format("{}", fmt::join(notes, "\n")));
  if (!failed) return journaled.failed(failed.error());
  if (!removed) return journaled.failed(removed.error());
  journaled.finished(progress);
  if (!list->picked_from.empty()) values.picked_from = list->picked_from;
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
