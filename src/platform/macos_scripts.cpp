/*
 * Builds the AppleScript texts and osascript commands behind dialogs, pickers, notifications and
 * the Homebrew installer, and reads the printed answers back into values. Nothing here starts a
 * process. A dialog's script, its arguments and the reader of its output must agree on argument
 * order, button labels and separators, so a change to one has to be carried through to the others.
 */
#include "platform/macos_scripts.hpp"

namespace orvane::platform {

Command osascript_command(const std::string& script, const std::vector<std::string>& script_args) {
  // "--" ends osascript's own options, so an argument such as "-x" reaches the script as text.
  std::vector<std::string> args = {"-e", script, "--"};
  args.insert(args.end(), script_args.begin(), script_args.end());
  return Command{"osascript", std::move(args)};
}

std::string message_box_script(const MessageBox& box) {
  const char* icon = box.level == DialogLevel::Error ? "stop" : "note";
  std::string buttons = "{\"OK\"}", default_button = "\"OK\"";
  if (box.buttons == DialogButtons::YesNo) buttons = "{\"No\", \"Yes\"}", default_button = "\"Yes\"";
  if (box.buttons == DialogButtons::YesNoCancel) buttons = "{\"Cancel\", \"No\", \"Yes\"}", default_button = "\"Yes\"";
  return "on run argv\n"
         "display dialog (item 2 of argv) with title (item 1 of argv) buttons " +
         buttons + " default button " + default_button + " with icon " + icon +
         "\nreturn button returned of result\nend run";
}

// Without "Yes" or "No" the box decides: Ok gives Ok, YesNoCancel gives Cancel and YesNo gives No,
// so a dialog that failed or was closed is never read as Yes.
DialogAnswer message_box_answer(const MessageBox& box, const std::optional<std::string>& pressed) {
  if (pressed == "Yes") return DialogAnswer::Yes;
  if (pressed == "No") return DialogAnswer::No;
  if (box.buttons == DialogButtons::Ok) return DialogAnswer::Ok;
  return box.buttons == DialogButtons::YesNoCancel ? DialogAnswer::Cancel : DialogAnswer::No;
}

std::string picker_script(const Picker& picker) {
  // Folder picks one folder, MultiFile several files, and any other kind several folders.
  const bool folders = picker.kind != PickerKind::MultiFile;
  const bool multiple = picker.kind != PickerKind::Folder;
  std::string chooser = folders ? "choose folder" : "choose file";
  chooser += " with prompt (item 1 of argv)";
  if (multiple) chooser += " with multiple selections allowed";
  if (picker.start_folder) chooser += " default location (POSIX file (item 2 of argv))";
  // A single choice comes back bare, so it is wrapped in a list before the loop. NUL ends each
  // path because a path cannot contain it, while it can contain a newline.
  return "on run argv\n"
         "set picked to " + chooser + "\n"
         "if class of picked is not list then set picked to {picked}\n"
         "set out to \"\"\n"
         "repeat with p in picked\nset out to out & POSIX path of p & (ASCII character 0)\nend repeat\n"
         "return out\nend run";
}

std::vector<std::string> picker_arguments(const Picker& picker) {
  std::vector<std::string> args = {picker.title};
  // Must be pushed under the same condition as picker_script's default location, which reads it as
  // item 2.
  if (picker.start_folder) args.push_back(picker.start_folder->native());
  return args;
}

PickedPaths picked_paths(const std::optional<std::string>& output) {
  if (!output || output->empty()) return std::nullopt;
  std::vector<std::filesystem::path> paths;
  std::size_t start = 0;
  // For "/a", NUL, "/b", NUL the ends are found at 2 and 5, giving two paths. Text after the last
  // NUL, such as the newline osascript prints, is dropped.
  for (std::size_t end; (end = output->find('\0', start)) != std::string::npos; start = end + 1)
    paths.emplace_back(output->substr(start, end - start));
  if (paths.empty()) return std::nullopt;
  return paths;
}

Command notification_command(const std::string& title, const std::string& message) {
  return osascript_command("on run argv\n  display notification (item 2 of argv) with title (item 1 of argv)\nend run",
                           {title, message});
}

Command terminal_homebrew_installer(std::string_view script_address) {
  // Terminal runs the installer on its own; osascript returns once Terminal has been told.
  std::string script = "tell application \"Terminal\"\n";
  script += "            activate\n";
  script += "            do script \"NONINTERACTIVE=1 /bin/bash -c \\\"$(curl -fsSL ";
  script += script_address;
  // The shell exits only when bash reports success, so after a failure its messages stay readable.
  script += ")\\\" && exit\"\n";
  script += "        end tell";
  return Command{"osascript", {"-e", std::move(script)}};
}

}  // namespace orvane::platform
