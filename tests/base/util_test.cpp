/*
 * Checks text helpers on literals, then the lookup of the data and cache folders and the atomic
 * file write against the real environment and disk. The folder test works under an isolated home,
 * and each write test in a temporary folder of its own. Results are asserted to hold a value, or
 * an error, before either is read, so a failure ends the test there.
 */
#include "base/text.hpp"
#include "core/project_dirs.hpp"
#include "io/file_writer.hpp"

#include <gtest/gtest.h>

#include "support/test_support.hpp"

namespace orvane {
namespace {

TEST(CleanFileName, ReplacesReservedRunsPeriodsAndDeviceNames) {
  // Periods are replaced only at the start or end of a name, so "a.b" stays. A device name gets an
  // underscore appended, and "com" counts as one only with a single digit: "com1" changes, "com10"
  // does not.
  const std::pair<std::string, std::string> cases[] = {
      {"Intro", "Intro"},
      {"a<b", "a_b"},
      {"a<>:\"/\\|?*b", "a_b"},          // one run of mixed reserved characters
      {"a:b:c", "a_b_c"},
      {"tab\there", "tab_here"},
      {std::string("nul\0byte", 8), "nul_byte"},
      {"del\x7f", "del_"},
      {"c1\xC2\x85\xC2\x9Fx", "c1_x"},  // U+0085 and U+009F are control characters
      {"caf\xC3\xA9", "caf\xC3\xA9"},   // other non-ASCII characters stay
      {"+10:00", "+10_00"},
      {"...hidden", "_hidden"},
      {"name...", "name_"},
      {"..", "_"},
      {".", "_"},
      {"a.b", "a.b"},
      {"con", "con_"},
      {"com1", "com1_"},
      {"lpt9", "lpt9_"},
      {"CON", "CON"},                    // compared case-sensitively
      {"com", "com"},
      {"com10", "com10"},
      {"", ""},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(clean_file_name(input), expected) << input;
}

TEST(TruncateFront, KeepsTheEndOfLongTexts) {
  EXPECT_EQ(truncate_front("short", 30), "short");
  EXPECT_EQ(truncate_front("abcdefghij", 10), "abcdefghij");
  EXPECT_EQ(truncate_front("abcdefghijk", 10), "...efghijk");
  EXPECT_EQ(truncate_front("abcdef", 2), "...");
  EXPECT_EQ(truncate_front("abcdef", 3), "...");
  // Counted in characters, never cutting one apart.
  EXPECT_EQ(truncate_front("\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", 4), "...\xC3\xA9");
}

TEST(FormatTotalSize, UsesBinaryUnitsWithTwoDecimals) {
  const std::pair<std::uint64_t, std::string> cases[] = {
      {0, "0.00 B"},          {1023, "1023.00 B"},         {1024, "1.00 KB"},
      {1536, "1.50 KB"},      {1048576, "1.00 MB"},        {1073741824ULL * 3, "3.00 GB"},
      {~0ULL, "16.00 EB"},
  };
  // The unit changes at each factor of 1024: 1536 bytes are 1.5 times 1024. The largest 64-bit
  // value is one byte short of 16 times 2 to the 60th and rounds up to 16.00.
  for (const auto& [bytes, expected] : cases) EXPECT_EQ(format_total_size(bytes), expected) << bytes;
}

TEST(LossyUtf8, ReplacesEachInvalidByte) {
  EXPECT_EQ(lossy_utf8("/media/caf\xC3\xA9.jpg"), "/media/caf\xC3\xA9.jpg");
  EXPECT_EQ(lossy_utf8("/a\xFF\xFE.jpg"), "/a\xEF\xBF\xBD\xEF\xBF\xBD.jpg");
  EXPECT_EQ(lossy_utf8("\xC3"), "\xEF\xBF\xBD");            // truncated sequence
  // The three bytes encode U+D800, which UTF-8 forbids, so each byte gets its own replacement
  // character.
  EXPECT_EQ(lossy_utf8("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // surrogate
  EXPECT_FALSE(is_valid_utf8("\xC0\xAF"));                     // overlong "/"
}

TEST(ProjectDir, FollowsXdgFoldersAndHome) {
  testing::IsolatedHome home;
  auto dirs = get_project_dir();
  ASSERT_TRUE(dirs);
  EXPECT_EQ(dirs->data_dir, home.data_dir());
  EXPECT_EQ(dirs->cache_dir, home.cache_dir());
  EXPECT_FALSE(std::filesystem::exists(dirs->data_dir)) << "the lookup never creates folders";

  // An absolute folder is used with the application's own folder added, while a relative one is
  // passed over and the cache stays under the home. The second lookup must see the new values, so
  // the environment cannot be read just once.
  setenv("XDG_DATA_HOME", "/srv/data", 1);
  setenv("XDG_CACHE_HOME", "relative/ignored", 1);
  dirs = get_project_dir();
  ASSERT_TRUE(dirs);
  EXPECT_EQ(dirs->data_dir, "/srv/data/com.Tarnwick.Orvane");
  EXPECT_EQ(dirs->cache_dir, home.cache_dir());
}

TEST(WriteFileAtomically, ReplacesWholeAndLeavesNoTemporaryFile) {
  testing::TempDir dir;
  const auto file = dir.path() / "value.json";
  ASSERT_TRUE(write_file_atomically(file, "first, longer contents"));
  // The second text is shorter on purpose: overwriting in place without truncation would leave the
  // tail of the first.
  ASSERT_TRUE(write_file_atomically(file, "second"));
  EXPECT_EQ(testing::read_file(file), "second");
  // Counts every entry in the folder, so a leftover under any name would make it 2.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(WriteFileAtomically, ReportsTheSystemErrorAndKeepsTheOldFile) {
  testing::TempDir dir;
  auto missing = write_file_atomically(dir.path() / "no-such-folder" / "value.json", "x");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "No such file or directory");

  const auto file = dir.path() / "value.json";
  ASSERT_TRUE(write_file_atomically(file, "kept"));
  // Without write permission on the folder no entry can be created or renamed in it, so the
  // replacement fails although the file itself is still writable.
  std::filesystem::permissions(dir.path(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  if (geteuid() != 0) {  // root writes anywhere
    EXPECT_FALSE(write_file_atomically(file, "lost"));
    EXPECT_EQ(testing::read_file(file), "kept");
  }
}

}  // namespace
}  // namespace orvane
