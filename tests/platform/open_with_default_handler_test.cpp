// Handing a folder or an address to the default application, without a shell and without waiting.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/platform.hpp"
#include "support/exif_fixtures.hpp"
#include "support/process_checks.hpp"
#include "support/test_support.hpp"

namespace orvane {
namespace {

class OpenWithDefaultHandlerTest : public ::testing::Test {
 protected:
  // A stand-in for xdg-open that records each argument it gets on a line of its own.
  void SetUp() override {
    testing::write_file(bin.path() / "xdg-open",
                        "#!/bin/sh\nfor arg; do printf '%s\\n' \"$arg\"; done >> '" + log.string() + "'\n");
    // The search along PATH only accepts a file with the execute bit.
    std::filesystem::permissions(bin.path() / "xdg-open", std::filesystem::perms::owner_all);
  }

  // A log that does not exist yet reads as empty, so a test can poll before the opener has run.
  std::string opened() const { return std::filesystem::exists(log) ? testing::read_file(log) : ""; }

  testing::TempDir bin;
  // Built from `bin`, so it must stay declared after it: members are initialised in the order of
  // declaration.
  std::filesystem::path log = bin.path() / "opened";
};

TEST_F(OpenWithDefaultHandlerTest, PassesEachTargetAsOneArgumentUntouchedByAnyShell) {
  testing::ScopedPath path(bin.path().string() + ":" + std::getenv("PATH"));
  const std::vector<std::string> targets = {"/media/my shoot/INPUT", "https://orvane.invalid/?a=1&b=2",
                                            "/tmp/$(touch pwned); `id`"};
  std::string expected;
  for (const std::string& target : targets) {
    expected += target + "\n";
    ASSERT_TRUE(platform::open_with_default_handler(target));
    // The call returns before the opener has written, so the log is polled. Waiting for each
    // target before the next keeps the lines in order.
    ASSERT_TRUE(testing::wait_until([&] { return opened() == expected; })) << opened();
  }
  // A shell that expanded the third target would have created this file in the current directory.
  EXPECT_FALSE(std::filesystem::exists("pwned"));
  EXPECT_TRUE(testing::wait_until([] { return testing::child_count() == 0; })) << "every opener is reaped";
}

TEST_F(OpenWithDefaultHandlerTest, FailsWhenThereIsNoOpener) {
  // This replaces PATH with a directory that does not exist, so an installed xdg-open cannot be
  // found either.
  testing::ScopedPath path(bin.path().string() + "/nowhere");
  EXPECT_FALSE(platform::open_with_default_handler("/tmp"));
}

TEST(ShowNotificationTest, HandsTitleAndMessageToNotifySendAsTextNeverOptions) {
  testing::TempDir bin;
  const std::filesystem::path log = bin.path() / "notified";
  testing::write_file(bin.path() / "notify-send",
                      "#!/bin/sh\nfor arg; do printf '%s\\n' \"$arg\"; done >> '" + log.string() + "'\n");
  std::filesystem::permissions(bin.path() / "notify-send", std::filesystem::perms::owner_all);
  testing::ScopedPath path(bin.path().string() + ":" + std::getenv("PATH"));
  ASSERT_TRUE(platform::show_notification("Orvane File Sorter", "--help; sort: FAILED"));
  EXPECT_TRUE(testing::wait_until([&] {
    // One line per argument: the `--` before the title keeps notify-send from taking a message
    // that begins with `--help` as an option.
    return std::filesystem::exists(log) &&
           testing::read_file(log) == "--app-name=Orvane File Sorter\n--\nOrvane File Sorter\n--help; sort: FAILED\n";
  }));
}

}  // namespace
}  // namespace orvane
