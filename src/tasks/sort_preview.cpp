#include "tasks/sort_preview.hpp"

#include <map>

#include "base/crash_report.hpp"
#include "base/random.hpp"
#include "base/text.hpp"
#include "engine/clocks/clock_memory.hpp"

namespace orvane {

std::vector<PreviewFolder> plan_folders(const SortPlan& plan, const std::filesystem::path& output_folder) {
  // Paths as lists of names sort each folder before those inside it.
  std::map<std::vector<std::string>, std::size_t> counts;
  for (const FileStep& move : plan.moves) {
    std::vector<std::string> names;
    for (const auto& name : move.destination.parent_path().lexically_relative(output_folder)) {
      if (name == ".") continue;
      names.push_back(lossy_utf8(name.native()));
      ++counts[names];
    }
  }
  std::vector<PreviewFolder> folders;
  for (const auto& [names, files] : counts) folders.push_back({names.back(), names.size() - 1, files});
  return folders;
}

SortPreview::~SortPreview() {
  {
    const std::scoped_lock lock(mutex_);
    pending_.reset();
  }
  if (worker_.joinable()) worker_.join();
}

void SortPreview::request(const Timeline& timeline, const std::filesystem::path& output_folder,
                          const SaveLocationOptions& options, const std::vector<std::filesystem::path>& unsorted_files,
                          const SharedCommandPool& pool) {
  Key key{options.file_type,    options.date,  options.scene, options.take, options.device, output_folder,
          timeline.entries.size(), unsorted_files.size()};
  if (key_ == key) return;
  key_ = std::move(key);
  // The preview borrows ExifTool processes under an owner of its own, as a task would.
  static const std::uint64_t owner = random_u64();
  const std::scoped_lock lock(mutex_);
  pending_ = Inputs{timeline, output_folder, options, unsorted_files, pool.for_owner(owner)};
  if (running_) return;
  running_ = true;
  if (worker_.joinable()) worker_.join();  // it has ended: it cleared `running_` as its last step
  worker_ = std::thread([this] {
    if (run_guarded("sort preview", [this] { work(); })) return;
    const std::scoped_lock lock(mutex_);  // reported as a crash; the next change starts afresh
    running_ = false;
  });
}

void SortPreview::work() {
  for (;;) {
    std::optional<Inputs> inputs;
    {
      const std::scoped_lock lock(mutex_);
      if (!pending_) {
        running_ = false;
        return;
      }
      inputs.swap(pending_);
    }
    auto result = std::make_shared<SortPreviewResult>();
    // The plan uses the timeline's parked entries up: it works on the copy.
    const RatePriors priors = remembered_rate_priors(inputs->timeline);
    auto plan = plan_sort(inputs->timeline, inputs->output_folder, inputs->options, inputs->pool,
                          inputs->unsorted_files, priors);
    if (plan) {
      result->folders = plan_folders(*plan, inputs->output_folder);
      result->files = plan->moves.size();
    } else {
      result->error = plan.error().message();
    }
    const std::scoped_lock lock(mutex_);
    latest_ = std::move(result);
  }
}

std::shared_ptr<const SortPreviewResult> SortPreview::latest() const {
  const std::scoped_lock lock(mutex_);
  return latest_;
}

bool SortPreview::working() const {
  const std::scoped_lock lock(mutex_);
  return running_;
}

}  // namespace orvane
