/*
 * Checks the holder that lends a saved value to one task at a time. depopulate() lends the value
 * under a task id and keeps a copy for peek(), and populate() takes a value back and writes it to
 * a JSON file in the data folder. If the borrower ends without handing back, restore_if_dropped()
 * brings the kept copy back in memory. The file layout is pinned byte for byte.
 */
#include "core/val_hold.hpp"

#include <gtest/gtest.h>

#include "support/test_support.hpp"
#include "tasks/state.hpp"

namespace orvane {
namespace {

using testing::read_file;

class ValueHolderTest : public ::testing::Test {
 protected:
  testing::IsolatedHome home;
  std::string saved(const std::string& label) { return read_file(home.data_dir() / (label + ".json")); }
};

TEST_F(ValueHolderTest, LendsOneBorrowerAtATimeAndSavesWhatComesBack) {
  ValueHolder<Path> holder("input_folder", "/old");
  auto lent = holder.depopulate(42);
  ASSERT_TRUE(lent);
  EXPECT_EQ(*lent, "/old");
  EXPECT_FALSE(holder.available());
  EXPECT_EQ(holder.peek(), "/old") << "the window still sees the lent-time copy";

  auto again = holder.depopulate(7);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message(), "The value is being used by: tasl:42");

  ASSERT_TRUE(holder.populate("/new"));
  EXPECT_TRUE(holder.available());
  EXPECT_EQ(holder.peek(), "/new");
  EXPECT_EQ(saved("input_folder"), "\"/new\"");
}

TEST_F(ValueHolderTest, HandingBackIntoAPopulatedHolderFailsButRewritesTheFile) {
  ValueHolder<Path> holder("output_folder", "/kept");
  auto result = holder.populate("/extra");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "value is already populated");
  EXPECT_EQ(holder.peek(), "/kept");
  EXPECT_EQ(saved("output_folder"), "\"/extra\"");
}

TEST_F(ValueHolderTest, RestoresTheLentTimeCopyOnlyWhenTheBorrowerHasGone) {
  ValueHolder<PathList> holder("new_files", PathList{"/a"});
  // This refused hand-back still rewrites the file, so disk holds /a and /b while memory holds
  // only /a. The last check relies on that difference to show that restoring leaves the file
  // alone.
  ASSERT_TRUE(holder.populate(PathList{"/a", "/b"}).error().message() == "value is already populated");
  auto lent = holder.depopulate(5);
  ASSERT_TRUE(lent);
  lent->push_back("/changed-by-borrower");

  // The list names the tasks still present. Borrower 5 is in it, so the value stays lent; with
  // only 6 listed, it returns.
  holder.restore_if_dropped({5, 6});
  EXPECT_FALSE(holder.available());
  holder.restore_if_dropped({6});
  EXPECT_TRUE(holder.available());
  EXPECT_EQ(holder.peek(), PathList{"/a"});
  EXPECT_EQ(saved("new_files"), "[\n  \"/a\",\n  \"/b\"\n]") << "restoring writes nothing";
}

TEST_F(ValueHolderTest, FailedHandBackLeavesTheHolderLent) {
  ValueHolder<Path> holder("input_folder", "/old");
  ASSERT_TRUE(holder.depopulate(9));
  // A regular file where the data directory should be: nothing can be written below it.
  testing::write_file(home.data_dir(), "in the way");
  auto result = holder.populate("/new");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "Not a directory");
  EXPECT_FALSE(holder.available());
  // An empty list means that no borrower is left, so the old value returns and the one that could
  // not be saved is dropped.
  holder.restore_if_dropped({});
  EXPECT_EQ(holder.peek(), "/old");
}

// Every saved-value file, byte for byte.
TEST_F(ValueHolderTest, SavedFilesHaveTheExactLayout) {
  State state;
  // Each value is borrowed first, because a holder that still has its value refuses a new one.
  ASSERT_TRUE(state.new_files.depopulate(1));
  ASSERT_TRUE(state.new_files.populate(PathList{}));
  EXPECT_EQ(saved("new_files"), "[]");

  ASSERT_TRUE(state.unsorted_files.depopulate(1));
  ASSERT_TRUE(state.unsorted_files.populate(PathList{"/u/a \"quoted\".mov", "C:\\odd\\name.jpg"}));
  EXPECT_EQ(saved("unsorted_files"), "[\n  \"/u/a \\\"quoted\\\".mov\",\n  \"C:\\\\odd\\\\name.jpg\"\n]");

  ASSERT_TRUE(state.input_folder.depopulate(1));
  ASSERT_TRUE(state.input_folder.populate(Path("/caf\xC3\xA9/in")));
  EXPECT_EQ(saved("input_folder"), "\"/caf\xC3\xA9/in\"");

  ASSERT_TRUE(state.save_location_options.depopulate(1));
  // Only take is set here, so the saved text also pins the defaults of the other options.
  ASSERT_TRUE(state.save_location_options.populate(SaveLocationOptions{.take = false}));
  EXPECT_EQ(saved("save_location_options"),
            "{\n  \"popup_open\": false,\n  \"file_type\": true,\n  \"date\": true,\n  \"scene\": true,\n"
            "  \"take\": false,\n  \"device\": true\n}");
}

TEST_F(ValueHolderTest, PathsThatAreNotUtf8AreSavedWithReplacementCharacters) {
  ValueHolder<PathList> holder("new_files", PathList{});
  ASSERT_TRUE(holder.depopulate(1));
  // The byte FF can't occur in UTF-8. The file gets U+FFFD (EF BF BD) in its place, so the
  // original name can't be recovered from it.
  const Path odd("/in/bad\xFF name.jpg");
  ASSERT_TRUE(holder.populate(PathList{odd}));
  EXPECT_EQ(saved("new_files"), "[\n  \"/in/bad\xEF\xBF\xBD name.jpg\"\n]");
  EXPECT_EQ(holder.peek().front().native(), odd.native()) << "the value in memory keeps its bytes";
}

}  // namespace
}  // namespace orvane
