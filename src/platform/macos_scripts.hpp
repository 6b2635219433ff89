#pragma once
// The texts the macOS backends hand to osascript, and the reading of its answers: pure
// functions, compiled and tested on every platform, so only the thin system calls stay macOS-only.
// Every text from outside goes in as a script argument (argv), never into the script itself.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dialog_backend.hpp"
#include "platform/subprocess.hpp"

namespace orvane::platform {

// The osascript command that runs `script` with `script_args` as its argv.
Command osascript_command(const std::string& script, const std::vector<std::string>& script_args);

// The message box: a script that shows `box`'s buttons and returns the one pressed; its
// arguments are the title and the message.
std::string message_box_script(const MessageBox& box);
// The answer for the button osascript printed (nothing when it failed or was closed).
DialogAnswer message_box_answer(const MessageBox& box, const std::optional<std::string>& pressed);

// The picker: a script that returns every chosen path followed by a NUL; its arguments are the
// title and, when set, the start folder.
std::string picker_script(const Picker& picker);
std::vector<std::string> picker_arguments(const Picker& picker);
// The chosen paths from the script's output; nothing when none was chosen.
PickedPaths picked_paths(const std::optional<std::string>& output);

// osascript showing a notification with `title` and `message`, both handed over as arguments.
Command notification_command(const std::string& title, const std::string& message);

// Terminal told to run Homebrew's installer, fetched from `script_address`.
Command terminal_homebrew_installer(std::string_view script_address);

}  // namespace orvane::platform
