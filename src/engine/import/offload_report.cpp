/*
 * Gathers what an import run did to one card into an `OffloadReport` and renders it as an HTML
 * page. `write_offload_reports` drives it: `card_offload_report` fills the struct,
 * `offload_report_html` turns it into one string, and that same string goes into each target
 * folder. The struct holds plain text; the small helpers that return HTML fragments escape it as
 * they place it in markup. Files are tied to the run's results by their index in the import plan,
 * and a file outside the plan is described from the card's history instead.
 */
#include "engine/import/offload_report.hpp"

#include <algorithm>
#include <chrono>
#include <map>
#include <optional>
#include <system_error>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/parallel.hpp"
#include "base/text.hpp"
#include "engine/cards/card_identity.hpp"
#include "engine/import/import_record.hpp"
#include "engine/journal/project_journal.hpp"
#include "io/ascmhl.hpp"
#include "io/file_system.hpp"
#include "platform/platform.hpp"
#include "tools/thumbnails.hpp"

namespace orvane {
namespace {

using Path = std::filesystem::path;
using PathList = std::vector<Path>;

// On screen a wide table; on paper each row whole, headers repeated, the thumbnails kept small.
constexpr std::string_view kStyle =
    "body{font-family:sans-serif;margin:2em;color:#4c4f69}"
    "table{border-collapse:collapse;margin:0.5em 0}"
    "th,td{border:1px solid #bcc0cc;padding:0.2em 0.6em;text-align:left;vertical-align:top}"
    "th{background:#dce0e8}td.size{text-align:right;white-space:nowrap}"
    "code{font-size:0.85em;word-break:break-all}td.places{word-break:break-all}"
    "img.thumbnail{max-width:160px;max-height:160px;display:block}"
    ".failed,tr.failed td{color:#d20f39}tr.failed td{background:#f6d5db}"
    ".ok{color:#40a02b}"
    "@media print{body{margin:0;font-size:9pt;color:#000}"
    "thead{display:table-header-group}tr{break-inside:avoid;page-break-inside:avoid}"
    "img.thumbnail{max-width:1in;max-height:1in}th{background:#eee}"
    "tr.failed td{background:none}@page{margin:1.5cm}}";

// Takes plain text: passing something already escaped would show its entities on the page.
std::string cell(std::string_view text) { return "<td>" + html_escape(text) + "</td>"; }

std::string identity_table(const store::CardRecord& card) {
  std::string html = "<table>\n";
  // The braced list needs one type for all its pairs, a label and a pointer to a string of the
  // record. The file count is a number, so it gets its own row after the loop.
  for (auto [label, value] : {std::pair{"Card", &card.name}, std::pair{"Volume label", &card.label},
                              std::pair{"File system UUID", &card.uuid}, std::pair{"Device serial", &card.serial},
                              std::pair{"Fingerprint of its file list", &card.fingerprint},
                              std::pair{"Read from", &card.root}})
    html += fmt::format("<tr><th>{}</th>{}</tr>\n", label, cell(value->empty() ? "not given" : *value));
  return html + fmt::format("<tr><th>Files on it</th>{}</tr>\n</table>\n", cell(std::to_string(card.files)));
}

std::string run_table(const OffloadReport& report) {
  const double seconds = static_cast<double>(report.ended_ms - report.started_ms) / 1000.0;
  // A run that took no measurable time, or whose clock was set back, shows "-" instead of dividing
  // by zero. With 8,000,000 bytes and 4,000 ms, seconds is 4.0 and the speed is 2,000,000 bytes a
  // second.
  const std::string speed =
      seconds > 0 ? format_total_size(static_cast<std::uint64_t>(static_cast<double>(report.bytes_copied) / seconds)) + "/s"
                  : "-";
  std::string html = "<table>\n";
  html += fmt::format("<tr><th>Run</th>{}</tr>\n", cell(std::to_string(report.card.run)));
  html += fmt::format("<tr><th>Started</th>{}</tr>\n", cell(run_time_text(report.started_ms)));
  html += fmt::format("<tr><th>Duration</th>{}</tr>\n", cell(fmt::format("{:.1f} s", seconds)));
  html += fmt::format("<tr><th>Copied by this run</th>{}</tr>\n",
                      cell(fmt::format("{}, {}", format_total_size(report.bytes_copied), speed)));
  html += fmt::format("<tr><th>Verification</th>{}</tr>\n",
                      cell(fmt::format("each copy hashed ({}) as it was written, then read back from its disk and "
                                       "compared with the hash of the bytes read from the card",
                                       report.hash)));
  // Relies on the plan's order of destinations, the input folder at index 0;
  // `write_offload_reports` skips that index for the same reason.
  for (std::size_t d = 0; d < report.destinations.size(); ++d)
    html += fmt::format("<tr><th>{}</th>{}</tr>\n", d == 0 ? "Input folder" : "Backup folder",
                        cell(report.destinations[d]));
  return html + "</table>\n";
}

std::string thumbnail_cell(const OffloadFile& file) {
  // An empty cell keeps the later columns under their headers.
  if (!file.thumbnail) return "<td></td>";
  return fmt::format("<td><img class=\"thumbnail\" alt=\"{}\" src=\"data:image/jpeg;base64,{}\"></td>",
                     html_escape(file.relative), base64_text(*file.thumbnail));
}

// The cells must keep the order of the header row in `offload_report_html`. One problem marks the
// whole row as failed, even when other copies of the file were made.
std::string file_row(const OffloadFile& file, std::int64_t run) {
  std::vector<std::string> places;
  // Places and problems are escaped one by one and do not go through `cell`, which would also
  // escape the span and the line breaks that join them.
  for (const std::string& place : file.places) places.push_back(html_escape(place));
  for (const std::string& problem : file.problems) places.push_back("<span class=\"failed\">" + html_escape(problem) + "</span>");
  // In the report of run 3, a file whose run is 3 reads "this run" and one whose run is 2 reads
  // "run 2".
  const std::string copied = file.run == run ? "this run" : fmt::format("run {}", file.run);
  return fmt::format("<tr{}>{}{}<td class=\"size\">{}</td><td><code class=\"checksum\">{}</code></td>{}<td class=\"places\">{}</td></tr>\n",
                     file.problems.empty() ? "" : " class=\"failed\"", thumbnail_cell(file), cell(file.relative),
                     html_escape(format_total_size(file.size)), html_escape(file.checksum), cell(copied),
                     fmt::join(places, "<br>"));
}

// Lists the run's own problems first, then those of single files with the file's path in front,
// since they stand here away from their row. The texts are collected plain and escaped once, as
// the list is written.
std::string problems_section(const OffloadReport& report) {
  std::vector<std::string> problems;
  for (const std::string& problem : report.problems) problems.push_back(problem);
  for (const OffloadFile& file : report.files)
    for (const std::string& problem : file.problems) problems.push_back(file.relative + ": " + problem);
  if (problems.empty()) return "<h2>Problems</h2>\n<p class=\"ok\">None: every file was copied to every destination and verified.</p>\n";
  std::string html = "<h2>Problems</h2>\n<ul class=\"failed\">\n";
  for (const std::string& problem : problems) html += "<li>" + html_escape(problem) + "</li>\n";
  return html + "</ul>\n";
}

std::int64_t milliseconds_of(std::chrono::system_clock::time_point time) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
}

// One file of a card in its report: as this run copied it, or as earlier imports did.
OffloadFile offload_file(const CardFile& file, const std::optional<std::size_t>& index, const KnownCard& known,
                         const ImportResults& results) {
  // Filled by position, so a reordered field in `OffloadFile` must be moved here too. The run
  // starts as this one; the history branch below replaces it.
  OffloadFile entry{file.relative, static_cast<std::uint64_t>(file.size), {}, results.run, {}, {}, {}};
  // No index means the file was not in this run's plan, so its earlier copies speak for it. Each
  // copy adds a place, while run and checksum are overwritten each time and end as those of the
  // last copy.
  if (!index) {
    for (const CardCopy& copy : known.history.copies_of(file)) {
      entry.run = copy.run;
      entry.checksum = copy.row.source_hash;
      entry.places.push_back(copy.row.destination);
    }
    return entry;
  }
  const Result<VerifiedCopies>& imported = results.copies[*index];
  // The import of the whole file failed, so there is one problem, no places and an empty checksum.
  if (!imported) {
    entry.problems.push_back(imported.error().one_line());
    return entry;
  }
  // One hash stands for the file, whatever its number of copies. Each destination then yields
  // either a place or a problem, so a file may have both.
  entry.checksum = hash_text(results.hash, imported->hash);
  for (const Result<Path>& copy : imported->copies)
    if (copy)
      entry.places.push_back(lossy_utf8(copy->native()));
    else
      entry.problems.push_back(copy.error().one_line());
  return entry;
}

// The report of one card: every file on it, with a thumbnail made from the first of its places
// that can still be read (the card, else a copy: the original may have been removed).
OffloadReport card_offload_report(const KnownCard& known, const ImportResults& results) {
  // Maps a source path to its index in the plan, which is also its index in `results.copies`.
  // Should a path occur twice, `emplace` keeps the first index.
  std::map<Path, std::size_t> planned;
  for (std::size_t i = 0; i < results.plan.sources.files.size(); ++i) planned.emplace(results.plan.sources.files[i], i);
  // The end time is taken here, before the thumbnails are made, so that making them does not
  // lengthen the reported duration.
  OffloadReport report{card_record(known.card, results.run), milliseconds_of(results.started),
                       milliseconds_of(std::chrono::system_clock::now()), 0, {}, std::string(hash_name(results.hash)), {}, {}};
  for (const Path& destination : results.plan.destinations) report.destinations.push_back(lossy_utf8(destination.native()));
  // The plan's list may name places outside this card; only the card's root and what lies below it
  // belong in this report.
  for (const Unreadable& place : results.plan.sources.unreadable)
    if (place.path == known.card.root || lies_below(place.path, known.card.root))
      report.problems.push_back(fmt::format("{}: not copied: {}", lossy_utf8(place.path.native()), place.reason));
  // A copy, because `known` is const and the report needs path order. The thumbnail loop below
  // pairs `files[i]` with `report.files[i]`, so both must keep this order.
  std::vector<CardFile> files = known.card.files;
  std::ranges::sort(files, {}, &CardFile::relative);
  for (const CardFile& file : files) {
    const auto found = planned.find(file.file);
    const auto index = found == planned.end() ? std::nullopt : std::optional(found->second);
    report.files.push_back(offload_file(file, index, known, results));
    // Counts a file's size once, not once a destination, and leaves out files known only from
    // earlier imports.
    if (index && results.copies[*index]) report.bytes_copied += report.files.back().size;
  }
  // Runs after `report.files` is complete: two calls may be in flight, each writing only the
  // thumbnail of its own index, and a growing vector would move the entries under them.
  for_each_index_in_flight(files.size(), 2, [&](std::size_t i) {
    PathList candidates{files[i].file};
    for (const std::string& place : report.files[i].places) candidates.emplace_back(place);
    // Stops at the first candidate that is a regular file, even when it yields no thumbnail; a
    // copy of the same file would be tried in vain.
    for (const Path& candidate : candidates)
      if (platform::stat_regular_file(candidate)) {
        report.files[i].thumbnail = media_thumbnail(candidate);
        break;
      }
  });
  return report;
}

}  // namespace

std::vector<std::string> write_offload_reports(const KnownCard& known, const ImportResults& results,
                                               const std::map<Path, Path>& history_folders, const Path& data_dir,
                                               TaskProgress& progress) {
  progress.set_status("writing the offload report of " + known.card.name);
  const OffloadReport report = card_offload_report(known, results);
  const std::string html = offload_report_html(report);
  const std::string name = offload_report_name(report.card);
  PathList folders;
  // Starts at 1 to pass over the input folder. A backup takes the history folder this run wrote,
  // else one already on disk; with neither it gets no report. The `error` argument keeps an
  // unreachable disk from throwing.
  for (std::size_t d = 1; d < results.plan.destinations.size(); ++d) {
    const Path copied = results.plan.destinations[d] / known.card.name;
    const auto written = history_folders.find(copied);
    std::error_code error;
    if (written != history_folders.end())
      folders.push_back(written->second);
    else if (std::filesystem::is_directory(copied / kHistoryFolderName, error))
      folders.push_back(copied / kHistoryFolderName);
  }
  const Path project = data_dir / "offload reports";
  // Added whatever the backups gave, so the project is a target even for a card without any.
  folders.push_back(project);
  std::vector<std::string> notes;
  for (const Path& folder : folders) {
    // Writing is tried only once the folder exists. A failure becomes a note and the loop goes on,
    // so one full or missing backup does not cost the others their report.
    Status written = create_folders(folder);
    if (written) written = write_file_atomically(folder / name, html);
    if (!written)
      notes.push_back(written.error().context(fmt::format("the offload report could not be written into {}",
                                                          lossy_utf8(folder.native()))).one_line());
  }
  notes.push_back(fmt::format("offload report of {}: {}", card_title(report.card), lossy_utf8((project / name).native())));
  return notes;
}

// The run number keeps the reports of several imports of one card apart, as they share the
// project's folder.
std::string offload_report_name(const store::CardRecord& card) {
  return fmt::format("{} offload report run {}.html", card.name, card.run);
}

std::string offload_report_html(const OffloadReport& report) {
  std::string files = "<table class=\"files\">\n<thead><tr><th>Picture</th><th>File</th><th>Size</th><th>Checksum</th>"
                      "<th>Copied by</th><th>Copies</th></tr></thead>\n<tbody>\n";
  // Sums every listed file, earlier imports included: with 300 bytes from run 2 and 500 from this
  // run it is 800, while `bytes_copied` is 500.
  std::uint64_t total = 0;
  for (const OffloadFile& file : report.files) {
    files += file_row(file, report.card.run);
    total += file.size;
  }
  files += "</tbody>\n</table>\n";
  const std::string title = html_escape(card_title(report.card));
  // The fields are numbered because the title is used twice. The style sheet goes in as an
  // argument, since its braces would be read as fields within the format string.
  return fmt::format(
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>Offload report: {0}</title>\n"
      "<style>{1}</style>\n</head>\n<body>\n<h1>Offload report: {0}</h1>\n{2}<h2>Run</h2>\n{3}{4}"
      "<h2>Files</h2>\n<p>{5} files, {6}.</p>\n{7}<p>Made by Orvane File Sorter.</p>\n</body>\n</html>\n",
      title, kStyle, identity_table(report.card), run_table(report), problems_section(report), report.files.size(),
      html_escape(format_total_size(total)), files);
}

}  // namespace orvane
