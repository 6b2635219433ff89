#pragma once
// The offload report of one card: which card (its identity), which run, where its files went and
// how each copy was verified, how long it took, every file with its thumbnail, size, checksum and
// places, and every problem met. One self-contained HTML page (thumbnails inline, nothing
// fetched) that prints cleanly from a browser; the import writes it beside each backup's ASC MHL
// history and into the project.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "core/task_progress.hpp"
#include "engine/import/import_files.hpp"
#include "engine/import/known_cards.hpp"
#include "io/hasher.hpp"
#include "io/verified_copy.hpp"
#include "store/journal.hpp"

namespace orvane {

struct OffloadFile {
  std::string relative;  // below the card
  std::uint64_t size = 0;
  std::string checksum;  // "xxh64:0123..."; empty when the file could not be read
  std::int64_t run = 0;  // the run that copied it: the report's own, or an earlier import of the card
  std::vector<std::string> places;  // each verified copy
  std::vector<std::string> problems;  // each copy not made, and why
  std::optional<std::string> thumbnail;  // a small JPEG's bytes; nothing for a file without a picture
};

struct OffloadReport {
  store::CardRecord card;
  std::int64_t started_ms = 0;
  std::int64_t ended_ms = 0;
  std::uint64_t bytes_copied = 0;  // by this run
  std::vector<std::string> destinations;  // the input folder, then each backup folder
  std::string hash;  // "xxh64"
  std::vector<OffloadFile> files;  // in path order
  std::vector<std::string> problems;  // of the run, beyond those of single files
};

// The page, as one HTML document.
std::string offload_report_html(const OffloadReport& report);

// "A001 offload report run 3.html".
std::string offload_report_name(const store::CardRecord& card);

// What an import run did, for the reports of its cards.
struct ImportResults {
  const ImportPlan& plan;
  const std::vector<Result<VerifiedCopies>>& copies;  // one a file of the plan
  HashKind hash;
  std::int64_t run;
  std::chrono::system_clock::time_point started;
};

// Writes the report of `known`: every file on it, as this run copied it or as earlier imports
// did, each with a thumbnail made from the first of its places that can still be read (the card,
// else a copy). It goes beside the ASC MHL history of each backup's copy of the card
// (`history_folders`: each copied folder's history this run wrote to) and into the "offload
// reports" folder of `data_dir`. Returns a line naming the project's copy, and one for each copy
// that could not be written.
std::vector<std::string> write_offload_reports(const KnownCard& known, const ImportResults& results,
                                               const std::map<std::filesystem::path, std::filesystem::path>& history_folders,
                                               const std::filesystem::path& data_dir, TaskProgress& progress);

}  // namespace orvane
