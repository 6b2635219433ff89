#include "engine/sound/sound_links.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <map>
#include <cstring>
#include <cmath>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>

#include "base/parallel.hpp"
#include "base/text.hpp"
#include "engine/clocks/clock_solve.hpp"
#include "engine/clocks/timecode_sets.hpp"
#include "engine/sound/sound_match.hpp"
#include "io/file_system.hpp"
#include "io/scratch_file.hpp"
#include "platform/platform.hpp"
#include "tools/sound_reader.hpp"

namespace orvane {
namespace {

namespace fs = std::filesystem;

// A match is found to about a sample of the decoded sound; a reading is a whole millisecond.
constexpr double kMatchSigmaMs = 1.0;
// The coarse comparison of two files' loudness, over blocks of this many samples (20 ms), picks
// the files of placed devices an unplaced file is compared with in full.
constexpr std::size_t kEnvelopeBlock = kSoundRate / 50;
constexpr int kEnvelopeRate = 50;
constexpr std::size_t kFullComparisonsPerFile = 2;
// A full comparison looks this far either side of where the estimate puts the second file: the
// doubt of a lag from 20 ms loudness blocks, or of a start stamped to the second.
constexpr double kSearchMarginS = 2.5;
// Of a longer shared stretch, its middle this long is compared: twenty seconds of set sound leave
// no doubt about a lag, and the transforms stay a fraction of the whole files'.
constexpr double kLongestComparisonS = 20.0;
// Two files are compared in full only when, by the estimate, they ran at the same time for at
// least this long; the search margin covers the estimate's doubt.
constexpr double kShortestOverlapS = 1.0;
// Linking stops when a round places no further device, and after this many rounds at most.
constexpr int kMaxRounds = 4;

// A file's sound as the stage keeps it: its loudness over its whole length, and the samples of a
// short file while the stage's budget for them lasts. A longer file's samples go to a scratch
// file as they stream by, while the budget on disk lasts; the rest are decoded again, the windows
// a comparison needs, where it needs them.
struct SoundFile {
  fs::path path;
  DeviceTime start;
  double length_s = 0.0;
  std::vector<float> envelope;
  // The transforms of the envelope its coarse comparisons kept: one a length.
  SpectrumCache envelope_spectra;
  std::vector<float> sound;
  std::optional<io::ScratchFile> spilled;
  std::optional<TimecodeChannel> timecode;  // left out of the mix
};

// The samples of files up to ten minutes long are kept, 64 MB of them at most for all the files
// together: most clips are compared without decoding them twice, while the stage's memory stays
// bounded however many files and however long.
constexpr std::size_t kKeptFileSamples = 600 * kSoundRate;
constexpr std::size_t kKeptSamples = 64 * 1024 * 1024 / sizeof(float);
// The other files' samples written to scratch files, 2 GB at most (eighteen hours of sound): a
// window is then read back, not decoded again by an FFmpeg of its own.
constexpr std::size_t kSpilledSamples = std::size_t{2} * 1024 * 1024 * 1024 / sizeof(float);

class SampleBudget {
 public:
  explicit SampleBudget(std::size_t samples) : left_(samples) {}
  // Whether `count` more samples may be kept; taken if so.
  bool take(std::size_t count) {
    std::size_t left = left_.load();
    while (left >= count)
      if (left_.compare_exchange_weak(left, left - count)) return true;
    return false;
  }
  void give_back(std::size_t count) { left_.fetch_add(count); }

 private:
  std::atomic<std::size_t> left_;
};

double length_s(const SoundFile& file) { return file.length_s; }

// Every media file of the timeline that may hold sound (a video or an audio file: what FFmpeg
// reads), each once, with the reading of its start.
std::vector<std::pair<fs::path, DeviceTime>> media_with_sound(const Timeline& timeline) {
  std::vector<std::pair<fs::path, DeviceTime>> media;
  std::set<fs::path> seen;
  for (const EntrySet* set : {&timeline.entries, &timeline.metadata})
    for (const TimelineEntry& entry : *set) {
      const auto* created = std::get_if<MediaCreated>(&entry.val);
      if (!created || entry.time.kind != MediaKind::video || !seen.insert(created->value).second) continue;
      media.emplace_back(created->value, entry.time);
    }
  std::ranges::sort(media, {}, [](const auto& file) { return file.first; });
  return media;
}

// A file's loudness over its whole length, and how long its sound lasts.
struct Loudness {
  std::vector<float> blocks;
  double length_s = 0.0;
};

// Loudness per 20 ms block, what the coarse comparison correlates, built as the sound streams by;
// and the samples themselves while the file is short and `budget` holds them.
class EnvelopeBuilder {
 public:
  EnvelopeBuilder(SampleBudget* budget, SampleBudget& spill_budget) : budget_(budget), spill_budget_(spill_budget) {}

  void add(std::span<const float> samples) {
    keep(samples);
    // Block by block, so that the inner loop is a plain sum of squares.
    while (!samples.empty()) {
      const std::size_t count = std::min(samples.size(), kEnvelopeBlock - in_block_);
      double energy = 0.0;
      for (const float sample : samples.first(count)) energy += double{sample} * sample;
      block_energy_ += energy;
      total_energy_ += energy;
      samples_ += count;
      in_block_ += count;
      if (in_block_ == kEnvelopeBlock) close_block();
      samples = samples.subspan(count);
    }
  }

  // The samples kept; none for a file too long or beyond the budget.
  std::vector<float> take_samples() { return std::move(kept_); }
  // The scratch file that holds the samples of a file not kept, from its start; none where the
  // budget on disk ran out or the disk failed.
  std::optional<io::ScratchFile> take_spilled() { return std::move(spilled_); }

  // The file's loudness; "silence" when it is too quiet to compare.
  Result<Loudness> finish() {
    if (in_block_ > 0) close_block();
    const double rms = samples_ == 0 ? 0.0 : std::sqrt(total_energy_ / static_cast<double>(samples_));
    if (!(rms >= kSilenceFloor)) return fail("silence");
    return Loudness{std::move(envelope_), static_cast<double>(samples_) / kSoundRate};
  }

 private:
  void close_block() {
    envelope_.push_back(static_cast<float>(std::sqrt(block_energy_ / static_cast<double>(in_block_))));
    block_energy_ = 0.0;
    in_block_ = 0;
  }

  void keep(std::span<const float> samples) {
    if (budget_) {
      // Room for the longest file kept, reserved once: only the pages written take memory, and
      // the samples are never copied to grow.
      if (kept_.capacity() == 0) kept_.reserve(kKeptFileSamples);
      if (kept_.size() + samples.size() <= kKeptFileSamples && budget_->take(samples.size())) {
        kept_.insert(kept_.end(), samples.begin(), samples.end());
        return;
      }
      budget_->give_back(kept_.size());
      budget_ = nullptr;  // keeps nothing more of this file
      if (auto scratch = io::ScratchFile::create()) spilled_ = std::move(*scratch);
      spill(kept_);
      kept_ = {};
    }
    spill(samples);
  }

  void spill(std::span<const float> samples) {
    if (!spilled_) return;
    if (spill_budget_.take(samples.size()) && spilled_->append(std::as_bytes(samples))) {
      spilled_samples_ += samples.size();
      return;
    }
    spill_budget_.give_back(spilled_samples_);
    spilled_.reset();  // the windows of this file are decoded again
  }

  SampleBudget* budget_;
  SampleBudget& spill_budget_;
  std::vector<float> kept_;
  std::optional<io::ScratchFile> spilled_;
  std::size_t spilled_samples_ = 0;
  std::vector<float> envelope_;
  double block_energy_ = 0.0, total_energy_ = 0.0;
  std::size_t in_block_ = 0;
  std::uint64_t samples_ = 0;
};

// What a file's loudness is kept under among the replies about it.
constexpr std::string_view kLoudnessQuestion = "sound loudness, 20 ms blocks of 8 kHz mono without LTC";

// A file's loudness as it is kept: "S", its length in seconds (a double) and the blocks (floats),
// in this machine's byte order; or "N" and why it has none.
std::string loudness_record(const Result<Loudness>& loudness) {
  if (!loudness) return "N" + loudness.error().message();
  std::string record = "S";
  record.append(reinterpret_cast<const char*>(&loudness->length_s), sizeof(double));
  record.append(reinterpret_cast<const char*>(loudness->blocks.data()), loudness->blocks.size() * sizeof(float));
  return record;
}

std::optional<Result<Loudness>> loudness_of_record(std::string_view record) {
  if (record.starts_with('N')) return Result<Loudness>(fail(std::string(record.substr(1))));
  if (!record.starts_with('S') || record.size() < 1 + sizeof(double) || (record.size() - 1 - sizeof(double)) % sizeof(float))
    return std::nullopt;
  Loudness loudness;
  std::memcpy(&loudness.length_s, record.data() + 1, sizeof(double));
  loudness.blocks.resize((record.size() - 1 - sizeof(double)) / sizeof(float));
  std::memcpy(loudness.blocks.data(), record.data() + 1 + sizeof(double), loudness.blocks.size() * sizeof(float));
  return loudness;
}

// A file's loudness over its whole length: as kept, else from its sound decoded as a stream,
// then kept, and its samples while `budget` holds them.
Result<SoundFile> read_sound_file(const fs::path& path, const DeviceTime& start, store::FileReplies* kept,
                                  SampleBudget& budget, SampleBudget& spill_budget) {
  const auto identity = platform::identify_file(path);
  const auto key = identity ? std::optional(store::file_key(*identity)) : std::nullopt;
  std::optional<TimecodeChannel> timecode;
  if (kept && key)
    if (const auto reply = kept->find(*key, kTimecodeChannelQuestion)) timecode = timecode_channel_of_reply(*reply);
  std::optional<Result<Loudness>> loudness;
  if (kept && key)
    if (const auto record = kept->find(*key, kLoudnessQuestion)) loudness = loudness_of_record(*record);
  std::vector<float> samples;
  std::optional<io::ScratchFile> spilled;
  if (!loudness) {
    EnvelopeBuilder envelope(&budget, spill_budget);
    if (auto streamed = stream_sound(path, [&](std::span<const float> piece) { envelope.add(piece); }, timecode); !streamed)
      loudness = Result<Loudness>(fail(streamed.error()));
    else
      loudness = envelope.finish();
    samples = envelope.take_samples();
    spilled = envelope.take_spilled();
    if (kept && key) kept->keep(*key, kLoudnessQuestion, loudness_record(*loudness));
  }
  if (!*loudness) {
    budget.give_back(samples.size());
    return fail(loudness->error());
  }
  return SoundFile{path, start, (*loudness)->length_s, std::move((*loudness)->blocks), {}, std::move(samples),
                   std::move(spilled), timecode};
}

// Decodes every file's sound, several at once; the files without sound to compare are named.
std::vector<SoundFile> read_sounds(const std::vector<std::pair<fs::path, DeviceTime>>& media,
                                   SoundStageOutcome& outcome, TaskProgress& progress, store::FileReplies* kept) {
  std::vector<std::optional<SoundFile>> read(media.size());
  std::vector<std::string> skipped(media.size());
  SampleBudget budget(kKeptSamples), spill_budget(kSpilledSamples);
  parallel_for_each_index(media.size(), [&](std::size_t i) {
    const auto& [path, start] = media[i];
    progress.set_status(fmt::format("reading the sound of {}", file_name_text(path)));
    auto file = read_sound_file(path, start, kept, budget, spill_budget);
    progress.advance(1);
    if (!file) {
      skipped[i] = fmt::format("{}: {}", file_name_text(path), file.error().message());
      return;
    }
    read[i] = std::move(*file);
  });
  std::vector<SoundFile> files;
  for (std::size_t i = 0; i < media.size(); ++i) {
    if (read[i]) files.push_back(std::move(*read[i]));
    if (!skipped[i].empty()) outcome.skipped.push_back(std::move(skipped[i]));
  }
  outcome.files_with_sound = files.size();
  return files;
}

using FilePair = std::pair<std::string, std::string>;

FilePair pair_key(const std::string& first, const std::string& second) {
  return first < second ? FilePair{first, second} : FilePair{second, first};
}

// The pairs of files earlier runs linked, by their names.
std::set<FilePair> linked_pairs(const Timeline& timeline) {
  std::set<FilePair> linked;
  for (const EntrySet* set : {&timeline.entries, &timeline.metadata})
    for (const TimelineEntry& entry : *set)
      if (const auto* link = std::get_if<SoundLink>(&entry.val))
        linked.insert(pair_key(link->value.first_file, link->value.second_file));
  for (const auto& [link, value] : timeline.sound_links) linked.insert(pair_key(value.first_file, value.second_file));
  return linked;
}

// The clocks as the timeline's links and `added` solve them now; none when they cannot be solved.
std::optional<ClockSolution> solve_now(const Timeline& timeline, const std::vector<TimelineEntry>& added) {
  Timeline copy = timeline;
  copy.entries.insert(added.begin(), added.end());
  copy = absorbed_for_solve(std::move(copy));
  if (copy.time_chains.empty()) return std::nullopt;
  auto solution = solve_clock_drift_multipliers(copy.time_chains, copy.chain_connections, copy.sound_links);
  return solution ? std::optional(std::move(*solution)) : std::nullopt;
}

// Two files to compare in full, and how long after the first's start the second's is thought to
// begin: by the solution, or by their loudness.
struct Candidate {
  std::size_t first = 0;
  std::size_t second = 0;
  double estimate_s = 0.0;
};

// The stretch of the first file's time that the second covers when it begins `estimate_s` after
// the first; reversed when they do not meet.
struct Stretch {
  double begin_s = 0.0;
  double end_s = 0.0;
  bool long_enough() const { return end_s - begin_s >= kShortestOverlapS; }
};

Stretch shared_stretch(const SoundFile& first, const SoundFile& second, double estimate_s) {
  return {std::max(0.0, estimate_s), std::min(length_s(first), estimate_s + length_s(second))};
}

// How closely the loudness of an unplaced file follows that of a placed one, by the coarse
// comparison's score, and the lag it gives; nothing when the two cannot be compared.
std::optional<std::pair<double, Candidate>> coarse_match(const std::vector<SoundFile>& files, std::size_t placed,
                                                          std::size_t unplaced) {
  SoundMatchLimits coarse;
  coarse.min_score = 0.0;
  coarse.max_second_peak_ratio = 1.0;
  coarse.min_parts_agreeing = 0;
  // The longer envelope's transform serves all its comparisons with files of one length (a
  // recording's with each clip); the shorter one's is made anew, so the kept ones stay few.
  const SoundFile& first = files[placed];
  const SoundFile& second = files[unplaced];
  const bool first_longer = first.envelope.size() >= second.envelope.size();
  const auto match = match_sounds(first.envelope, second.envelope, kEnvelopeRate, coarse,
                                  first_longer ? &first.envelope_spectra : nullptr,
                                  first_longer ? nullptr : &second.envelope_spectra);
  if (!match) return std::nullopt;
  return std::pair{match->score, Candidate{placed, unplaced, match->lag_s}};
}

// The pairs a round compares: files of two placed devices that ran at the same time, and each
// file of an unplaced device with the placed files whose loudness follows its own best.
std::vector<Candidate> candidates(const std::vector<SoundFile>& files, const std::optional<ClockSolution>& solution,
                                  std::set<FilePair>& tried) {
  std::vector<std::optional<double>> starts(files.size());
  if (solution)
    for (std::size_t i = 0; i < files.size(); ++i) starts[i] = get_global_time(*solution, files[i].start);
  const auto untried = [&](std::size_t a, std::size_t b) {
    return files[a].start.device_id != files[b].start.device_id &&
           !tried.contains(pair_key(file_name_text(files[a].path), file_name_text(files[b].path)));
  };
  std::vector<Candidate> pairs;
  std::vector<std::size_t> placed;
  for (std::size_t i = 0; i < files.size(); ++i)
    if (starts[i]) placed.push_back(i);
  for (std::size_t a = 0; a < placed.size(); ++a)
    for (std::size_t b = a + 1; b < placed.size(); ++b) {
      const double estimate_s = (*starts[placed[b]] - *starts[placed[a]]) / 1000.0;
      if (untried(placed[a], placed[b]) && shared_stretch(files[placed[a]], files[placed[b]], estimate_s).long_enough())
        pairs.push_back({placed[a], placed[b], estimate_s});
    }
  // Each file of an unplaced device is compared in full with the placed files whose loudness
  // follows its own best. The coarse comparisons, each over two files' whole lengths, run
  // several at once, pair by pair: a long recording's are many.
  std::vector<std::pair<std::size_t, std::size_t>> coarse;  // placed, unplaced
  for (std::size_t i = 0; i < files.size(); ++i)
    if (!starts[i])
      for (const std::size_t other : placed)
        if (untried(other, i)) coarse.emplace_back(other, i);
  std::vector<std::optional<std::pair<double, Candidate>>> scored(coarse.size());
  parallel_for_each_index(coarse.size(),
                          [&](std::size_t k) { scored[k] = coarse_match(files, coarse[k].first, coarse[k].second); });
  std::map<std::size_t, std::vector<std::pair<double, Candidate>>> by_unplaced;
  for (auto& found : scored)
    if (found) by_unplaced[found->second.second].push_back(*found);
  for (auto& [file, found] : by_unplaced) {
    std::ranges::stable_sort(found, std::greater<>(), &std::pair<double, Candidate>::first);
    for (std::size_t i = 0; i < found.size() && i < kFullComparisonsPerFile; ++i) pairs.push_back(found[i].second);
  }
  for (const Candidate& pair : pairs) tried.insert(pair_key(file_name_text(files[pair.first].path), file_name_text(files[pair.second].path)));
  return pairs;
}

// A stretch of one file's sound a full comparison needs, in whole samples from the file's start.
struct WindowSpan {
  std::size_t from = 0;
  std::size_t count = 0;
  double start_s() const { return static_cast<double>(from) / kSoundRate; }
  // The part of it that a file of `samples` samples holds.
  WindowSpan within(std::size_t samples) const {
    const std::size_t start = std::min(from, samples);
    return {start, std::min(count, samples - start)};
  }
};

// Where two files are compared in full: the part of the first that the second overlaps by the
// estimate (its middle kLongestComparisonS at most), widened by kSearchMarginS either side for
// the estimate's doubt, and the same part of the second, each within its file; nothing when they
// do not overlap.
std::optional<std::pair<WindowSpan, WindowSpan>> overlap_windows(const SoundFile& first, const SoundFile& second,
                                                                 double estimate_s) {
  const Stretch shared = shared_stretch(first, second, estimate_s);
  if (!shared.long_enough()) return std::nullopt;
  double begin = shared.begin_s, end = shared.end_s;
  if (end - begin > kLongestComparisonS) {
    const double middle = (begin + end) / 2;
    begin = middle - kLongestComparisonS / 2;
    end = middle + kLongestComparisonS / 2;
  }
  const auto span = [](double from_s, double to_s, double length) {
    const auto sample = [](double seconds) { return static_cast<std::size_t>(std::max(0.0, seconds) * kSoundRate); };
    const std::size_t from = sample(from_s), to = sample(std::min(to_s, length));
    return WindowSpan{from, to > from ? to - from : 0};
  };
  return std::pair{span(begin - kSearchMarginS, end + kSearchMarginS, length_s(first)),
                   span(begin - estimate_s, end - estimate_s, length_s(second))};
}

// A batch of pairs reads at most this many samples of windows (32 MB): the windows of files
// whose samples are kept are looked at where they lie.
constexpr std::size_t kDecodedSamplesAtOnce = 8 * 1024 * 1024;

// One side of a pair's comparison: its window of the file's kept samples, or decoded for it.
struct Window {
  std::vector<float> decoded;
  std::span<const float> sound;
};

// Where each of a file's windows lies: (pair, side) of a batch's pairs.
using WindowPlaces = std::vector<std::pair<std::size_t, int>>;
using PairWindows = std::vector<std::optional<std::pair<WindowSpan, WindowSpan>>>;

WindowSpan span_at(const PairWindows& windows, const std::pair<std::size_t, int>& at) {
  return at.second == 0 ? windows[at.first]->first : windows[at.first]->second;
}

// The windows at `places` of a file whose samples went to its scratch file, read back; false
// where it could not be read.
bool read_back_windows(const io::ScratchFile& spilled, const WindowPlaces& places, const PairWindows& windows,
                       std::vector<std::array<Window, 2>>& out) {
  for (const auto& at : places) {
    const WindowSpan span = span_at(windows, at).within(spilled.size() / sizeof(float));
    Window& window = out[at.first][at.second];
    window.decoded.resize(span.count);
    if (!spilled.read_at(span.from * sizeof(float), std::as_writable_bytes(std::span(window.decoded)))) return false;
    window.sound = window.decoded;
  }
  return true;
}

// The windows at `places` of one file: cut from its kept samples, else read back from its
// scratch file, else decoded by one FFmpeg run for all of them. Empty where the sound cannot be read.
void read_windows(const SoundFile& file, const WindowPlaces& places, const PairWindows& windows,
                  std::vector<std::array<Window, 2>>& out) {
  if (!file.sound.empty()) {
    for (const auto& at : places) {
      const WindowSpan span = span_at(windows, at).within(file.sound.size());
      out[at.first][at.second].sound = std::span(file.sound).subspan(span.from, span.count);
    }
    return;
  }
  if (file.spilled && read_back_windows(*file.spilled, places, windows, out)) return;
  std::vector<SoundWindow> wanted;
  for (const auto& at : places) wanted.push_back({span_at(windows, at).start_s(), span_at(windows, at).count});
  auto decoded = read_sound_windows(file.path, wanted, file.timecode);
  if (!decoded) return;
  for (std::size_t k = 0; k < places.size(); ++k) {
    Window& window = out[places[k].first][places[k].second];
    window.decoded = std::move((*decoded)[k]);
    window.sound = window.decoded;
  }
}

// The pairs of `pairs` from `begin` on whose windows to decode stay within kDecodedSamplesAtOnce,
// one pair at least; each pair's windows, nothing where the two do not overlap.
std::size_t batch_end(const std::vector<SoundFile>& files, const std::vector<Candidate>& pairs, std::size_t begin,
                      PairWindows& windows) {
  std::size_t decoded = 0;
  std::size_t end = begin;
  for (; end < pairs.size(); ++end) {
    const SoundFile& first = files[pairs[end].first];
    const SoundFile& second = files[pairs[end].second];
    auto spans = overlap_windows(first, second, pairs[end].estimate_s);
    const std::size_t more = !spans ? 0
                                    : (first.sound.empty() ? spans->first.count : 0) +
                                          (second.sound.empty() ? spans->second.count : 0);
    if (end > begin && decoded + more > kDecodedSamplesAtOnce) break;
    decoded += more;
    windows.push_back(spans);
  }
  return end;
}

// Compares each pair in full over the stretch they share, several at once; the links of those
// that match. Each file's windows of a batch of pairs are read together.
std::vector<TimelineEntry> compare(const std::vector<SoundFile>& files, const std::vector<Candidate>& pairs,
                                   TaskProgress& progress) {
  std::vector<TimelineEntry> links;
  std::mutex links_mutex;
  for (std::size_t batch = 0; batch < pairs.size();) {
    PairWindows windows;
    const std::size_t end = batch_end(files, pairs, batch, windows);
    const std::span<const Candidate> some(pairs.data() + batch, end - batch);
    batch = end;
    std::map<std::size_t, WindowPlaces> by_file;
    for (std::size_t i = 0; i < some.size(); ++i) {
      if (!windows[i]) continue;
      by_file[some[i].first].emplace_back(i, 0);
      by_file[some[i].second].emplace_back(i, 1);
    }
    std::vector<std::pair<std::size_t, WindowPlaces>> reads(by_file.begin(), by_file.end());
    std::vector<std::array<Window, 2>> sound(some.size());
    parallel_for_each_index(reads.size(), [&](std::size_t r) {
      progress.set_status(fmt::format("reading the sound of {}", file_name_text(files[reads[r].first].path)));
      read_windows(files[reads[r].first], reads[r].second, windows, sound);
    });
    parallel_for_each_index(some.size(), [&](std::size_t i) {
      if (!windows[i]) return;
      const SoundFile& first = files[some[i].first];
      const SoundFile& second = files[some[i].second];
      progress.set_status(fmt::format("comparing the sound of {} and {}", file_name_text(first.path), file_name_text(second.path)));
      const auto match = match_sounds(sound[i][0].sound, sound[i][1].sound, kSoundRate);
      if (!match) return;
      const double lag_s = match->lag_s + windows[i]->first.start_s() - windows[i]->second.start_s();
      TimelineEntry link = sound_link_entry(first.start, second.start, lag_s, match->score,
                                            file_name_text(first.path), file_name_text(second.path));
      std::lock_guard lock(links_mutex);
      links.push_back(std::move(link));
    });
  }
  return links;
}

std::size_t placed_devices(const std::optional<ClockSolution>& solution) {
  return solution ? solution->fits.size() : 0;
}

}  // namespace

TimelineEntry sound_link_entry(const DeviceTime& first_start, const DeviceTime& second_start, double lag_s,
                               double score, std::string first_file, std::string second_file) {
  // The instant the second file started, on the first file's device: its start plus the lag.
  const auto lag_ms = static_cast<std::int64_t>(std::llround(lag_s * 1000.0));
  DeviceTime first = first_start;
  first.internal_clock += static_cast<std::uint64_t>(lag_ms);  // two's complement: a negative lag subtracts
  const double sigma = std::sqrt(std::pow(reading_precision(first_start).sigma_ms, 2) +
                                 std::pow(reading_precision(second_start).sigma_ms, 2) +
                                 kMatchSigmaMs * kMatchSigmaMs);
  return TimelineEntry{first, SoundLink{SoundLinkValue{second_start, sigma, lag_s, score, std::move(first_file),
                                                       std::move(second_file)}}};
}

SoundStageOutcome link_by_sound(Timeline& timeline, TaskProgress& progress, store::FileReplies* kept) {
  SoundStageOutcome outcome;
  const auto media = media_with_sound(timeline);
  // Sound links two devices: one device's files alone are not worth decoding.
  std::unordered_set<DeviceId> devices;
  for (const auto& [path, start] : media) devices.insert(start.device_id);
  if (devices.size() < 2) return outcome;
  progress.set_total_count(media.size());
  progress.set_position(0);
  const std::vector<SoundFile> files = read_sounds(media, outcome, progress, kept);
  std::set<FilePair> tried = linked_pairs(timeline);
  std::vector<TimelineEntry> added;
  std::optional<ClockSolution> solution = solve_now(timeline, added);
  for (int round = 0; round < kMaxRounds; ++round) {
    const std::vector<Candidate> pairs = candidates(files, solution, tried);
    if (pairs.empty()) break;
    std::vector<TimelineEntry> links = compare(files, pairs, progress);
    const std::size_t placed_before = placed_devices(solution);
    added.insert(added.end(), std::make_move_iterator(links.begin()), std::make_move_iterator(links.end()));
    solution = solve_now(timeline, added);
    if (placed_devices(solution) == placed_before) break;
  }
  outcome.links = added.size();
  timeline.entries.insert(std::make_move_iterator(added.begin()), std::make_move_iterator(added.end()));
  return outcome;
}

std::string sound_stage_summary(const SoundStageOutcome& outcome) {
  std::string text = fmt::format("linked {} pairs of files by their sound", outcome.links);
  if (!outcome.skipped.empty())
    text += fmt::format("; {} files not compared ({})", outcome.skipped.size(), outcome.skipped.front());
  return text;
}

}  // namespace orvane
