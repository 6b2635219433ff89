// Sorting a shoot of small pictures with every folder level on: the file type of each file comes
// from the task's pooled, already running ExifTool, many files per request. Against it, the same
// sort whose file-type lookups each start an ExifTool process of their own (the lookups run beside
// a sort without the file-type level, which is all that differs). That one is measured on fewer
// files: a process start costs a quarter of a second or more here, and the rate per file is what
// compares.
//
// The sort of processed files, whose metadata replies the processing left behind, against
// ExifTool's own date sort of the same files in one process (`exiftool '-Directory<DateTimeOriginal'`),
// in the same run: their times' ratio is what compares.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "engine/media/file_metadata.hpp"
#include "engine/sort/sort_files.hpp"
#include "engine/steps/step_record.hpp"
#include "median.hpp"
#include "platform/subprocess.hpp"
#include "store/journal.hpp"
#include "tasks/state.hpp"
#include "tools/command_pool.hpp"

namespace {

using namespace orvane;
namespace fs = std::filesystem;

constexpr std::uint64_t kStart = 1709560200000;
const DeviceId kPhone = ClientId{1};
const DeviceId kCamera = CameraId{"cam"};

class BenchDir {
 public:
  BenchDir() {
    std::string pattern = (fs::temp_directory_path() / "orvane-sort-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~BenchDir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

void run_tool(const std::string& program, const std::vector<std::string>& args) {
  auto result = platform::run_capture(program, args);
  if (!result || !result->status.success()) throw std::runtime_error(program + " failed");
}

// `files` pictures of the camera, one second apart, under their processed names in a fresh
// unsorted folder, and the timeline that knows them: clocks linked, production, scene and take set.
Timeline shoot(const fs::path& picture, const fs::path& unsorted, int files) {
  fs::create_directories(unsorted);
  Timeline timeline;
  for (std::uint64_t at : {0, 3'600'000})
    timeline.entries.insert(TimelineEntry{DeviceTime{kStart + at, kPhone}, ClockOffset{DeviceTime{5'000 + at, kCamera}}});
  const std::vector<DataValue> settings = {ProductionName{"Bench"}, EnableSceneName{true}, SceneName{"Scene"},
                                           EnableTakeNumber{true}, TakeNumber{1}};
  for (std::size_t i = 0; i < settings.size(); ++i)
    timeline.entries.insert(TimelineEntry{DeviceTime{kStart + i, kPhone}, settings[i]});
  for (int i = 0; i < files; ++i) {
    const std::uint64_t reading = 5'000 + 1'000 * static_cast<std::uint64_t>(i + 1);
    const fs::path file = unsorted / fmt::format("DEVICE_IDcamTIMESTAMP{}-p{}.jpg", reading, i);
    fs::copy_file(picture, file);
    timeline.entries.insert(TimelineEntry{DeviceTime{reading, kCamera}, MediaCreated{file}});
  }
  return timeline;
}

struct BenchShoot {
  BenchDir dir;
  fs::path picture = dir.path() / "picture.jpg";
  BenchShoot() { run_tool(platform::find_program("magick") ? "magick" : "convert", {"-size", "32x32", "xc:teal", picture.string()}); }
};

void warm_up(const SharedCommandPool& pool, const fs::path& picture) {
  auto exiftool = get_exif_command(pool);
  if (!exiftool || !exiftool->execute({"-fast", "-MIMEType", picture.string()})) throw std::runtime_error("no exiftool");
  return_exif_command(pool, std::move(*exiftool));
}

void BM_SortPooledFileTypes(benchmark::State& state) {
  const int files = static_cast<int>(state.range(0));
  BenchShoot bench;
  const SharedCommandPool pool = SharedCommandPool().for_owner(1);
  warm_up(pool, bench.picture);  // a sorting task's ExifTool has started once it sorts
  int run = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const fs::path root = bench.dir.path() / std::to_string(run++);
    Timeline timeline = shoot(bench.picture, root / "unsorted", files);
    TaskProgress progress;
    state.ResumeTiming();
    if (!sort_files(timeline, root / "output", progress, SaveLocationOptions{}, pool))
      state.SkipWithError("sort failed");
  }
  state.counters["files_per_second"] =
      benchmark::Counter(static_cast<double>(files) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_SortOneExifToolPerFileType(benchmark::State& state) {
  const int files = static_cast<int>(state.range(0));
  BenchShoot bench;
  const SharedCommandPool pool = SharedCommandPool().for_owner(2);
  warm_up(pool, bench.picture);
  SaveLocationOptions without_types;
  without_types.file_type = false;
  int run = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const fs::path root = bench.dir.path() / std::to_string(run++);
    Timeline timeline = shoot(bench.picture, root / "unsorted", files);
    std::vector<fs::path> unsorted;
    for (const auto& entry : fs::directory_iterator(root / "unsorted")) unsorted.push_back(entry.path());
    TaskProgress progress;
    state.ResumeTiming();
    for (const fs::path& file : unsorted) {
      auto type = platform::run_capture("exiftool", {"-S", "-s3", "-p", "${mimetype;s/\\/.*//}", "-fast", file.string()});
      benchmark::DoNotOptimize(type);
    }
    if (!sort_files(timeline, root / "output", progress, without_types, pool)) state.SkipWithError("sort failed");
  }
  state.counters["files_per_second"] =
      benchmark::Counter(static_cast<double>(files) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// The processing's one read of each file's metadata, in one pass of the pool's ExifTool: the sort
// takes those replies.
void read_as_processing(const SharedCommandPool& pool, const fs::path& unsorted) {
  std::vector<fs::path> processed;
  for (const auto& entry : fs::directory_iterator(unsorted)) processed.push_back(entry.path());
  auto exiftool = get_exif_command(pool);
  if (!exiftool) throw std::runtime_error("no exiftool");
  (void)exiftool->read_tags_of_files(processed, metadata_tags());
  return_exif_command(pool, std::move(*exiftool));
}

// The time of a sort of 2000 processed files; the journal's run, if any, is begun and finished
// within it.
double timed_sort(const BenchShoot& bench, const SharedCommandPool& pool, const fs::path& root, store::Journal* journal) {
  constexpr int kFiles = 2000;
  Timeline timeline = shoot(bench.picture, root / "unsorted", kFiles);
  read_as_processing(pool, root / "unsorted");
  // The shoot's own writing is on the disk, as it is by the time a user sorts what was processed:
  // the journal's commits do not wait for it.
  ::sync();
  TaskProgress progress;
  const auto start = std::chrono::steady_clock::now();
  std::optional<StepRecord> record;
  if (journal) {
    auto id = journal->begin_run(store::RunKind::sort);
    if (!id) throw std::runtime_error("no run");
    record.emplace(*journal, *id, "the sort");
  }
  if (!sort_files(timeline, root / "output", progress, SaveLocationOptions{}, pool, {}, record ? &*record : nullptr) ||
      (record && !record->finish(store::RunOutcome::finished, progress.outcome_text())))
    throw std::runtime_error("sort failed");
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The same sort of processed files with and without its run in the journal (every move planned
// ahead of it, durably, marked done in batches), in turns, each pair in the other order than the
// last: the iteration time is the journaled sort's, ratio_median the median of the pairs' ratios.
// The files' replies are remembered, as after a processing, so the sort does not wait for ExifTool
// and the journal's share is the largest it gets.
void BM_SortWithJournal(benchmark::State& state) {
  BenchShoot bench;
  const SharedCommandPool pool = SharedCommandPool().for_owner(3);
  warm_up(pool, bench.picture);
  auto journal = store::Journal::open(bench.dir.path() / "data");
  if (!journal) throw std::runtime_error(journal.error().detailed_text());
  std::vector<double> plain_seconds;
  std::vector<double> ratios;
  int run = 0;
  for (auto _ : state) {
    const bool journal_first = run % 2 == 1;
    double plain = 0;
    double journaled = 0;
    for (const bool with_journal : {journal_first, !journal_first}) {
      const fs::path root = bench.dir.path() / std::to_string(run) / (with_journal ? "journaled" : "plain");
      (with_journal ? journaled : plain) = timed_sort(bench, pool, root, with_journal ? &*journal : nullptr);
    }
    ++run;
    state.SetIterationTime(journaled);
    plain_seconds.push_back(plain);
    ratios.push_back(journaled / plain);
  }
  state.counters["plain_median_ms"] = benchmark::Counter(median(plain_seconds) * 1000);
  state.counters["ratio_median"] = benchmark::Counter(median(ratios));
}

// Every request the waiting processes of the handle's owner have made.
std::uint64_t requests_made(const SharedCommandPool& pool) {
  return pool.with_lock([&](CommandPool& processes) {
    std::uint64_t requests = 0;
    for (const auto& slot : processes.exiftool)
      if (slot.owner == pool.owner() && slot.process) requests += slot.process->request_count();
    return requests;
  });
}

// 2000 processed files: the processing read each file's metadata once (here in one pass of the
// pool's ExifTool, outside the timing), and the sort takes those replies.
void BM_SortProcessedFiles(benchmark::State& state) {
  constexpr int kFiles = 2000;
  BenchShoot bench;
  const SharedCommandPool pool = SharedCommandPool().for_owner(4);
  warm_up(pool, bench.picture);
  int run = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const fs::path root = bench.dir.path() / std::to_string(run++);
    Timeline timeline = shoot(bench.picture, root / "unsorted", kFiles);
    read_as_processing(pool, root / "unsorted");
    const auto requests_before = requests_made(pool);
    TaskProgress progress;
    state.ResumeTiming();
    if (!sort_files(timeline, root / "output", progress, SaveLocationOptions{}, pool)) state.SkipWithError("sort failed");
    state.counters["requests"] = static_cast<double>(requests_made(pool) - requests_before);
  }
  state.counters["files_per_second"] =
      benchmark::Counter(static_cast<double>(kFiles) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// ExifTool's own sort of the same 2000 pictures into date folders, one process for all.
void BM_ExifToolDateSort(benchmark::State& state) {
  constexpr int kFiles = 2000;
  BenchShoot bench;
  run_tool("exiftool", {"-q", "-overwrite_original", "-DateTimeOriginal=2024:03:05 10:00:00", bench.picture.string()});
  int run = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const fs::path root = bench.dir.path() / std::to_string(run++);
    (void)shoot(bench.picture, root / "unsorted", kFiles);
    state.ResumeTiming();
    run_tool("exiftool", {"-q", "-Directory<DateTimeOriginal", "-d", (root / "by-date" / "%Y-%m-%d").string(),
                          (root / "unsorted").string()});
  }
  state.counters["files_per_second"] =
      benchmark::Counter(static_cast<double>(kFiles) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_SortProcessedFiles)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ExifToolDateSort)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SortWithJournal)->Iterations(16)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_SortPooledFileTypes)->Arg(2000)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SortOneExifToolPerFileType)->Arg(40)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
