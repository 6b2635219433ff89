#include "engine/sort/sort_files.hpp"

#include <time.h>

#include <algorithm>
#include <cmath>
#include <compare>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/parallel.hpp"
#include "base/text.hpp"
#include "engine/clocks/clock_solve.hpp"
#include "engine/clocks/timecode_sets.hpp"
#include "engine/journal/run_log.hpp"
#include "engine/media/file_metadata.hpp"
#include "engine/media/process_files.hpp"
#include "engine/timeline/processed_name.hpp"
#include "engine/timeline/stranded_files.hpp"
#include "io/file_system.hpp"

namespace orvane {
namespace {

using std::filesystem::path;

__extension__ using Int128 = __int128;

// Entries of devices the solve could not place sort after all others.
constexpr double kNoGlobalTime = std::numeric_limits<double>::max();
constexpr std::uint64_t kLastKey = std::numeric_limits<std::uint64_t>::max();
constexpr std::string_view kUnidentifiedFileType = "unidentified file type";

// A device as the outcome's notes name it: a file whose metadata name no device (a settings text)
// is of the device without a name, which would read as a blank.
std::string device_named_in_notes(const DeviceId& device) {
  std::string label = device_label(device);
  return label.empty() ? "the unnamed device" : label;
}

// Whole milliseconds of a global time; negative times and NaN count as 0, times beyond the range
// as the last key. Dates a file: its key plus t0 saturating at the last key means no date.
std::uint64_t order_key(double global_time) {
  if (!(global_time > 0)) return 0;
  if (global_time >= 0x1p64) return kLastKey;
  return static_cast<std::uint64_t>(global_time);
}

struct Placement {
  // A rename typed by the user: its clock is no device's, so it comes before everything placed on
  // the common clock, in the order the renames were made (by its reading).
  bool before_all;
  double global_time;  // NaN counts as 0
  DeviceTime time;
  DataValue value;
};

// Code-showing devices by number first, then cameras by name, then timecode generators.
std::strong_ordering compare_devices(const DeviceId& a, const DeviceId& b) {
  if (a.index() != b.index()) return a.index() <=> b.index();
  return std::visit(
      [&](const auto& id) { return id.value <=> std::get<std::decay_t<decltype(id)>>(b).value; }, a);
}

// The walk's order, the same for the same timeline on every run: the renames typed by the user
// first, then the common clock, negative times included; entries at the same time by device and
// reading, and the facts of one reading in the order of their kinds (a still's settings codes
// before the still itself).
bool placed_before(const Placement& a, const Placement& b) {
  if (a.before_all != b.before_all) return a.before_all;
  if (!a.before_all) {
    const double ta = std::isnan(a.global_time) ? 0.0 : a.global_time;
    const double tb = std::isnan(b.global_time) ? 0.0 : b.global_time;
    if (ta != tb) return ta < tb;
    if (const auto device = compare_devices(a.time.device_id, b.time.device_id); device != 0) return device < 0;
  }
  if (a.time.internal_clock != b.time.internal_clock) return a.time.internal_clock < b.time.internal_clock;
  if (a.value.index() != b.value.index()) return a.value.index() < b.value.index();
  const auto* media_a = std::get_if<MediaCreated>(&a.value);
  const auto* media_b = std::get_if<MediaCreated>(&b.value);
  return media_a && media_b && media_a->value < media_b->value;  // a burst stamped with one reading
}

// Where a file lies on the common clock: by its timecode where it carried one (the generator's
// line is fitted to many frame-exact readings), else by its device's own stamp. A timecode the
// solve set aside, as disagreeing with the device's other links (a box jammed again mid-take),
// places nothing.
std::optional<double> placed_time(const ClockSolution& solution, const DeviceTime& time,
                                  const std::unordered_map<DeviceTime, DeviceTime>& timecodes) {
  if (const auto timecode = timecodes.find(time); timecode != timecodes.end())
    if (std::ranges::find(solution.dropped_links, ClockLink{timecode->second, time}) == solution.dropped_links.end())
      if (auto placed = get_global_time(solution, timecode->second)) return placed;
  return get_global_time(solution, time);
}

// The parked entries on the common clock, in its order, after the renames typed by the user, so
// that rename codes still take over where they are placed. A media entry of a camera whose videos
// have their own clock but that does not know its kind (from a file name, an undo or an older
// timeline) is of the kind processing reads it as. A media file that carried timecode is placed
// by it (`timecodes`, from timecode_starts).
std::vector<Placement> placements_in_time_order(EntrySet entries, const ClockSolution& solution,
                                                const std::unordered_map<DeviceTime, DeviceTime>& timecodes) {
  std::vector<Placement> list;
  list.reserve(entries.size());
  for (auto it = entries.begin(); it != entries.end();) {
    TimelineEntry entry = std::move(entries.extract(it++).value());
    if (const auto* media = std::get_if<MediaCreated>(&entry.val);
        media && !entry.time.kind && solution.video_offsets.contains(entry.time.device_id))
      entry.time.kind = media_kind_of(media->value);
    const bool before_all = renames_from_start(entry.time, entry.val);
    const double global_time = (std::holds_alternative<MediaCreated>(entry.val)
                                    ? placed_time(solution, entry.time, timecodes)
                                    : get_global_time(solution, entry.time))
                                   .value_or(kNoGlobalTime);
    list.push_back({before_all, global_time, entry.time, std::move(entry.val)});
  }
  std::stable_sort(list.begin(), list.end(), placed_before);
  return list;
}

// A setting that takes over on the common clock: the scene, take or production a file is sorted under.
struct Change {
  double global_time;
  double sigma_ms;
  std::string before;
  std::string after;
};

// The label of a setting a change gives, or nothing for a value that is no such setting.
std::optional<std::string> setting_label(const DataValue& value) {
  if (const auto* scene = std::get_if<SceneName>(&value)) return "Scene " + scene->value;
  if (const auto* take = std::get_if<TakeNumber>(&value)) return fmt::format("Take {}", take->value);
  if (const auto* production = std::get_if<ProductionName>(&value)) return "Production " + production->value;
  return std::nullopt;
}

// Each change of scene, take or production along the walk, with what it followed.
std::vector<Change> setting_changes(const std::vector<Placement>& list, const ClockSolution& solution) {
  std::vector<Change> changes;
  std::map<std::size_t, std::string> current;  // by the value's kind
  for (const Placement& placement : list) {
    const auto label = setting_label(placement.value);
    if (!label || placement.before_all || placement.global_time == kNoGlobalTime) continue;
    auto [found, first] = current.try_emplace(placement.value.index(), *label);
    if (first || found->second == *label) continue;
    const double sigma = global_time_sigma(solution, placement.time).value_or(0.0);
    changes.push_back({placement.global_time, sigma, std::exchange(found->second, *label), *label});
  }
  return changes;
}

// The files whose time, within about two of its standard deviations, could fall on the other side
// of a change than the one the sort puts them on: "IMG_0042.JPG: Scene 3 or Scene 4, 0.8 s from the change".
std::vector<std::string> uncertain_placements(const std::vector<Placement>& list, const ClockSolution& solution) {
  constexpr double kSigmas = 2.0;
  const std::vector<Change> changes = setting_changes(list, solution);
  std::vector<std::string> uncertain;
  if (changes.empty()) return uncertain;
  for (const Placement& placement : list) {
    const auto* media = std::get_if<MediaCreated>(&placement.value);
    if (!media || placement.global_time == kNoGlobalTime) continue;
    const double sigma = global_time_sigma(solution, placement.time).value_or(0.0);
    for (const Change& change : changes) {
      const double apart_ms = std::fabs(placement.global_time - change.global_time);
      if (apart_ms > kSigmas * std::hypot(sigma, change.sigma_ms)) continue;
      uncertain.push_back(fmt::format("{}: {} or {}, {:.1f} s from the change",
                                      file_name_text(recovered_file_name(media->value)), change.before, change.after,
                                      apart_ms / 1000.0));
      break;
    }
  }
  return uncertain;
}

// What the codes placed so far have announced.
struct Announced {
  std::string production = "undefined production";
  std::string scene = "scene undefined";
  std::int32_t scene_counter = 0;
  std::uint32_t take = 0;
  bool scene_folders = false;
  bool take_folders = false;
  std::unordered_map<DeviceId, std::string> device_names;
};

void take_note(Announced& announced, const DataValue& value) {
  if (const auto* production = std::get_if<ProductionName>(&value)) {
    announced.production = production->value;
  } else if (const auto* scene = std::get_if<SceneName>(&value)) {
    if (scene->value == announced.scene) return;
    announced.scene = scene->value;
    ++announced.scene_counter;
  } else if (const auto* take = std::get_if<TakeNumber>(&value)) {
    announced.take = take->value;
  } else if (const auto* scene_folders = std::get_if<EnableSceneName>(&value)) {
    announced.scene_folders = scene_folders->value;
  } else if (const auto* take_folders = std::get_if<EnableTakeNumber>(&value)) {
    announced.take_folders = take_folders->value;
  } else if (const auto* rename = std::get_if<RenameDevice>(&value)) {
    announced.device_names.insert_or_assign(rename->device, rename->new_name);
  }
}

// The local zone's offset from UTC now: "+10:00", or "+05:30:15" when it has seconds.
std::optional<std::string> current_zone_offset() {
  const time_t now = ::time(nullptr);
  struct tm local {};
  if (!::localtime_r(&now, &local)) return std::nullopt;
  const long offset = local.tm_gmtoff;
  const long size = offset < 0 ? -offset : offset;
  std::string text = fmt::format("{}{:02}:{:02}", offset < 0 ? '-' : '+', size / 3600, size / 60 % 60);
  if (size % 60 != 0) text += fmt::format(":{:02}", size % 60);
  return text;
}

// Milliseconds since 1970 of a global time: its whole milliseconds after t0 (NaN as 0);
// nothing when that lies beyond any calendar.
std::optional<Int128> instant_ms(double global_time, std::uint64_t t0) {
  if (std::isnan(global_time)) return Int128{t0};
  const double whole = std::trunc(global_time);
  if (std::fabs(whole) >= 0x1p100) return std::nullopt;
  return static_cast<Int128>(whole) + t0;
}

// The local date of an instant: "05-03-2024".
std::optional<std::string> local_date(Int128 ms) {
  Int128 seconds = ms / 1000;
  if (ms % 1000 < 0) --seconds;  // the second that holds the instant, also before 1970
  if (seconds < std::numeric_limits<time_t>::min() || seconds > std::numeric_limits<time_t>::max())
    return std::nullopt;
  const auto time = static_cast<time_t>(seconds);
  struct tm local {};
  if (!::localtime_r(&time, &local)) return std::nullopt;
  char date[64];
  if (std::strftime(date, sizeof date, "%d-%m-%Y", &local) == 0) return std::nullopt;
  return date;
}

// The date folder of a global time, "05-03-2024 +10_00"; nothing for an entry without one.
Result<std::optional<std::string>> date_folder(double global_time, std::uint64_t t0) {
  const std::uint64_t key = order_key(global_time);
  if (key >= kLastKey - t0) return std::nullopt;  // the sum saturates at the last key
  const auto ms = instant_ms(global_time, t0);
  auto date = ms ? local_date(*ms) : std::nullopt;
  auto zone = current_zone_offset();
  if (!date || !zone) return fail("Invalid timestamp");
  return fmt::format("{} {}", *date, clean_file_name(*zone));
}

// The kind of media a file is ("image", "video"), from the part of its MIME type before "/", as
// ExifTool prints it to standard output; its warnings about the file do not matter. A reply without
// a type names no folder; a request that could not be made at all names the folder of unidentified
// files.
std::string file_type_folder(ExifTool& exiftool, const path& file) {
  const PlainPath plain(file);
  auto file_argument = exiftool_file_argument(plain.path());
  if (!file_argument) return std::string(kUnidentifiedFileType);
  const std::uint64_t sent_before = exiftool.request_count();
  auto output = exiftool.standard_output({"-S", "-s3", "-p", "${mimetype;s/\\/.*//}", "-fast", *file_argument});
  if (output) return std::string(trim_ascii_white_space(lossy_utf8(*output)));
  return exiftool.request_count() == sent_before ? std::string(kUnidentifiedFileType) : std::string();
}

// The kind of media a metadata reply names, as file_type_folder reads it: the part of its MIME
// type before "/"; none when the reply has no type.
std::string type_from_reply(const nlohmann::json& reply) {
  const auto type = reply.find(kFileTypeTag);
  if (type == reply.end() || !type->is_string()) return {};
  const std::string text = lossy_utf8(type->get_ref<const std::string&>());
  return std::string(trim_ascii_white_space(std::string_view(text).substr(0, text.find('/'))));
}

// What the folder levels need to know of one media file from ExifTool.
struct FileFacts {
  std::string type;  // empty for a file that gets no file-type level
  std::optional<DeviceId> device;
};

// A file's metadata reply, when it was asked for.
using MetadataReply = std::optional<Result<nlohmann::json>>;

// `reply` answers the type; a file it could not answer is asked about its type alone, as ever.
// Its device comes from its processed name, else from the same reply, remembered by now.
FileFacts look_up(ExifTool* exiftool, const path& file, const MetadataReply& reply, const SaveLocationOptions& options) {
  FileFacts facts;
  if (options.file_type) {
    if (!exiftool) facts.type = std::string(kUnidentifiedFileType);
    else facts.type = reply && *reply ? type_from_reply(**reply) : file_type_folder(*exiftool, file);
  }
  if (options.device && exiftool) {
    if (auto device = get_device_id(file, *exiftool)) facts.device = std::move(*device);
  }
  return facts;
}

// The metadata replies of the files the folder levels need ExifTool for, many files per request:
// every file for the file-type level, else those whose names do not tell their device. Replies
// remembered since the processing cost no request at all.
std::vector<MetadataReply> read_metadata(ExifTool& exiftool, std::span<const path* const> files,
                                         const SaveLocationOptions& options) {
  std::vector<std::unique_ptr<PlainPath>> plain;  // ExifTool cannot take a name with a line break
  std::vector<path> asked;
  std::vector<std::size_t> asked_index;
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (!options.file_type && device_from_processed_name(*files[i])) continue;
    plain.push_back(std::make_unique<PlainPath>(*files[i]));
    asked.push_back(plain.back()->path());
    asked_index.push_back(i);
  }
  std::vector<MetadataReply> replies(files.size());
  auto answers = exiftool.read_tags_of_files(asked, metadata_tags());
  for (std::size_t k = 0; k < answers.size(); ++k) replies[asked_index[k]] = std::move(answers[k]);
  return replies;
}

// The facts of every media file of the list, in its order. The lookups of a large sort are
// spread over the cores, each worker with a pooled ExifTool of its own: one ExifTool answers one
// request at a time, and the lookups are most of a sort's time. A worker that can have no
// ExifTool treats its files as ExifTool could not be started for them.
std::vector<FileFacts> look_up_media(const std::vector<Placement>& list, const SaveLocationOptions& options,
                                     const SharedCommandPool& command_pool) {
  std::vector<const path*> files;
  for (const Placement& placement : list)
    if (const auto* media = std::get_if<MediaCreated>(&placement.value)) files.push_back(&media->value);
  std::vector<FileFacts> facts(files.size());
  if (!options.file_type && !options.device) return facts;
  constexpr int kLookUpRetries = 3;
  // Another ExifTool takes as long to start as about a hundred lookups: small sorts use one.
  constexpr std::size_t kFilesWorthAnotherExifTool = 128;
  // Files per metadata request: long enough to make the round trip negligible, short enough to
  // keep a reply's text small.
  constexpr std::size_t kFilesPerRequest = 256;
  parallel_slices(files.size(), kFilesWorthAnotherExifTool, [&](std::size_t begin, std::size_t end) {
    auto exiftool = get_exif_command(command_pool);
    for (std::size_t first = begin; first < end; first += kFilesPerRequest) {
      const auto batch = std::span(files).subspan(first, std::min(kFilesPerRequest, end - first));
      std::vector<MetadataReply> replies =
          exiftool ? read_metadata(*exiftool, batch, options) : std::vector<MetadataReply>(batch.size());
      for (std::size_t k = 0; k < batch.size(); ++k) {
        const std::size_t i = first + k;
        facts[i] = look_up(exiftool ? &*exiftool : nullptr, *files[i], replies[k], options);
        // A process that stopped (killed, crashed) answers nothing more: it is dropped and the file
        // looked up again with another, a few times at most.
        for (int retry = 0; retry < kLookUpRetries && exiftool && exiftool->has_stopped(); ++retry) {
          exiftool = get_exif_command(command_pool);
          facts[i] = look_up(exiftool ? &*exiftool : nullptr, *files[i], MetadataReply(), options);
        }
      }
    }
    if (exiftool) return_exif_command(command_pool, std::move(*exiftool));
  });
  return facts;
}

struct SortRun {
  const path& output_folder;
  const SaveLocationOptions& options;
  std::uint64_t t0;
  Announced announced;
};

// A folder name that every file system takes: cut to kMaxNameBytes where it is longer, the name
// before the cut noted in `cut`.
std::string folder_name(std::string name, std::set<std::string>& cut) {
  if (name.size() <= kMaxNameBytes) return name;
  std::string fitted = cut_to_bytes(name, kMaxNameBytes);
  cut.insert(std::move(name));
  return fitted;
}

Result<path> destination_folder(const SortRun& run, const FileFacts& facts, double global_time,
                                std::set<std::string>& cut) {
  const Announced& announced = run.announced;
  const SaveLocationOptions& options = run.options;
  path folder = run.output_folder / folder_name(clean_file_name(announced.production), cut);
  if (options.date) {
    auto date = date_folder(global_time, run.t0);
    if (!date) return fail(date.error());
    if (*date) folder /= **date;
  }
  if (options.file_type && !facts.type.empty()) folder /= facts.type;
  if (options.scene && announced.scene_folders)
    folder /= folder_name(
        fmt::format("{:03} Scene - {}", announced.scene_counter, clean_file_name(announced.scene)), cut);
  if (options.take && announced.take_folders) folder /= fmt::format("Take {}", announced.take);
  if (options.device && facts.device) {
    const auto renamed = announced.device_names.find(*facts.device);
    const std::string name = renamed != announced.device_names.end() ? renamed->second : device_label(*facts.device);
    folder /= folder_name("Device id - " + clean_file_name(name), cut);
  }
  return folder;
}

// The first name under `wanted` that neither an existing file nor an earlier move of the plan
// takes: the name the move will find free when nothing else changes the tree meanwhile.
path free_destination(const path& wanted, std::set<path>& claimed) {
  for (unsigned n = 0;; ++n) {
    path candidate = numbered_name(wanted, n);
    if (claimed.contains(candidate) || name_taken(candidate)) continue;
    claimed.insert(candidate);
    return candidate;
  }
}

// What a finished sort did, for its last status line.
struct SortCounts {
  std::size_t recovered = 0;
  std::size_t placed = 0;
  std::size_t kept = 0;
  std::size_t gone = 0;  // no longer in the unsorted folder
  std::string first_kept;  // the first file that could not be moved, and why
  std::set<std::string> unsolved_devices;
  std::set<std::string> cut_names;
  std::vector<std::string> uncertain;
  std::optional<std::string> not_flushed;  // why the moved names may not survive a power cut
};

std::string summary(const SortCounts& counts) {
  std::string text = fmt::format("sorted {} files", counts.placed);
  if (counts.recovered > 0) text += fmt::format("; {} of them recovered from their names", counts.recovered);
  if (counts.kept > 0)
    text += fmt::format("; {} could not be moved and stay unsorted for the next sort ({})", counts.kept, counts.first_kept);
  if (counts.gone > 0) text += fmt::format("; {} were no longer in the unsorted folder", counts.gone);
  if (!counts.unsolved_devices.empty())
    text += fmt::format("; devices without a clock solution, placed last without a date folder: {}",
                        fmt::join(counts.unsolved_devices, ", "));
  if (!counts.cut_names.empty())
    text += fmt::format("; folder names cut to {} bytes, the most a file system takes: {}", kMaxNameBytes,
                        fmt::join(counts.cut_names, ", "));
  if (!counts.uncertain.empty()) text += "; " + uncertain_text(counts.uncertain);
  if (counts.not_flushed)
    text += fmt::format("; the moves could not be flushed to disk: {}", *counts.not_flushed);
  return text;
}

}  // namespace

void write_json(JsonWriter& writer, const SaveLocationOptions& options) {
  writer.begin_object();
  writer.key("popup_open").value(options.popup_open);
  writer.key("file_type").value(options.file_type);
  writer.key("date").value(options.date);
  writer.key("scene").value(options.scene);
  writer.key("take").value(options.take);
  writer.key("device").value(options.device);
  writer.end_object();
}

Result<SortPlan> plan_sort(Timeline& timeline, const path& output_folder, const SaveLocationOptions& options,
                           const SharedCommandPool& command_pool, const std::vector<path>& unsorted_files,
                           const RatePriors& priors) {
  SortPlan plan;
  plan.recovered = recover_stranded_files(timeline, unsorted_files);
  const auto companions = companions_of_media(timeline, unsorted_files);
  timeline.absorb_clock_links();
  const Timeline links = solvable_links(timeline);
  plan.progress_total = timeline.metadata.size();
  // Without ExifTool the sort does not begin.
  auto exiftool = get_exif_command(command_pool);
  if (!exiftool) return fail(exiftool.error());
  return_exif_command(command_pool, std::move(*exiftool));
  auto solution = solve_clock_drift_multipliers(links.time_chains, links.chain_connections, links.sound_links, priors);
  if (!solution) return fail(solution.error());

  const std::vector<Placement> list = placements_in_time_order(std::exchange(timeline.metadata, EntrySet()),
                                                               *solution, timecode_starts(links.chain_connections));
  const std::vector<FileFacts> facts = look_up_media(list, options, command_pool);
  ::tzset();  // the system's zone as it is now, should it have changed since the last sort
  SortRun run{output_folder, options, solution->t0, {}};
  std::set<path> claimed;
  std::size_t media_index = 0;
  for (const Placement& placement : list) {
    const auto* media = std::get_if<MediaCreated>(&placement.value);
    if (!media) {
      take_note(run.announced, placement.value);
      plan.notes.push_back(TimelineEntry{placement.time, placement.value});
      continue;
    }
    auto folder = destination_folder(run, facts[media_index++], placement.global_time, plan.cut_names);
    if (!folder) return fail(folder.error());
    const std::size_t media_move = plan.moves.size();
    const TimelineEntry entry{placement.time, placement.value};
    plan.moves.push_back({media->value, free_destination(*folder / recovered_file_name(media->value), claimed),
                          std::nullopt, entry_text(entry.time)});
    plan.entries.push_back(entry);
    // A companion file gets no entry back: it follows its media file by name.
    if (const auto found = companions.find(media->value); found != companions.end())
      for (const path& companion : found->second) {
        plan.moves.push_back({companion, free_destination(*folder / recovered_file_name(companion), claimed), media_move});
        plan.entries.push_back(entry);
        ++plan.progress_total;
      }
    if (placement.global_time == kNoGlobalTime) plan.unsolved_devices.insert(device_named_in_notes(placement.time.device_id));
  }
  plan.uncertain = uncertain_placements(list, *solution);
  plan.clocks = std::move(*solution);
  return plan;
}

Status apply_sort_plan(Timeline& timeline, const SortPlan& plan, const path& output_folder, TaskProgress& progress,
                       StepJournal* journal) {
  SortCounts counts;
  counts.recovered = plan.recovered;
  counts.unsolved_devices = plan.unsolved_devices;
  counts.cut_names = plan.cut_names;
  counts.uncertain = plan.uncertain;
  progress.set_total_count(plan.progress_total);
  progress.advance(plan.progress_total - plan.moves.size());  // the codes' notes were taken while planning
  Timeline notes;
  notes.entries.insert(plan.notes.begin(), plan.notes.end());
  const AppliedSteps applied = apply_steps(plan.moves, json_text(notes, 0), journal, StepFolders{{output_folder}}, progress);
  for (const StepFailure& failure : applied.failures) {
    const FileStep& move = plan.moves[failure.index];
    if (!name_taken(move.source)) {
      // Gone before this sort: a sort that failed or was killed after moving it, whose entries
      // were given back whole. Kept, its entry would fail every sort from now on.
      ++counts.gone;
      continue;
    }
    // Kept with its entry, so that the next sort tries again; a companion file has none of its own.
    if (!move.follows) timeline.entries.insert(plan.entries[failure.index]);
    if (counts.kept++ == 0) counts.first_kept = fmt::format("{}: {}", file_name_text(move.source), failure.error.message());
  }
  // Without its rows, no undo could take the move back: the sort stopped before it.
  if (applied.stopped) return fail(applied.stopped->error);
  counts.placed = applied.made_count();
  // Stays with its media file, which the next sort places.
  counts.kept += static_cast<std::size_t>(std::ranges::count(applied.outcomes, StepOutcome::left_behind));
  counts.not_flushed = applied.not_flushed;
  progress.set_outcome(summary(counts));
  return {};
}

PlacementNotes placement_notes(const Timeline& timeline, const RatePriors& priors) {
  Timeline absorbed = absorbed_for_solve(timeline);
  PlacementNotes notes;
  std::optional<ClockSolution> solution;
  if (!absorbed.time_chains.empty())
    if (auto solved = solve_clock_drift_multipliers(absorbed.time_chains, absorbed.chain_connections,
                                                    absorbed.sound_links, priors))
      solution = std::move(*solved);
  for (const TimelineEntry& entry : absorbed.metadata)
    if (std::holds_alternative<MediaCreated>(entry.val) && (!solution || !solution->fits.contains(entry.time.device_id)))
      notes.unplaced_devices.insert(device_named_in_notes(entry.time.device_id));
  if (solution)
    notes.uncertain = uncertain_placements(
        placements_in_time_order(std::move(absorbed.metadata), *solution, timecode_starts(absorbed.chain_connections)),
        *solution);
  return notes;
}

std::string uncertain_text(const std::vector<std::string>& uncertain) {
  return fmt::format("{} {} near a change of scene, take or production, sorted by {} best time: {}", uncertain.size(),
                     uncertain.size() == 1 ? "file lies" : "files lie", uncertain.size() == 1 ? "its" : "their",
                     fmt::join(uncertain, "; "));
}

Status sort_files(Timeline& timeline, const path& output_folder, TaskProgress& progress,
                  const SaveLocationOptions& options, const SharedCommandPool& command_pool,
                  const std::vector<path>& unsorted_files, StepJournal* journal) {
  auto plan = plan_sort(timeline, output_folder, options, command_pool, unsorted_files);
  if (!plan) return fail(plan.error());
  return apply_sort_plan(timeline, *plan, output_folder, progress, journal);
}

}  // namespace orvane
