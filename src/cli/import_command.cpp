/*
 * Imports the paths named on the command line by running tasks on the state. run_import stores the
 * backup folders, sorts the paths into folders and files, and runs one task for each kind that has
 * paths. The tasks are not handed the backup folders, so these have to be in the state before the
 * first one runs.
 */
#include "cli/import_command.hpp"

#include <filesystem>
#include <initializer_list>
#include <memory>
#include <system_error>
#include <utility>
#include <vector>

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include "io/hasher.hpp"
#include "tasks/import_media_task.hpp"

namespace orvane {
namespace {

// The backup folders the options name, each an existing folder.
Status set_backup_folders(State& state, const std::vector<std::string>& backups) {
  // Collected aside and stored only once every folder has passed the check, so a bad one leaves
  // the state's list as it was.
  PathList folders;
  for (const std::string& backup : backups) {
    std::error_code error;
    const Path absolute = std::filesystem::absolute(backup, error);
    if (error || !std::filesystem::is_directory(absolute))
      return fail(fmt::format("{} is not an existing folder", backup));
    folders.push_back(absolute);
  }
  (void)state.backup_folders.borrow(0);
  return state.backup_folders.populate(std::move(folders));
}

}  // namespace

CLI::App* add_import_command(CLI::App& app, Options& options) {
  CLI::App* command = app.add_subcommand("import", "Copy files or folders into the input folder");
  command->add_option("paths", options.import_paths, "Files or folders to import")->required();
  command->add_option("--input", options.input, kInputHelp);
  command->add_flag("--remove-originals", options.remove_originals,
                    "Remove each original once every copy of it is verified and a second read matches");
  // One value for each --backup: otherwise "--backup B card" would take both words as backup
  // folders and leave none for `paths`.
  command->add_option("--backup", options.backups, "Also copy each picked folder into this folder (repeatable)")
      ->allow_extra_args(false);
  // A mistyped name is refused while parsing, before the Xxh64 fallback in run_import could hide
  // it.
  command->add_option("--hash", options.hash, "Checksum: xxh64 (default), xxh128, xxh3, md5 or sha1")
      ->check(CLI::IsMember({"xxh64", "xxh128", "xxh3", "md5", "sha1"}));
  return command;
}

Result<std::string> run_import(State& state, const Options& options) {
  if (auto set = set_backup_folders(state, options.backups); !set) return fail(set.error());
  const HashKind hash = hash_kind_named(options.hash).value_or(HashKind::Xxh64);
  PathList folders, files;
  // Every path is checked before a task starts, so one missing path stops the command with nothing
  // imported. With a folder and two files named, `folders` gets one entry and `files` two, and two
  // tasks follow.
  for (const std::string& path : options.import_paths) {
    std::error_code error;
    const Path absolute = std::filesystem::absolute(path, error);
    if (error || !std::filesystem::exists(absolute)) return fail(fmt::format("{} does not exist", path));
    (std::filesystem::is_directory(absolute) ? folders : files).push_back(absolute);
  }
  // The folders as one import and the files as another, as the window's two pickers make them.
  for (auto& [paths, files_mode] : {std::pair{&folders, false}, std::pair{&files, true}}) {
    if (paths->empty()) continue;
    auto import = std::make_unique<ImportMediaTask>(files_mode, hash, *paths, !options.remove_originals);
    if (auto error = run_task(state, std::move(import))) return fail(*error);
  }
  // "files" and "folders" count the paths named, not what was copied: a folder of 500 files adds 1
  // to "folders".
  return counts_json("import", {{"files", files.size()},
                                {"folders", folders.size()},
                                {"backups", options.backups.size()},
                                {"input_files", state.new_files.peek().size()}});
}

}  // namespace orvane
