#pragma once
// The operating system's modal dialogs, as the dialog service asks for them: message boxes with
// up to three buttons and folder and file pickers. One implementation per platform.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvane {

enum class DialogLevel { Info, Error };
enum class DialogButtons { Ok, YesNo, YesNoCancel };
enum class DialogAnswer { Yes, No, Ok, Cancel };

struct MessageBox {
  std::string title;
  std::string message;
  DialogLevel level = DialogLevel::Info;
  DialogButtons buttons = DialogButtons::Ok;
  bool operator==(const MessageBox&) const = default;
};

enum class PickerKind { Folder, MultiFolder, MultiFile };

struct Picker {
  std::string title;
  PickerKind kind = PickerKind::Folder;
  std::optional<std::filesystem::path> start_folder = std::nullopt;
  bool can_create_folders = false;  // false leaves it to the platform
  bool operator==(const Picker&) const = default;
};

using PickedPaths = std::optional<std::vector<std::filesystem::path>>;

// Shows dialogs on the main thread. A message box closed without a button answers Cancel where
// it has Cancel, else No, else Ok; a picker closed without a choice answers nothing.
class DialogBackend {
 public:
  virtual ~DialogBackend() = default;
  virtual DialogAnswer show_message(const MessageBox& box) = 0;
  virtual PickedPaths show_picker(const Picker& picker) = 0;
};

// The operating system's dialogs (zenity on Linux, osascript on macOS).
std::unique_ptr<DialogBackend> native_dialog_backend();

}  // namespace orvane
