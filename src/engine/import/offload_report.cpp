#include "engine/import/offload_report.hpp"

#include <chrono>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/text.hpp"
#include "engine/cards/card_identity.hpp"
#include "engine/journal/project_journal.hpp"

namespace orvane {
namespace {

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

std::string cell(std::string_view text) { return "<td>" + html_escape(text) + "</td>"; }

std::string identity_table(const store::CardRecord& card) {
  std::string html = "<table>\n";
  for (auto [label, value] : {std::pair{"Card", &card.name}, std::pair{"Volume label", &card.label},
                              std::pair{"File system UUID", &card.uuid}, std::pair{"Device serial", &card.serial},
                              std::pair{"Fingerprint of its file list", &card.fingerprint},
                              std::pair{"Read from", &card.root}})
    html += fmt::format("<tr><th>{}</th>{}</tr>\n", label, cell(value->empty() ? "not given" : *value));
  return html + fmt::format("<tr><th>Files on it</th>{}</tr>\n</table>\n", cell(std::to_string(card.files)));
}

std::string run_table(const OffloadReport& report) {
  const double seconds = static_cast<double>(report.ended_ms - report.started_ms) / 1000.0;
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
  for (std::size_t d = 0; d < report.destinations.size(); ++d)
    html += fmt::format("<tr><th>{}</th>{}</tr>\n", d == 0 ? "Input folder" : "Backup folder",
                        cell(report.destinations[d]));
  return html + "</table>\n";
}

std::string thumbnail_cell(const OffloadFile& file) {
  if (!file.thumbnail) return "<td></td>";
  return fmt::format("<td><img class=\"thumbnail\" alt=\"{}\" src=\"data:image/jpeg;base64,{}\"></td>",
                     html_escape(file.relative), base64_text(*file.thumbnail));
}

std::string file_row(const OffloadFile& file, std::int64_t run) {
  std::vector<std::string> places;
  for (const std::string& place : file.places) places.push_back(html_escape(place));
  for (const std::string& problem : file.problems) places.push_back("<span class=\"failed\">" + html_escape(problem) + "</span>");
  const std::string copied = file.run == run ? "this run" : fmt::format("run {}", file.run);
  return fmt::format("<tr{}>{}{}<td class=\"size\">{}</td><td><code class=\"checksum\">{}</code></td>{}<td class=\"places\">{}</td></tr>\n",
                     file.problems.empty() ? "" : " class=\"failed\"", thumbnail_cell(file), cell(file.relative),
                     html_escape(format_total_size(file.size)), html_escape(file.checksum), cell(copied),
                     fmt::join(places, "<br>"));
}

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

}  // namespace

std::string offload_report_name(const store::CardRecord& card) {
  return fmt::format("{} offload report run {}.html", card.name, card.run);
}

std::string offload_report_html(const OffloadReport& report) {
  std::string files = "<table class=\"files\">\n<thead><tr><th>Picture</th><th>File</th><th>Size</th><th>Checksum</th>"
                      "<th>Copied by</th><th>Copies</th></tr></thead>\n<tbody>\n";
  std::uint64_t total = 0;
  for (const OffloadFile& file : report.files) {
    files += file_row(file, report.card.run);
    total += file.size;
  }
  files += "</tbody>\n</table>\n";
  const std::string title = html_escape(card_title(report.card));
  return fmt::format(
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>Offload report: {0}</title>\n"
      "<style>{1}</style>\n</head>\n<body>\n<h1>Offload report: {0}</h1>\n{2}<h2>Run</h2>\n{3}{4}"
      "<h2>Files</h2>\n<p>{5} files, {6}.</p>\n{7}<p>Made by Orvane File Sorter.</p>\n</body>\n</html>\n",
      title, kStyle, identity_table(report.card), run_table(report), problems_section(report), report.files.size(),
      html_escape(format_total_size(total)), files);
}

}  // namespace orvane
