/*
 * Checks the handover report from its sources to its saved files. Each test fills a State and the
 * project journal by hand, without running tasks, then has gather_report collect folders, clocks
 * and runs into one HandoverReport, from which report_html and report_csv make their text. The
 * report is a snapshot: changes on disk show up only after gathering again. The journal is opened
 * without a path, so the isolated home has to exist first.
 */
#include "tasks/save_report_task.hpp"

#include <gtest/gtest.h>

#include <tuple>

#include <fmt/format.h>

#include "engine/journal/project_journal.hpp"
#include "support/test_support.hpp"

namespace orvane {
namespace {

using testing::write_file;

// Names from outside (devices, files, errors) are text in the page and whole fields in the CSV.
TEST(HandoverReportTest, OutsideNamesAreEscapedInThePageAndQuotedInTheTable) {
  testing::IsolatedHome home;
  testing::TempDir dir;
  State state;
  *state.output_folder.value_if_available() = dir.path() / "out";
  *state.unsorted_folder.value_if_available() = dir.path() / "unsorted";
  write_file(dir.path() / "out/A/one.jpg", "1");
  write_file(dir.path() / "out/A/two.jpg", "2");
  // One name tries both outputs: the comma and quotes matter to the CSV, the quotes and angle
  // brackets to the page.
  write_file(dir.path() / "unsorted/say \"hi\", <b>.jpg", "3");
  Timeline& timeline = *state.timeline.value_if_available();
  // Both readings put the camera 5 ms ahead, which the CSV row below shows as 2 readings and 0.005
  // seconds.
  for (const std::uint64_t t : {1000, 61000})
    timeline.entries.insert(TimelineEntry{DeviceTime{t, ClientId{1}}, ClockOffset{DeviceTime{t + 5, CameraId{"<script>"}}}});
  auto journal = open_project_journal();
  ASSERT_TRUE(journal);
  const std::int64_t run = journal->begin_run(store::RunKind::import).value();
  ASSERT_TRUE(journal->end_run(run, store::RunOutcome::failed, "disk & card gone"));

  const HandoverReport report = gather_report(state);
  ASSERT_EQ(report.outputs.size(), 1u);
  ASSERT_EQ(report.outputs[0].counts.size(), 1u);
  EXPECT_EQ(report.outputs[0].counts[0].folder, "A");
  EXPECT_EQ(report.outputs[0].counts[0].files, 2u);
  ASSERT_EQ(report.left_behind.size(), 1u);

  const std::string page = report_html(report);
  // Searches the whole page, so a plain script tag of the page's own would fail here too.
  EXPECT_EQ(page.find("<script>"), std::string::npos);
  EXPECT_NE(page.find("&lt;script&gt;"), std::string::npos);
  EXPECT_NE(page.find("disk &amp; card gone"), std::string::npos);
  EXPECT_NE(page.find("say &quot;hi&quot;, &lt;b&gt;.jpg"), std::string::npos);
  EXPECT_NE(page.find("<svg"), std::string::npos);

  const std::string table = report_csv(report);
  // The text has no comma or quote, so it stands unquoted and its ampersand stays as it is.
  // Columns a run does not use are empty fields, and the row ends in CRLF.
  EXPECT_NE(table.find(fmt::format("run,{} import,failed,disk & card gone,,,,,,,\r\n", run)), std::string::npos) << table;
  // The name's comma would split the field, so the whole path is quoted and each quote inside it
  // doubled.
  EXPECT_NE(table.find("\"" + (dir.path() / "unsorted/say \"\"hi\"\", <b>.jpg").string() + "\""), std::string::npos)
      << table;
  EXPECT_NE(table.find("clock,<script>,2,yes: rate not measured,0.005,"), std::string::npos) << table;

  auto saved = save_report(report, dir.path() / "out");
  ASSERT_TRUE(saved) << saved.error().message();
  EXPECT_EQ(testing::read_file(*saved), page);
  // replace_extension changes the saved path itself, so the page has to be read before this line.
  EXPECT_TRUE(std::filesystem::exists(saved->replace_extension(".csv")));
}

// Every run of the journal, whichever process made it, and every output folder its sorts wrote
// into; a folder that is not there is said to be uncounted, never counted as empty, and then no
// claim is made that every file was sorted.
TEST(HandoverReportTest, RunsComeFromTheJournalAndNoCountIsStatedThatWasNotTaken) {
  testing::IsolatedHome home;
  testing::TempDir dir;
  State state;
  *state.output_folder.value_if_available() = dir.path() / "out";
  *state.input_folder.value_if_available() = dir.path() / "in";
  *state.unsorted_folder.value_if_available() = dir.path() / "unsorted";
  // The input and unsorted folders exist but are empty, while "out" is not created: it alone
  // cannot be counted.
  std::filesystem::create_directories(dir.path() / "in");
  std::filesystem::create_directories(dir.path() / "unsorted");
  {
    auto companion = open_project_journal();  // another process's, closed before the report
    ASSERT_TRUE(companion);
    for (const auto& [kind, folder, outcome] : {std::tuple{"process", "unsorted", "finished"},
                                                 std::tuple{"sort", "elsewhere", "finished"},
                                                 std::tuple{"sort", "taken back", "undone"}}) {
      const std::int64_t run = companion->begin_run(store::run_kind_named(kind).value(), dir.path() / folder).value();
      ASSERT_TRUE(companion->end_run(run, store::run_outcome_named(outcome).value(), fmt::format("{} done", kind)));
    }
  }
  // The state does not know this folder; the report can find it only through the journal's sort
  // run.
  write_file(dir.path() / "elsewhere/Film/a.mov", "a");
  write_file(dir.path() / "elsewhere/Film/b.mov", "b");

  HandoverReport report = gather_report(state);
  ASSERT_EQ(report.runs.size(), 3u);
  EXPECT_EQ(report.runs[0].kind, store::RunKind::process) << "oldest first";
  ASSERT_EQ(report.outputs.size(), 2u) << "the undone sort's folder is not the shoot's";
  EXPECT_EQ(report.outputs[1].folder, (dir.path() / "elsewhere").string());
  EXPECT_EQ(report.outputs[1].counts, (std::vector<FolderCount>{{"Film", 2}}));
  EXPECT_NE(report_csv(report).find("folder,Film,2," + (dir.path() / "elsewhere").string()), std::string::npos);
  std::string page = report_html(report);
  EXPECT_NE(page.find("sort done"), std::string::npos);
  EXPECT_EQ(page.find("No files."), std::string::npos) << "the output folder is not there to count";
  EXPECT_NE(page.find("Not counted: " + (dir.path() / "out").string() + " (the output folder: there is no such folder)"),
            std::string::npos)
      << page;
  // Nothing is left behind in the input or unsorted folder, yet the claim is held back because one
  // folder went uncounted.
  EXPECT_EQ(page.find("every file reached the output tree"), std::string::npos);
  EXPECT_NE(report_csv(report).find("not counted," + (dir.path() / "out").string()), std::string::npos);

  // Writing the file also creates "out", so a new gathering can count every folder and the claim
  // may appear.
  write_file(dir.path() / "out/A/one.jpg", "1");
  report = gather_report(state);
  page = report_html(report);
  EXPECT_TRUE(report.not_counted.empty());
  EXPECT_NE(page.find("None: every file reached the output tree."), std::string::npos);
}

}  // namespace
}  // namespace orvane
