#include "engine/import/import_files.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <numeric>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/parallel.hpp"
#include "base/text.hpp"
#include "core/project_dirs.hpp"
#include "engine/import/import_record.hpp"
#include "engine/import/known_cards.hpp"
#include "engine/import/offload_report.hpp"
#include "engine/journal/project_journal.hpp"
#include "engine/steps/file_steps.hpp"
#include "io/ascmhl.hpp"
#include "io/file_calls.hpp"
#include "io/file_system.hpp"
#include "io/verified_copy.hpp"
#include "platform/platform.hpp"
#include "tools/original_location.hpp"

namespace orvane {
namespace {

using Path = std::filesystem::path;
using PathList = std::vector<Path>;

// Copying and reading back spend most of their time waiting for the disks.
constexpr int kFilesInFlight = 8;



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
    if (!error && !input.empty() && lies_below(real, input)) continue;
    distinct.push_back(file);
  }
  return distinct;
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
Status check_backups(const ImportSources& list, const Path& input_folder, const PathList& backups) {
  std::error_code error;
  const auto real = [&](const Path& path) { return std::filesystem::weakly_canonical(path, error); };
  const auto overlap = [](const Path& a, const Path& b) { return a == b || lies_below(a, b) || lies_below(b, a); };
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
Status check_free_space(const ImportSources& list, const PathList& destinations, const std::vector<std::uint64_t>& sizes) {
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



// Where a file's copies stand before this import copies it: per destination, the copy an earlier
// import made that still reads as the file, if any.
struct EarlierPlaces {
  std::vector<std::optional<Path>> copies;  // one a destination
  std::optional<EarlierCopy> tagged;        // the working copy, tagged since it was made
};

// Finds each file's earlier copies, and plans a step that copies it to every destination
// without one.
std::vector<FileStep> copy_steps(const ImportPlan& plan, const EarlierWorkingCopies& working,
                                 std::vector<EarlierPlaces>& earlier) {
  const auto& [sources, destinations, sizes] = plan;
  earlier.assign(sources.files.size(), EarlierPlaces{std::vector<std::optional<Path>>(destinations.size()), {}});
  std::vector<FileStep> steps(sources.files.size());
  for_each_index_in_flight(sources.files.size(), kFilesInFlight, [&](std::size_t i) {
    const Path& file = sources.files[i];
    const Path relative = import_relative_path(file, sources.roots);
    steps[i].source = file;
    for (std::size_t d = 0; d < destinations.size(); ++d) {
      const Path place = destinations[d] / relative;
      if (auto copy = same_file_among_numbered(file, place)) {
        earlier[i].copies[d] = *copy;
      } else if (auto tagged = d == 0 ? working.find(file, place) : std::nullopt) {
        earlier[i].copies[d] = tagged->copy;
        earlier[i].tagged = std::move(tagged);
      } else {
        (steps[i].destination.empty() ? steps[i].destination : steps[i].also.emplace_back()) = place;
      }
    }
  });
  return steps;
}

// How an import makes a step: one read of the file copies it to each of its places, and a new
// working copy is tagged with the file's location; each file's hash, and per destination where
// its verified copy is or why there is none, are kept for the histories and the removal.
class ImportCopies final : public StepAction {
 public:
  ImportCopies(const ImportPlan& plan, HashKind hash, std::vector<EarlierPlaces> earlier, OriginalLocationTagger& tagger,
               ImportRecord* record)
      : plan_(plan), hash_(hash), earlier_(std::move(earlier)), tagger_(tagger), record_(record),
        copies(plan.sources.files.size(), fail("not copied")), unproven(plan.sources.files.size()) {}

  Result<PathList> make(std::size_t index, const FileStep& step, TaskProgress& progress) override;
  bool takes_the_source() const override { return false; }
  int in_flight() const override { return kFilesInFlight; }

 private:
  void tag_working_copy(std::size_t index, const Path& copy, const std::string& source_hash);
  void record_backup_hashes(std::size_t index, const VerifiedCopies& copied);

  const ImportPlan& plan_;
  HashKind hash_;
  std::vector<EarlierPlaces> earlier_;
  OriginalLocationTagger& tagger_;
  ImportRecord* record_;

 public:
  std::vector<Result<VerifiedCopies>> copies;  // one a file
  // Why a file's tagged working copy cannot be shown to hold the original's media, where it cannot.
  std::vector<std::optional<std::string>> unproven;
};

Result<PathList> ImportCopies::make(std::size_t index, const FileStep& step, TaskProgress& progress) {
  const Path& file = step.source;
  const std::string name = file.has_filename() ? file_name_text(file) : "unknown";
  const auto& destinations = plan_.destinations;
  const EarlierPlaces& earlier = earlier_[index];
  // Per destination: why it gets no copy now, where its folder could not be made.
  std::vector<std::optional<Error>> no_folder(destinations.size());
  PathList wanted;
  const PathList places = step.places();
  for (std::size_t d = 0, place = 0; d < destinations.size(); ++d) {
    if (earlier.copies[d]) continue;
    const Path& copy = places[place++];
    Status created = record_ ? record_->creating_folders(missing_folders(copy.parent_path(), destinations[d])) : Status{};
    if (created) created = create_folders(copy.parent_path());
    if (created)
      wanted.push_back(copy);
    else
      no_folder[d] = created.error().context(fmt::format("failed to create dirs for {}", name));
  }
  progress.set_status((places.empty() ? "already imported " : "copying ") + name);
  auto copied = copy_verified(file, wanted, hash_);
  if (!copied) {
    progress.set_status(fmt::format("failed to copy {}: {}", name, copied.error().message()));
    copies[index] = fail(copied.error().context(fmt::format("failed to copy {}", name)));
    return fail(copies[index].error());
  }
  auto fresh = copied->copies.begin();
  std::vector<Result<Path>> placed;
  PathList made;
  for (std::size_t d = 0; d < destinations.size(); ++d) {
    if (no_folder[d]) {
      placed.push_back(fail(*no_folder[d]));
    } else if (!earlier.copies[d]) {
      placed.push_back(std::move(*fresh++));
      if (placed.back()) made.push_back(*placed.back());
    } else if (d == 0 && earlier.tagged) {
      placed.push_back(EarlierWorkingCopies::confirmed(file, *earlier.tagged, hash_text(hash_, copied->hash)));
    } else {
      placed.push_back(confirmed_earlier_copy(file, *earlier.copies[d], copied->hash, hash_));
    }
    if (placed.back()) continue;
    const Error reason = placed.back().error().context(
        fmt::format("failed to copy {} into {}", name, lossy_utf8(destinations[d].native())));
    progress.set_status(reason.one_line());
    placed.back() = fail(reason);
  }
  copied->copies = std::move(placed);
  record_backup_hashes(index, *copied);
  if (!earlier.copies[0] && copied->copies[0]) tag_working_copy(index, *copied->copies[0], hash_text(hash_, copied->hash));
  if (!places.empty()) progress.set_status("copied " + name);
  progress.count_file(static_cast<std::uint64_t>(copied->size));
  copies[index] = std::move(*copied);
  return made;
}

// Only a verified copy is tagged, and where it cannot be (a format ExifTool does not write), the
// copy stays as it is: the journal has its original's location too. The journal keeps what the
// copy holds either way, by which a later import or an undo knows it; a tagged copy's hash is on
// disk before the copy is, so that a run killed in between leaves a copy the journal knows.
void ImportCopies::tag_working_copy(std::size_t index, const Path& copy, const std::string& source_hash) {
  const auto will_hold = [&](const std::string& digest) {
    return record_ ? record_->hashed(index, 0, source_hash, hash_text(HashKind::Xxh64, digest)) : Status{};
  };
  const auto tagged = tagger_.tag(copy, plan_.sources.files[index], will_hold);
  // Left as it was, the copy holds its original's bytes; what the journal failed to take is
  // reported when the run ends.
  const bool left_as_it_was = !tagged || tagged->result == MediaComparison::Differs;
  if (left_as_it_was && record_) (void)record_->hashed(index, 0, source_hash, source_hash);
  if (tagged && tagged->result != MediaComparison::Same)
    unproven[index] = fmt::format("its tagged working copy cannot be shown to hold the same media: {}", tagged->reason);
}

// A backup's copy holds the bytes it was made from: the journal keeps their hash for the check of
// whether its card may be formatted. What it fails to take is reported when the run ends.
void ImportCopies::record_backup_hashes(std::size_t index, const VerifiedCopies& copied) {
  if (!record_) return;
  const std::string hash = hash_text(hash_, copied.hash);
  for (std::size_t d = 1; d < plan_.destinations.size(); ++d)
    if (!earlier_[index].copies[d] && copied.copies[d]) (void)record_->hashed(index, d, hash, hash);
}

// A file the loop did not copy: where the run stopped, it and every file not tried name why.
void name_files_not_copied(const ImportSources& list, const AppliedSteps& applied, ImportCopies& action) {
  if (!applied.stopped) return;
  const std::string stopped_at = file_name_text(list.files[applied.stopped->index]);
  for (std::size_t i = 0; i < list.files.size(); ++i) {
    const std::string name = file_name_text(list.files[i]);
    if (i == applied.stopped->index)
      action.copies[i] = fail(applied.stopped->error.context(fmt::format("failed to copy {}", name)));
    else if (applied.outcomes[i] == StepOutcome::not_tried)
      action.copies[i] = fail(fmt::format("{} was not copied: the import stopped at {}", name, stopped_at));
  }
}

// The import's error when a file was not copied everywhere, or a place below the picked folders
// could not be read: each one with its reason. The readable files were copied all the same, but
// nothing may take the card for done.
Status import_problems(const ImportSources& list, const std::vector<Result<VerifiedCopies>>& imports) {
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
// user should hear about. Each history written is left in `history_folders` by its copied folder.
std::vector<std::string> record_histories(const ImportSources& list, const std::vector<Result<VerifiedCopies>>& imports,
                                          const PathList& destinations, HashKind hash, TaskProgress& progress,
                                          std::map<Path, Path>& history_folders) {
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
    if (appended) history_folders[folder] = appended->file.parent_path();
  }
  for (const auto& note : notes) progress.set_status(note);
  return notes;
}

// Removes every original that is proven safe to remove; the error names each kept one.
Status remove_proven_originals(const ImportSources& list, const std::vector<Result<VerifiedCopies>>& imports,
                        const std::vector<std::optional<std::string>>& unproven,
                        HashKind hash, TaskProgress& progress) {
  const std::size_t count = list.files.size();
  progress.set_total_count(count);
  progress.set_position(0);
  std::vector<std::optional<std::string>> kept(count);
  for_each_index_in_flight(
      count, kFilesInFlight, [&](std::size_t i) { kept[i] = remove_original(list.files[i], imports[i], unproven[i], hash, progress); });
  std::vector<std::string> reasons;
  for (const auto& reason : kept)
    if (reason) reasons.push_back(*reason);
  if (reasons.empty()) return {};
  return fail(fmt::format("kept {} of {} originals: {}", reasons.size(), count, fmt::join(reasons, "; ")));
}


}  // namespace

ImportSources gather_import(const PathList& files, const PathList& folders, const Path& input_folder,
                            TaskProgress& progress) {
  ImportSources list;
  list.files = files;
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

std::uint64_t ImportPlan::total_size() const { return std::accumulate(sizes.begin(), sizes.end(), std::uint64_t{0}); }

Result<ImportPlan> plan_import(ImportSources sources, const Path& input_folder, const PathList& backup_folders) {
  if (auto checked = check_backups(sources, input_folder, backup_folders); !checked) return fail(checked.error());
  ImportPlan plan{std::move(sources), {input_folder}, {}};
  plan.destinations.insert(plan.destinations.end(), backup_folders.begin(), backup_folders.end());
  plan.sizes = file_sizes(plan.sources.files);
  if (auto room = check_free_space(plan.sources, plan.destinations, plan.sizes); !room) return fail(room.error());
  return plan;
}

Status apply_import(const ImportPlan& picked, bool remove_originals, HashKind hash, TaskProgress& progress) {
  const auto started = std::chrono::system_clock::now();
  progress.set_status("looking for earlier imports of the picked cards");
  const std::vector<KnownCard> cards = identify_cards(picked.sources);
  std::vector<std::string> card_lines;
  const ImportPlan plan = without_offloaded(picked, cards, remove_originals, card_lines);
  for (const std::string& line : card_lines) progress.set_status(line);
  const ImportSources& list = plan.sources;
  progress.set_total_count(list.files.size());
  progress.set_position(0);
  auto dirs = get_project_dir();
  if (!dirs) return fail(dirs.error());
  auto tagger = OriginalLocationTagger::start(dirs->cache_dir);
  if (!tagger) return fail(tagger.error());
  JournaledRun<ImportRecord> journaled({store::RunKind::import, plan.destinations.front()}, plan.destinations);
  if (journaled.refused()) return fail(journaled.refused()->message() + "; nothing was copied");
  std::vector<store::CardRecord> records;
  for (const KnownCard& known : cards) records.push_back(card_record(known.card, 0));
  if (auto kept = journaled.record()->cards(std::move(records)); !kept)
    return journaled.failed(kept.error().context("nothing was copied"));
  progress.set_status("looking for earlier copies");
  std::vector<EarlierPlaces> earlier;
  const std::vector<FileStep> steps = copy_steps(plan, EarlierWorkingCopies::of(list.files), earlier);
  ImportCopies copies(plan, hash, std::move(earlier), *tagger, journaled.record());
  const AppliedSteps applied =
      apply_steps(steps, {}, journaled.record(), StepFolders{plan.destinations, false}, progress, copies);
  name_files_not_copied(list, applied, copies);
  std::map<Path, Path> history_folders;
  std::vector<std::string> notes =
      record_histories(list, copies.copies, plan.destinations, hash, progress, history_folders);
  notes.insert(notes.begin(), card_lines.begin(), card_lines.end());
  const ImportResults results{plan, copies.copies, hash, journaled.record()->run(), started};
  for (const KnownCard& known : cards)
    for (std::string& note : write_offload_reports(known, results, history_folders, dirs->data_dir, progress))
      notes.push_back(std::move(note));
  Status removed;
  if (remove_originals && applied.not_flushed)
    removed = fail(fmt::format("the copies could not be flushed to disk; every original was kept: {}", *applied.not_flushed));
  else if (remove_originals)
    removed = remove_proven_originals(list, copies.copies, copies.unproven, hash, progress);
  if (!removed) notes.push_back(removed.error().message());
  const Status failed = import_problems(list, copies.copies);
  if (!failed) notes.insert(notes.begin(), failed.error().causes().begin(), failed.error().causes().end());
  if (!notes.empty()) progress.set_outcome(fmt::format("{}", fmt::join(notes, "\n")));
  if (!failed) return journaled.failed(failed.error());
  if (!removed) return journaled.failed(removed.error());
  journaled.finished(progress);
  return {};
}

Path import_relative_path(const Path& file, const PathList& roots) {
  std::optional<Path> shortest;
  for (const Path& picked : roots) {
    const Path root = without_trailing_separator(picked);
    const Path parent = root.parent_path();
    if (parent.empty() || parent == root) continue;  // a root of a volume has no parent to keep its name under
    if (!lies_below(file, root)) continue;
    const Path relative = file.lexically_relative(parent);
    if (!shortest || relative.native().size() < shortest->native().size()) shortest = relative;
  }
  return shortest.value_or(file.filename());
}

Path without_trailing_separator(Path root) {
  while (!root.has_filename() && root.has_relative_path()) root = root.parent_path();
  return root;
}

}  // namespace orvane
