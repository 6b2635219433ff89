#pragma once
// The folder tree a sort would make with the sorting dialog's options, worked out on a thread of
// its own from a copy of the timeline, so that the dialog shows it without holding up the window.

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "engine/sort/sort_files.hpp"
#include "engine/timeline/timeline.hpp"
#include "tools/command_pool.hpp"

namespace orvane {

// One folder of the tree, as a tree view lists it.
struct PreviewFolder {
  std::string name;       // the folder's own name
  std::size_t depth = 0;  // 0: directly in the output folder
  std::size_t files = 0;  // the files the sort puts in it and below it
  bool operator==(const PreviewFolder&) const = default;
};

// The folders `plan` moves files into, below `output_folder`, each before those inside it and
// beside ones in name order.
std::vector<PreviewFolder> plan_folders(const SortPlan& plan, const std::filesystem::path& output_folder);

struct SortPreviewResult {
  std::vector<PreviewFolder> folders;
  std::size_t files = 0;
  std::optional<std::string> error;  // why no plan could be made
};

class SortPreview {
 public:
  SortPreview() = default;
  SortPreview(const SortPreview&) = delete;
  SortPreview& operator=(const SortPreview&) = delete;
  ~SortPreview();

  // Works the tree out anew when the options, the output folder or the numbers of timeline
  // entries and listed files differ from the last request's; a request made while one is being
  // worked out is taken up after it. Cheap when nothing changed: call it every frame.
  void request(const Timeline& timeline, const std::filesystem::path& output_folder, const SaveLocationOptions& options,
               const std::vector<std::filesystem::path>& unsorted_files, const SharedCommandPool& pool);
  // The newest tree worked out; none before the first.
  std::shared_ptr<const SortPreviewResult> latest() const;
  // Whether the tree of the newest request is still being worked out.
  bool working() const;

 private:
  struct Inputs {
    Timeline timeline;
    std::filesystem::path output_folder;
    SaveLocationOptions options;
    std::vector<std::filesystem::path> unsorted_files;
    SharedCommandPool pool;
  };
  using Key = std::tuple<bool, bool, bool, bool, bool, std::filesystem::path, std::size_t, std::size_t>;

  void work();

  std::optional<Key> key_;
  mutable std::mutex mutex_;
  std::optional<Inputs> pending_;
  bool running_ = false;
  std::shared_ptr<const SortPreviewResult> latest_;
  std::thread worker_;
};

}  // namespace orvane
