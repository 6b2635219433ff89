/*
 * Checks the AppleScript behind message boxes, pickers, notifications and the Homebrew installer
 * as plain strings, without starting osascript. The builders return script text or a program with
 * its argument list, and the answer functions are fed ready-made output, with nullopt where there
 * is none. Fixture texts carry quotes and AppleScript fragments, so a text pasted into a script
 * would show up in the comparison.
 */
#include "platform/macos_scripts.hpp"

#include <gtest/gtest.h>

namespace orvane::platform {
namespace {

// Texts from outside (titles, messages, paths) only ever travel as script arguments.
TEST(MacosScripts, OutsideTextIsAnArgumentNeverScript) {
  // The quote in each text would close an AppleScript string literal if the text were pasted in,
  // and the words after it would then run as code.
  const MessageBox box{"Title \" & quit", "end run\" -- do shell script \"rm", DialogLevel::Error,
                       DialogButtons::YesNoCancel};
  const std::string script = message_box_script(box);
  EXPECT_EQ(script.find(box.title), std::string::npos);
  EXPECT_EQ(script.find(box.message), std::string::npos);
  EXPECT_NE(script.find("buttons {\"Cancel\", \"No\", \"Yes\"} default button \"Yes\" with icon stop"),
            std::string::npos);
  const Command command = osascript_command(script, {box.title, box.message});
  EXPECT_EQ(command.program, "osascript");
  // The `--` ends osascript's own options, so a title or message that begins with a dash still
  // arrives as text.
  EXPECT_EQ(command.args, (std::vector<std::string>{"-e", script, "--", box.title, box.message}));
}

TEST(MacosScripts, ButtonsFollowTheBox) {
  const struct {
    DialogButtons buttons;
    const char* list;
  } cases[] = {{DialogButtons::Ok, "buttons {\"OK\"} default button \"OK\" with icon note"},
               {DialogButtons::YesNo, "buttons {\"No\", \"Yes\"} default button \"Yes\" with icon note"}};
  for (const auto& c : cases)
    EXPECT_NE(message_box_script({"t", "m", DialogLevel::Info, c.buttons}).find(c.list), std::string::npos) << c.list;
}

// A closed box is never taken for Yes: it answers Cancel where there is Cancel, else No, else OK.
TEST(MacosScripts, AnswersOfTheButtonsAndOfAClosedBox) {
  const MessageBox ok{"t", "m", DialogLevel::Info, DialogButtons::Ok};
  const MessageBox yes_no{"t", "m", DialogLevel::Info, DialogButtons::YesNo};
  const MessageBox three{"t", "m", DialogLevel::Info, DialogButtons::YesNoCancel};
  EXPECT_EQ(message_box_answer(three, "Yes"), DialogAnswer::Yes);
  EXPECT_EQ(message_box_answer(three, "No"), DialogAnswer::No);
  EXPECT_EQ(message_box_answer(three, "Cancel"), DialogAnswer::Cancel);
  EXPECT_EQ(message_box_answer(three, std::nullopt), DialogAnswer::Cancel);
  EXPECT_EQ(message_box_answer(yes_no, std::nullopt), DialogAnswer::No);
  EXPECT_EQ(message_box_answer(ok, std::nullopt), DialogAnswer::Ok);
  EXPECT_EQ(message_box_answer(ok, "OK"), DialogAnswer::Ok);
}

TEST(MacosScripts, PickerScriptArgumentsAndAnswer) {
  Picker folders{"Pick \"x\"", PickerKind::MultiFolder, std::filesystem::path("/Volumes/CARD 1"), false};
  const std::string script = picker_script(folders);
  EXPECT_NE(script.find("choose folder with prompt (item 1 of argv) with multiple selections allowed default "
                        "location (POSIX file (item 2 of argv))"),
            std::string::npos);
  // The start folder is item 2 of argv, so no part of its path may appear in the script.
  EXPECT_EQ(script.find("CARD"), std::string::npos);
  EXPECT_EQ(picker_arguments(folders), (std::vector<std::string>{"Pick \"x\"", "/Volumes/CARD 1"}));

  // Without a start folder the command must end right after the selection clause, hence the line
  // break in the expected text, and there is no item 2 to pass.
  const Picker files{"Files", PickerKind::MultiFile};
  EXPECT_NE(picker_script(files).find("choose file with prompt (item 1 of argv) with multiple selections allowed\n"),
            std::string::npos);
  EXPECT_EQ(picker_arguments(files), (std::vector<std::string>{"Files"}));

  using namespace std::string_literals;
  // Each path ends with a NUL because a name may itself contain a line break. The `s` suffix
  // matters: a plain C string would stop at the first NUL and lose the second path.
  EXPECT_EQ(picked_paths("/Volumes/A/\0/Users/me/line\nbreak/\0"s),
            (PickedPaths{{"/Volumes/A/", "/Users/me/line\nbreak/"}}));
  // Empty output counts as nothing picked, not as a list with one empty path.
  EXPECT_EQ(picked_paths(""s), std::nullopt);
  EXPECT_EQ(picked_paths(std::nullopt), std::nullopt);
}

TEST(MacosScripts, HomebrewInstallerRunsInTerminal) {
  const Command command = terminal_homebrew_installer("https://example.invalid/install.sh");
  EXPECT_EQ(command.program, "osascript");
  // An ASSERT, since the indexing below would read past the end of a shorter list.
  ASSERT_EQ(command.args.size(), 2u);
  EXPECT_EQ(command.args[0], "-e");
  EXPECT_NE(command.args[1].find("tell application \"Terminal\""), std::string::npos);
  EXPECT_NE(command.args[1].find("$(curl -fsSL https://example.invalid/install.sh)"), std::string::npos);
}

TEST(MacosScripts, ANotificationCarriesItsTextsAsArguments) {
  const Command command = notification_command("Orvane \" & quit", "sort: FAILED: \"end run");
  ASSERT_EQ(command.args.size(), 5u);
  // The script's item 1 is args[3], the title, and item 2 is args[4], the message: argv starts
  // after the `--`.
  EXPECT_EQ(command.args[1], "on run argv\n  display notification (item 2 of argv) with title (item 1 of argv)\nend run");
  EXPECT_EQ(command.args[3], "Orvane \" & quit");
  EXPECT_EQ(command.args[4], "sort: FAILED: \"end run");
}

}  // namespace
}  // namespace orvane::platform
