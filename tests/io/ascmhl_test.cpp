// The parts of ASC MHL histories that stand alone: C4 ids, and history folders kept out of scans.
// Whole histories are written by imports and read back by an independent parser in the tasks' tests.

#include "io/ascmhl.hpp"

#include <gtest/gtest.h>

#include "io/file_scan.hpp"
#include "support/test_support.hpp"

namespace orvane {
namespace {

TEST(C4Id, IsSha512InBase58WithItsPrefix) {
  // The id of no bytes, as the C4 standard publishes it.
  EXPECT_EQ(c4_id(""),
            "c459dsjfscH38cYeXXYogktxf4Cd9ibshE3BHUo6a58hBXmRQdZrAkZzsWcbWtDg5oQstpDuni4Hirj75GEmTc1sFT");
  EXPECT_EQ(c4_id("foo").size(), 90u) << "padded to 88 digits whatever the digest";
  EXPECT_NE(c4_id("foo"), c4_id("fop"));
}

TEST(HistoryFolders, AreSkippedByEveryScan) {
  const struct {
    const char* name;
    bool history;
  } cases[] = {{"ascmhl", true},         {"ascmhl (1)", true}, {"ascmhl (12)", true}, {"ascmhl (x)", false},
               {"ascmhl_old", false},    {"ascmhl ()", false}, {"ASCMHL", false},     {"my ascmhl", false}};
  testing::TempDir dir;
  for (const auto& c : cases) {
    EXPECT_EQ(is_history_folder_name(c.name), c.history) << c.name;
    testing::write_file(dir.path() / c.name / "file.mhl", "x");
  }
  auto found = recurse_files(dir.path(), [](const std::filesystem::path&) {});
  ASSERT_TRUE(found);
  std::set<std::string> folders;
  for (const auto& file : *found) folders.insert(file.parent_path().filename().string());
  EXPECT_EQ(folders, (std::set<std::string>{"ascmhl (x)", "ascmhl_old", "ascmhl ()", "ASCMHL", "my ascmhl"}));
}

}  // namespace
}  // namespace orvane
