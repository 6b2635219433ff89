#include "tasks/handover_report.hpp"

#include <gtest/gtest.h>

#include "support/fake_task.hpp"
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
  write_file(dir.path() / "unsorted/say \"hi\", <b>.jpg", "3");
  Timeline& timeline = *state.timeline.value_if_available();
  for (const std::uint64_t t : {1000, 61000})
    timeline.entries.insert(TimelineEntry{DeviceTime{t, ClientId{1}}, ClockOffset{DeviceTime{t + 5, CameraId{"<script>"}}}});
  testing::FakeTask failed("scan");
  state.history.record(failed, Outcome::Failed, Error("disk & card gone"), Clock::now(), WallClock::now());

  const HandoverReport report = gather_report(state);
  ASSERT_EQ(report.output_counts.size(), 1u);
  EXPECT_EQ(report.output_counts[0].folder, "A");
  EXPECT_EQ(report.output_counts[0].files, 2u);
  ASSERT_EQ(report.left_behind.size(), 1u);

  const std::string page = report_html(report);
  EXPECT_EQ(page.find("<script>"), std::string::npos);
  EXPECT_NE(page.find("&lt;script&gt;"), std::string::npos);
  EXPECT_NE(page.find("disk &amp; card gone"), std::string::npos);
  EXPECT_NE(page.find("say &quot;hi&quot;, &lt;b&gt;.jpg"), std::string::npos);
  EXPECT_NE(page.find("<svg"), std::string::npos);

  const std::string table = report_csv(report);
  EXPECT_NE(table.find("run,scan,FAILED,disk & card gone,,,,,\r\n"), std::string::npos) << table;
  EXPECT_NE(table.find("\"" + (dir.path() / "unsorted/say \"\"hi\"\", <b>.jpg").string() + "\""), std::string::npos)
      << table;
  EXPECT_NE(table.find("clock,<script>,2,yes,0.005,"), std::string::npos) << table;

  auto saved = save_report(report, dir.path() / "out");
  ASSERT_TRUE(saved) << saved.error().message();
  EXPECT_EQ(testing::read_file(*saved), page);
  EXPECT_TRUE(std::filesystem::exists(saved->replace_extension(".csv")));
}

}  // namespace
}  // namespace orvane
