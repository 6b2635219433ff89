// The start-up tool checks and the three installations, against stand-in programs on a PATH of
// their own and a scripted dialog backend. No restart is ever run: the chain is only inspected.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zip.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "app/startup_checks.hpp"
#include "core/main_queue.hpp"
#include "desktop/install_exiftools.hpp"
#include "desktop/install_ffmpeg.hpp"
#include "desktop/install_magick.hpp"
#include "desktop/task_builders.hpp"
#include "dialogs/dialogs.hpp"
#include "platform/platform.hpp"
#include "support/exif_fixtures.hpp"
#include "support/local_http_server.hpp"
#include "support/test_support.hpp"
#include "tools/tool_checks.hpp"

namespace orvane {
namespace {

using testing::read_file;

// Keeps the order of the list, so one comparison checks both which tasks are queued and in what
// order.
std::vector<std::string> names(const TaskList& tasks) {
  std::vector<std::string> result;
  for (const auto& task : tasks) result.push_back(task->get_name());
  return result;
}

// The PATH of each test is one folder that starts empty, so a tool is found there only once the
// test has written a script for it. The scripts can call nothing but shell built-ins such as
// printf and read, since no other program is on that PATH; /bin/sh itself is named by its full
// path.
class InstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bind_main_thread();
    // The backend is registered as a pointer, so a test that puts a new object into `dialogs` must
    // call this again; otherwise its replies and asked() would belong to a backend that is not in
    // use.
    set_dialog_backend(dialogs);
  }
  void TearDown() override { set_dialog_backend(nullptr); }

  // A shell script named `name` in the test's only PATH folder.
  void stand_in(const std::string& name, const std::string& body) {
    const auto file = bin.path() / name;
    testing::write_file(file, "#!/bin/sh\n" + body);
    // A freshly written file has no execute bit to rely on, and without it the script could not be
    // started as a program.
    std::filesystem::permissions(file, std::filesystem::perms::owner_all);
  }
  // A stand-in that records its arguments, one per line, in "<name>.args", prints `output` and
  // exits with `code`.
  void recording_stand_in(const std::string& name, const std::string& output, int code) {
    stand_in(name, "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" + (bin.path() / (name + ".args")).string() +
                       "\"\nprintf '" + output + "'\nexit " + std::to_string(code) + "\n");
  }
  // Each argument ends in a line break, so `brew install exiftool` reads back as
  // "install\nexiftool\n".
  std::string recorded_args(const std::string& name) { return read_file(bin.path() / (name + ".args")); }

  // Reads whichever backend `dialogs` points to now, so dialogs shown before a swap are gone from
  // the result. std::get throws if a dialog of another kind was shown, which fails the test.
  std::vector<MessageBox> asked() const {
    std::vector<MessageBox> boxes;
    for (const auto& dialog : dialogs->asked()) boxes.push_back(std::get<MessageBox>(dialog));
    return boxes;
  }

  // Carries the task along with the results, so that a test can still read its progress after the
  // run.
  struct Ran {
    std::unique_ptr<Task> task;
    std::string status;                // the worker's last status
    std::optional<std::string> error;  // the collect's error
  };

  // Starts `task` and collects it once its worker has ended, answering its dialogs meanwhile as the
  // frame loop would. The task runner is left out: it would overwrite the worker's last status,
  // and its sweep would start the chained restart, which replaces this test process.
  Ran run(std::unique_ptr<Task> task) {
    // EXPECT and not ASSERT, because ASSERT returns without a value and works only in functions
    // returning void.
    EXPECT_TRUE(task->attempt_run(state));
    Status collected;
    // Each pass drains the queue first, so that a worker waiting for an answer can go on, then
    // tries to collect and only then looks whether the task is finished. `collected` is
    // overwritten in each pass, so what remains is the outcome of the pass in which the task
    // ended.
    EXPECT_TRUE(testing::wait_until([&] {
      drain_main_queue();
      collected = task->attempt_collect(state);
      return task->is_finished();
    }));
    std::optional<std::string> error;
    if (!collected) error = collected.error().message();
    // Copied before the return: the braces are evaluated from left to right, so the task has
    // already been moved from when the later members are filled.
    const std::string status = task->get_progress().status_text();
    return Ran{std::move(task), status, error};
  }

  testing::IsolatedHome home;
  testing::TempDir bin;
  // Must stay below `bin`, whose path its initialiser reads. Members are destroyed in reverse
  // order, so this one also ends before the folder does.
  const testing::ScopedPath path{bin.path().string()};
  std::shared_ptr<ScriptedDialogs> dialogs = std::make_shared<ScriptedDialogs>();
  State state;
};

// These four questions are compared as whole values, so a change to a title, a text, the level or
// the buttons in the tasks has to be repeated here.
const MessageBox kAskMagick{"Install ImageMagick", "This software relies on ImageMagick, would you like to install it?",
                            DialogLevel::Info, DialogButtons::YesNo};
const MessageBox kAskExifTool{"Install ExifTools", "This software relies on ExifTools, would you like to install it?",
                              DialogLevel::Info, DialogButtons::YesNo};
const MessageBox kAskFfmpeg{"Install FFmpeg", "This software requires FFmpeg. Would you like to download it now?",
                            DialogLevel::Info, DialogButtons::YesNo};
const MessageBox kAskHomebrew{"Homebrew Not Found",
                              "Homebrew is required but not installed. Would you like to install it now?",
                              DialogLevel::Info, DialogButtons::YesNo};

TEST_F(InstallTest, TheMenuOffersExifToolThenImageMagick) {
  const auto menu = names(user_accessible_tasks());
  const auto exiftool = std::ranges::find(menu, "Install ExifTool");
  ASSERT_NE(exiftool, menu.end());
  // The slice below begins one entry before the match, which would lie outside the vector if
  // ExifTool came first.
  ASSERT_GT(exiftool - menu.begin(), 0);
  // Four names are compared, from one before the match to two after it, which pins the place of
  // both entries among their neighbours.
  EXPECT_EQ(std::vector<std::string>(exiftool - 1, exiftool + 3),
            (std::vector<std::string>{"change output path", "Install ExifTool", "Install ImageMagick",
                                      "discover unsorted files"}));
  for (const auto& task : {build_install_magick_task(), build_install_exiftools_task()}) {
    EXPECT_FALSE(task->silent());
    // Only the names of the chained tasks are read; running the one called "restart" would replace
    // the test process.
    EXPECT_EQ(names(task->chain_tasks()), std::vector<std::string>{"restart"});
  }
  EXPECT_EQ(names(InstallFfmpegTask().chain_tasks()), std::vector<std::string>{"restart"});
}

// A refusal has to end the task before any work: no status, no total, no brew call and no second
// dialog.
TEST_F(InstallTest, DeclinedInstallationsFailWithTheirOwnTexts) {
  struct Case {
    std::unique_ptr<Task> task;
    MessageBox question;
    std::string error;
  };
  // Nothing is expected to listen on port 1, so an attempt to download would end in a download
  // error instead of the text for a refusal. The texts differ in wording and capitals between
  // FFmpeg and the other two, and are compared exactly.
  Case cases[] = {{std::make_unique<InstallFfmpegTask>("http://127.0.0.1:1"), kAskFfmpeg, "User chose not to install"},
                  {build_install_magick_task(), kAskMagick, "user chose to not install"},
                  {build_install_exiftools_task(), kAskExifTool, "user chose not to install"}};
  // Homebrew is made available on purpose, so that the missing record at the end shows it was not
  // called, rather than that it could not be found.
  recording_stand_in("brew", "", 0);
  // The binding is not const because each task is moved out of its case into run().
  for (auto& [task, question, error] : cases) {
    dialogs->add_reply(DialogAnswer::No);
    const auto done = run(std::move(task));
    EXPECT_EQ(done.error, error);
    EXPECT_EQ(done.status, "");
    EXPECT_EQ(done.task->get_progress().total_count(), 0u);
    // All cases share one backend, so the list grows and its last entry belongs to the current
    // case. The total of three after the loop then rules out any additional report.
    EXPECT_EQ(asked().back(), question);
  }
  EXPECT_EQ(asked().size(), 3u);
  EXPECT_FALSE(std::filesystem::exists(bin.path() / "brew.args"));
}

TEST_F(InstallTest, ImageMagickAndExifToolThroughHomebrew) {
  // The two texts differ in more than the address: this one has a space before it, the ExifTool
  // one has none.
  const std::string magick_site = "\nPlease attempt to install yourself from:\n https://imagemagick.org/script/download.php";
  const std::string exiftool_site = "\nPlease attempt to install yourself from:\nhttps://exiftool.org";
  const auto magick_failed = [&](const std::string& error) {
    return MessageBox{"Failed to Install ImageMagick", error + magick_site, DialogLevel::Error};
  };
  const auto exiftool_failed = [&](const std::string& error) {
    return MessageBox{"Failed to Install ExifTools", error + exiftool_site, DialogLevel::Error};
  };
  struct Case {
    const char* label;
    // A function rather than a task, so that the table can be const and copied while each turn of
    // the loop builds a new task.
    std::function<std::unique_ptr<Task>()> build;
    std::string formula;
    std::optional<int> brew;  // its exit code; nothing: there is no brew
    std::string final_status;
    std::vector<MessageBox> dialogs;
  };
  // The final status shows how far each task got. ImageMagick sets a line before it starts brew
  // and another on success, so without brew "Running: brew install imagemagick..." remains.
  // ExifTool sets neither, so the status is brew's last line or, without brew, empty. ImageMagick
  // reports the same error whether brew fails or is absent; ExifTool tells the two apart and adds
  // the system's text for ENOENT as the cause.
  const std::vector<Case> cases = {
      {"ImageMagick installed", build_install_magick_task, "imagemagick", 0, "ImageMagick installed successfully",
       {kAskMagick}},
      {"ImageMagick, brew fails", build_install_magick_task, "imagemagick", 1, "==> Pouring imagemagick",
       {kAskMagick, magick_failed("No valid install command found")}},
      {"ImageMagick, no brew", build_install_magick_task, "imagemagick", std::nullopt,
       "Running: brew install imagemagick...", {kAskMagick, magick_failed("No valid install command found")}},
      {"ExifTool installed", build_install_exiftools_task, "exiftool", 0, "==> Pouring exiftool", {kAskExifTool}},
      {"ExifTool, brew fails", build_install_exiftools_task, "exiftool", 1, "==> Pouring exiftool",
       {kAskExifTool, exiftool_failed("Homebrew failed to install ExifTool")}},
      {"ExifTool, no brew", build_install_exiftools_task, "exiftool", std::nullopt, "",
       {kAskExifTool, exiftool_failed("Failed to execute brew command\n\nCaused by:\n    failed to start brew\n    " +
                                      std::string(std::strerror(ENOENT)))}},
  };
  for (const auto& [label, build, formula, brew, final_status, expected_dialogs] : cases) {
    std::filesystem::remove(bin.path() / "brew");
    // The record of the previous case must go as well, or it could satisfy the argument check of
    // this one. Removing a file that does not exist is no error, so the first turn needs no
    // special case.
    std::filesystem::remove(bin.path() / "brew.args");
    // The doubled backslash leaves \n for the script's printf to expand, so brew prints two lines
    // and the second one, "==> Pouring ...", is the last status it can leave.
    if (brew) recording_stand_in("brew", "==> Downloading " + formula + "\\n==> Pouring " + formula + "\\n", *brew);
    // A new backend for each case keeps asked() to the dialogs of that case. One reply is enough
    // even where two dialogs are expected, because the second is a report and not a question.
    dialogs = std::make_shared<ScriptedDialogs>(std::vector<ScriptedDialogs::Reply>{DialogAnswer::Yes});
    set_dialog_backend(dialogs);
    const auto ran = run(build());
    // Past the question the task ends without error, so the restart follows.
    EXPECT_FALSE(ran.error) << label;
    EXPECT_EQ(ran.status, final_status) << label;
    EXPECT_EQ(asked(), expected_dialogs) << label;
    if (brew) {
      EXPECT_EQ(recorded_args("brew"), "install\n" + formula + "\n") << label;
    }
  }
}

TEST_F(InstallTest, EachOutputLineBecomesTheStatus) {
  struct Case {
    std::string output;
    std::string final_status;
  };
  // The octal and letter escapes are expanded by the script's printf. A carriage return before the
  // line break is dropped, and a last line without a line break still counts. The bytes 0xFF 0xFE
  // are not valid UTF-8: that line leaves the status empty instead of keeping the "one" before it.
  for (const auto& [output, final_status] : std::vector<Case>{{"one\\ntwo\\n", "two"},
                                                              {"one\\r\\ntwo\\r\\n", "two"},
                                                              {"one\\nlast, unterminated", "last, unterminated"},
                                                              {"one\\n\\377\\376\\n", ""}}) {
    recording_stand_in("installer", output, 0);
    // New for each case, so that a status left by the previous output cannot pass for this one.
    TaskProgress progress;
    const auto status = run_showing_output(platform::Command{"installer", {}}, progress);
    // Two conditions: the program could be started at all, and it then exited with success.
    ASSERT_TRUE(status && status->success());
    EXPECT_EQ(progress.status_text(), final_status) << output;
  }
}

// Builds a zip archive; an entry whose contents start with "->" is a symbolic link to the rest.
void make_zip(const std::filesystem::path& file, const std::vector<std::pair<std::string, std::string>>& entries) {
  int code = 0;
  zip_t* archive = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  ASSERT_NE(archive, nullptr);
  // Bound by reference on purpose. libzip does not copy the buffers and reads them only in
  // zip_close, so they must still exist then; here they belong to the caller's vector.
  for (const auto& [name, contents] : entries) {
    zip_source_t* source = zip_source_buffer(archive, contents.data(), contents.size(), 0);
    const zip_int64_t index = zip_file_add(archive, name.c_str(), source, ZIP_FL_OVERWRITE);
    ASSERT_GE(index, 0);
    // For entries marked as made on Unix, the upper 16 bits of the external attributes hold the
    // file mode. S_IFLNK | 0777 is 0xA1FF, so the value stored is 0xA1FF0000. Without it the entry
    // would count as a plain file.
    if (contents.starts_with("->"))
      zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                       static_cast<zip_uint32_t>(S_IFLNK | 0777) << 16);
  }
  // libzip writes the archive here; until this call succeeds there is no finished file to read.
  ASSERT_EQ(zip_close(archive), 0);
}

// Adds a local release server to the fixture. The route reads `archive` at the time of the
// request, so a test can set it after the server has started; the tests change it only while no
// installation is running, as there is no lock.
class FfmpegInstallTest : public InstallTest {
 protected:
  void SetUp() override {
    InstallTest::SetUp();
    server.routes().Get("/ffmpeg/getrelease/zip", [this](const httplib::Request&, httplib::Response& res) {
      // An empty archive stands for a server without a release: status 404 with a page that is not
      // a zip.
      if (archive.empty()) {
        res.status = 404;
        res.set_content("<html>no release</html>", "text/html");
        return;
      }
      res.set_content(archive, "application/zip");
    });
    server.start();
  }

  // The zip is built in a folder that disappears at the end of this call; only its bytes are kept,
  // for the route to send.
  void serve_zip(const std::vector<std::pair<std::string, std::string>>& entries) {
    testing::TempDir dir;
    make_zip(dir.path() / "release.zip", entries);
    archive = read_file(dir.path() / "release.zip");
  }

  Ran install(const std::string& host) {
    // Queued before the task starts, because its question comes up while run() is waiting.
    dialogs->add_reply(DialogAnswer::Yes);
    return run(std::make_unique<InstallFfmpegTask>(host));
  }

  std::string archive;
  // Declared after `archive` so that it is destroyed first: its route reads that member.
  testing::LocalHttpServer server;
};

TEST_F(FfmpegInstallTest, UnpacksTheProgramIntoTheCacheFolderWhereTheNextCheckFindsIt) {
  // The PATH folder holds no ffmpeg in this test, so a positive answer at the end can only come
  // from the cache folder.
  ASSERT_FALSE(is_ffmpeg_installed());
  serve_zip({{"ffmpeg", "#!/bin/sh\nexit 0\n"}, {"readme.txt", "FFmpeg build"}});
  const auto ran = install(server.url());
  EXPECT_FALSE(ran.error);
  EXPECT_EQ(ran.status, "FFmpeg installed successfully");
  EXPECT_EQ(asked(), std::vector<MessageBox>{kAskFfmpeg});

  const auto program = home.cache_dir() / "ffmpeg";
  EXPECT_EQ(read_file(program), "#!/bin/sh\nexit 0\n");
  // The mask drops bits outside the permission set, such as file type. make_zip gives plain
  // entries no mode of their own, so the execute bits must come from the installation.
  EXPECT_EQ(std::filesystem::status(program).permissions() & std::filesystem::perms::all,
            std::filesystem::perms(0755));
  // The archive is gone: the program is all the cache folder holds.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(home.cache_dir()), {}), 1);
  EXPECT_TRUE(is_ffmpeg_installed());
}

TEST_F(FfmpegInstallTest, AFailureIsShownAndEndsTheTask) {
  struct Case {
    const char* label;
    std::vector<std::pair<std::string, std::string>> entries;  // empty: the server has no release
    std::string host;
    std::string error;
    std::string detail;  // the start of the dialog's text after the error
  };
  const std::string unpack = "Failed to unpack FFmpeg\n\nCaused by:\n    ";
  // The first three cases fail while unpacking, the last two while downloading. The 404 page is
  // caught only as an archive that cannot be read, and the cause text is left open there, as it is
  // for the refused connection; only the beginning is compared.
  const std::vector<Case> cases = {
      {"no program inside", {{"readme.txt", "x"}}, "", "Failed to unpack FFmpeg",
       unpack + "the archive holds no ffmpeg program"},
      {"program is a link", {{"ffmpeg", "->/bin/sh"}}, "", "Failed to unpack FFmpeg",
       unpack + "the archive's ffmpeg is a symbolic link"},
      {"error page", {}, "", "Failed to unpack FFmpeg", unpack},
      {"no server", {{"ffmpeg", "x"}}, "http://127.0.0.1:1", "Failed to download FFmpeg archive",
       "Failed to download FFmpeg archive\n\nCaused by:\n    "},
      {"default host of this build", {{"ffmpeg", "x"}}, kFfmpegReleaseHost, "Failed to download FFmpeg archive",
       "Failed to download FFmpeg archive\n\nCaused by:\n    the host lies under the reserved .invalid domain"},
  };
  for (const auto& [label, entries, host, error, detail] : cases) {
    // Without this, the case that has no entries would still be served the archive of the case
    // before it.
    archive.clear();
    if (!entries.empty()) serve_zip(entries);
    // An empty host stands for the local server, whose address is not known when the table is
    // written down.
    const auto ran = install(host.empty() ? server.url() : host);
    EXPECT_EQ(ran.error, error) << label;
    // A copy, since asked() returns a temporary vector and a reference to its last entry would
    // dangle after this statement.
    const MessageBox report = asked().back();
    EXPECT_EQ(report.title, "Failed to Install FFmpeg") << label;
    EXPECT_EQ(report.level, DialogLevel::Error);
    // The task's error is the outer message alone, while the dialog adds the causes below it and
    // the advice at the end.
    EXPECT_TRUE(report.message.starts_with(detail)) << label << ": " << report.message;
    EXPECT_TRUE(report.message.ends_with("\nPlease install FFmpeg manually.")) << label;
    // Neither a program nor a temporary file is left behind.
    EXPECT_TRUE(std::filesystem::is_empty(home.cache_dir())) << label;
  }
}

TEST_F(FfmpegInstallTest, AnInstallFolderThatCannotBeMadeIsReported) {
  // A plain file with the name of a folder on the way makes creating that folder fail. No archive
  // is served, so reaching the unpacking would give "Failed to unpack FFmpeg" instead.
  testing::write_file(home.home() / ".cache", "a file where the folder should be");
  EXPECT_EQ(install(server.url()).error, "Failed to create install directory");
  EXPECT_TRUE(asked().back().message.starts_with("Failed to create install directory\n\nCaused by:\n    "));
}

class StartupChecksTest : public InstallTest {
 protected:
  // Present tools answer as the real ones would; the terminal only records what it was to run.
  void tools(bool brew, bool ffmpeg, bool exiftool, bool magick) {
    // Clears what an earlier case left, so that the arguments alone decide which tools exist.
    for (const char* name : {"brew", "ffmpeg", "exiftool", "magick", "convert"}) std::filesystem::remove(bin.path() / name);
    if (brew) recording_stand_in("brew", "Homebrew 4.0.0\\n", 0);
    if (ffmpeg) stand_in("ffmpeg", "exit 0\n");
    // Reads until its input is closed and answers nothing, so it stays alive while its caller is
    // still writing.
    if (exiftool) stand_in("exiftool", "while read -r line; do :; done\n");
    if (magick) stand_in("magick", "exit 0\n");
  }
};

// The result has three outcomes: false when Homebrew is present and nothing was done, true when
// the installer was started, and an error when the user declined or the start failed.
TEST_F(StartupChecksTest, PromptInstallBrew) {
  const std::string manual = "Homebrew is required. Please install it manually from https://brew.sh";
  const MessageBox failed{"Installation Failed", "Homebrew installation failed. Please install it manually from https://brew.sh"};
  struct Case {
    const char* label;
    bool brew;
    DialogAnswer answer;
    std::optional<int> terminal;  // its exit code; nothing: there is no terminal
    // A string literal in the table selects std::string and not bool, because C++20 rules out the
    // conversion from a pointer to bool here.
    std::variant<bool, std::string> outcome;
    std::vector<MessageBox> dialogs;
  };
  // Only an installer that ran and failed adds a second dialog. Declining and a missing terminal
  // are reported through the error alone.
  const std::vector<Case> cases = {
      {"present", true, DialogAnswer::Yes, 0, false, {}},
      {"declined", false, DialogAnswer::No, 0, manual, {kAskHomebrew}},
      {"installer started", false, DialogAnswer::Yes, 0, true, {kAskHomebrew}},
      {"installer failed", false, DialogAnswer::Yes, 1, "Homebrew installation failed", {kAskHomebrew, failed}},
      {"no terminal", false, DialogAnswer::Yes, std::nullopt, "failed to start x-terminal-emulator", {kAskHomebrew}},
  };
  for (const auto& [label, brew, answer, terminal, outcome, expected_dialogs] : cases) {
    tools(brew, true, true, true);
    std::filesystem::remove(bin.path() / "x-terminal-emulator");
    if (terminal) recording_stand_in("x-terminal-emulator", "", *terminal);
    dialogs = std::make_shared<ScriptedDialogs>(std::vector<ScriptedDialogs::Reply>{answer});
    set_dialog_backend(dialogs);
    const auto result = prompt_install_brew();
    if (std::holds_alternative<bool>(outcome)) {
      ASSERT_TRUE(result) << label << ": " << result.error().message();
      EXPECT_EQ(*result, std::get<bool>(outcome)) << label;
    } else {
      ASSERT_FALSE(result) << label;
      EXPECT_EQ(result.error().message(), std::get<std::string>(outcome)) << label;
    }
    EXPECT_EQ(asked(), expected_dialogs) << label;
  }
  // The last case has no terminal, but removing the script leaves its record. This one dates from
  // the "installer failed" run, and it shows that the whole pipeline reaches sh as a single
  // argument.
  EXPECT_EQ(recorded_args("x-terminal-emulator"),
            "-e\nsh\n-c\nNONINTERACTIVE=1 /bin/bash -c \"$(curl -fsSL "
            "https://raw.githubusercontent.com/Homebrew/install/HEAD/install.sh)\"\n");
}

TEST_F(StartupChecksTest, BrewThatFailsStillCountsAsPresent) {
  tools(false, true, false, true);
  // Written after tools(), which would have removed it. The exit code of 1 is the point: it is
  // enough that the program can be started.
  recording_stand_in("brew", "", 1);
  EXPECT_EQ(prompt_install_brew(), false);
  EXPECT_TRUE(asked().empty());
}

TEST_F(StartupChecksTest, AtMostOneInstallationIsQueuedPerStart) {
  struct Case {
    const char* label;
    bool brew, ffmpeg, exiftool, magick;
    std::vector<DialogAnswer> answers;  // to the Homebrew question
    std::vector<std::string> tasks;
    bool homebrew_asked;
  };
  // Where Homebrew is the system's package manager the question comes even if no other tool is
  // missing; elsewhere it takes a missing tool.
  const bool always_ask = platform::homebrew_is_system_package_manager();
  // With FFmpeg, ExifTool and ImageMagick all missing, only FFmpeg is queued. Declining Homebrew
  // does not hold back the ExifTool task, and a started Homebrew installer puts "restart" in front
  // of the installation.
  const std::vector<Case> cases = {
      {"all present", true, true, true, true, {}, {}, false},
      {"only Homebrew missing", false, true, true, true, {DialogAnswer::No}, {}, always_ask},
      {"FFmpeg first", true, false, false, false, {}, {"Install FFmpeg"}, false},
      {"ExifTool before ImageMagick", true, true, false, false, {}, {"Install ExifTool"}, false},
      {"ImageMagick", true, true, true, false, {}, {"Install ImageMagick"}, false},
      {"Homebrew declined", false, true, false, true, {DialogAnswer::No}, {"Install ExifTool"}, true},
      {"Homebrew installer started", false, true, true, false, {DialogAnswer::Yes}, {"restart", "Install ImageMagick"},
       true},
  };
  recording_stand_in("x-terminal-emulator", "", 0);
  for (const auto& [label, brew, ffmpeg, exiftool, magick, answers, tasks, homebrew_asked] : cases) {
    tools(brew, ffmpeg, exiftool, magick);
    dialogs = std::make_shared<ScriptedDialogs>(std::vector<ScriptedDialogs::Reply>(answers.begin(), answers.end()));
    set_dialog_backend(dialogs);
    // `state` belongs to the fixture, so tasks queued by the previous case would otherwise be
    // counted again.
    state.tasks.clear();
    StartupToolChecks checks;
    // Homebrew is checked first, which is what puts its restart ahead of the missing tool in the
    // last case.
    checks.check_homebrew(state);
    checks.queue_missing_tool(state);
    EXPECT_EQ(names(state.tasks), tasks) << label;
    EXPECT_EQ(asked(), homebrew_asked ? std::vector<MessageBox>{kAskHomebrew} : std::vector<MessageBox>{}) << label;
  }
  state.tasks.clear();  // nothing here may run, least of all the restart
}

}  // namespace
}  // namespace orvane
