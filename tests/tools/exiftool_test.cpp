/*
 * Drives the wrapper that keeps an ExifTool process running and sends it requests, mostly with the
 * real tool and in two tests with a small shell script put in its place on PATH. The suite builds
 * two tagged JPEGs once, and most tests read their Make tag back, so a mixed-up or stale reply
 * shows up as the wrong name. request_count() is the main probe: it tells whether an answer came
 * from the process or from memory. Tests that rewrite a picture do so on a copy in a folder of
 * their own, because the shared pair has to stay as it was built.
 */
#include "tools/exiftool.hpp"

#include <sys/stat.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/exif_fixtures.hpp"
#include "support/process_checks.hpp"
#include "store/file_replies.hpp"
#include "support/test_support.hpp"

namespace orvane {
namespace {

using testing::ScopedPath;
using testing::ScopedWorkingDir;
using testing::TempDir;

// The body comes without a shebang line, which is put in front here. The execute bits are needed
// because a search of PATH passes over files that cannot be run.
std::filesystem::path write_script(const std::filesystem::path& dir, const std::string& name, const std::string& body) {
  const auto file = dir / name;
  testing::write_file(file, "#!/bin/sh\n" + body);
  ::chmod(file.c_str(), 0755);
  return file;
}

// alpha_ and beta_ are shared by the whole suite, so a test that rewrote one of them would change
// what later tests read.
class ExifToolTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = std::make_unique<TempDir>();
    alpha_ = dir_->path() / "alpha.jpg";
    beta_ = dir_->path() / "beta.jpg";
    testing::make_jpeg(alpha_);
    // Copied before the tags are written, so the two pictures start out identical and are told
    // apart by the Make value alone.
    std::filesystem::copy_file(alpha_, beta_);
    testing::write_tags({{alpha_, {"-Make=Alpha"}}, {beta_, {"-Make=Beta"}}});
  }
  // A static pointer would otherwise hold the folder until the program exits.
  static void TearDownTestSuite() { dir_.reset(); }

  static ExifTool start() {
    auto exiftool = ExifTool::start();
    // ASSERT_* needs a function that returns void, so this helper throws instead; GoogleTest
    // reports the exception as a failure of the running test.
    if (!exiftool) throw std::runtime_error(exiftool.error().detailed_text());
    return std::move(*exiftool);
  }

  static std::string make(ExifTool& exiftool, const std::filesystem::path& file) {
    const std::string_view tags[] = {"Make"};
    auto reply = exiftool.read_tags(file, tags);
    return reply ? reply->value("Make", "<none>") : "<" + reply.error().message() + ">";
  }

  static inline std::unique_ptr<TempDir> dir_;
  static inline std::filesystem::path alpha_, beta_;
};

TEST_F(ExifToolTest, AnswersEachRequestWithItsOwnOutput) {
  auto exiftool = start();
  auto version = exiftool.execute({"-ver"});
  ASSERT_TRUE(version) << version.error().detailed_text();
  EXPECT_FALSE(version->empty());
  // In stay-open mode ExifTool ends the output of a request with a "{ready" line. It marks where
  // the reply stops and must not be left in the text.
  EXPECT_EQ(version->find("{ready"), std::string::npos);

  const std::string_view tags[] = {"Make", "Model"};
  auto reply = exiftool.read_tags(alpha_, tags);
  ASSERT_TRUE(reply) << reply.error().detailed_text();
  EXPECT_EQ(reply->at("Make"), "Alpha");
  // Model was not written to the picture, so the tag is absent from the reply rather than present
  // and empty.
  EXPECT_FALSE(reply->contains("Model"));
  EXPECT_EQ(exiftool.request_count(), 2u);
}

// The second read goes through the same object, which shows that an error reported by the tool
// leaves the process usable for the next request.
TEST_F(ExifToolTest, ToolErrorFailsOnlyThatRequest) {
  auto exiftool = start();
  const auto missing = dir_->path() / "missing.jpg";
  const std::string_view tags[] = {"Make"};
  auto reply = exiftool.read_tags(missing, tags);
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().message(), "Error: File not found - " + missing.string());
  EXPECT_EQ(make(exiftool, alpha_), "Alpha");
}

// ExifTool reads its arguments from a stream, one on a line. A line break inside an argument would
// split it in two, and the third case would even end the session; empty lines, leading white space
// and lines starting with "#" are also not taken literally there.
TEST_F(ExifToolTest, RefusesArgumentsTheArgumentStreamWouldChange) {
  auto exiftool = start();
  // The messages show line breaks written out as \n and \r, so the error text itself stays on one
  // line.
  const std::pair<std::string, std::string> cases[] = {
      {"-Comment=a\nb", "cannot pass the argument \"-Comment=a\\nb\" to exiftool: it contains a line break"},
      {"x.jpg\r", "cannot pass the argument \"x.jpg\\r\" to exiftool: it contains a line break"},
      {"-ver\n-stay_open\nFalse", "cannot pass the argument \"-ver\\n-stay_open\\nFalse\" to exiftool: it contains "
                                  "a line break"},
      {"", "cannot pass the argument \"\" to exiftool: it is empty"},
      {" x.jpg", "cannot pass the argument \" x.jpg\" to exiftool: it starts with white space"},
      {"#x.jpg", "cannot pass the argument \"#x.jpg\" to exiftool: it starts with \"#\""},
      {"-Comment= x", "cannot pass the argument \"-Comment= x\" to exiftool: ExifTool would drop the white space "
                      "around its \"=\""},
      {"-Comment =x", "cannot pass the argument \"-Comment =x\" to exiftool: ExifTool would drop the white space "
                      "around its \"=\""},
      {"-Comment<= x", "cannot pass the argument \"-Comment<= x\" to exiftool: ExifTool would drop the white space "
                       "around its \"=\""},
      {"-Comment+= x", "cannot pass the argument \"-Comment+= x\" to exiftool: ExifTool would drop the white space "
                       "around its \"=\""},
  };
  for (const auto& [arg, message] : cases) {
    // "-ver" is acceptable by itself, so the refusal must come from the argument after it, and it
    // must stop the whole request.
    auto result = exiftool.execute({"-ver", arg});
    ASSERT_FALSE(result) << arg;
    EXPECT_EQ(result.error().message(), message);
  }
  EXPECT_EQ(exiftool.request_count(), 0u);  // nothing reached the process

  // What the stream can carry arrives unchanged.
  for (const std::string arg : {"-Comment=x y", "-Comment=", "-Comment<=x", "/a b/-c.jpg", "a\tb", "trailing ",
                                "$(x) `y` 'z' \"w\"", "caf\xC3\xA9 \xFF"}) {
    // -echo prints its text back, so the output shows exactly what the tool received. The last
    // case ends in a lone 0xFF byte, which is not valid UTF-8 and still has to come through.
    auto echoed = exiftool.execute({"-echo", arg});
    ASSERT_TRUE(echoed) << arg << ": " << echoed.error().detailed_text();
    EXPECT_EQ(*echoed, arg + "\n");
  }

  // A file name may hold a line break too. The refusal reaches the caller of read_tags, and the
  // read after it still gets its own answer.
  const auto newline = dir_->path() / "a\nb.jpg";
  std::filesystem::copy_file(alpha_, newline);
  EXPECT_EQ(make(exiftool, newline), "<cannot pass the argument \"" + dir_->path().string() +
                                         "/a\\nb.jpg\" to exiftool: it contains a line break>");
  EXPECT_EQ(make(exiftool, alpha_), "Alpha");
}

// Relative paths get "./" in front whatever their first character, as "dir/-b" shows, while an
// absolute path already starts with a slash and stays as it is.
TEST_F(ExifToolTest, FileArgumentsAreNeverOptionsOrComments) {
  const std::pair<std::filesystem::path, std::string> arguments[] = {
      {"a.jpg", "./a.jpg"}, {"-ver", "./-ver"}, {"#x", "./#x"}, {"dir/-b", "./dir/-b"}, {"/abs/-c", "/abs/-c"}};
  for (const auto& [path, argument] : arguments) EXPECT_EQ(exiftool_file_argument(path).value(), argument);
  // Putting "./" before an empty path would name the current folder, so it is an error instead.
  EXPECT_EQ(exiftool_file_argument("").error().message(), "an empty path names no file");

  TempDir dir;
  const std::string names[] = {"-ver", "-execute", "#comment.jpg", "-stay_open", "bad\xff\xfe.jpg", "-@"};
  for (const auto& name : names) std::filesystem::copy_file(alpha_, dir.path() / name);
  {
    // Relative paths are resolved in the folder ExifTool was started in.
    ScopedWorkingDir inside(dir.path());
    auto exiftool = start();
    for (const auto& name : names) EXPECT_EQ(make(exiftool, name), "Alpha") << name;
  }
  // This process is started outside the scope above and gets the same files by absolute path.
  auto exiftool = start();
  for (const auto& name : names) EXPECT_EQ(make(exiftool, dir.path() / name), "Alpha") << name;
  // The copies all say Alpha, so a different answer here rules out that one old reply was being
  // repeated.
  EXPECT_EQ(make(exiftool, beta_), "Beta");
}

TEST_F(ExifToolTest, KeepsTheLastReplyUntilTheFileOrRequestChanges) {
  TempDir dir;
  const auto file = dir.path() / "f.jpg";
  std::filesystem::copy_file(alpha_, file);
  auto exiftool = start();
  EXPECT_EQ(make(exiftool, file), "Alpha");
  EXPECT_EQ(make(exiftool, file), "Alpha");
  EXPECT_EQ(exiftool.request_count(), 1u);

  // "Gamma" is as long as "Alpha", so a check of the file's size alone could miss this change.
  testing::write_tags(file, {"-Make=Gamma"});
  EXPECT_EQ(make(exiftool, file), "Gamma");
  EXPECT_EQ(exiftool.request_count(), 2u);

  const std::string_view other_tags[] = {"Make", "Model"};
  EXPECT_TRUE(exiftool.read_tags(file, other_tags));
  EXPECT_EQ(exiftool.request_count(), 3u);

  // A remembered reply must not outlive its file: the removed path gives an error, and another
  // picture put at the same path is read afresh.
  std::filesystem::remove(file);
  EXPECT_EQ(make(exiftool, file), "<Error: File not found - " + file.string() + ">");
  std::filesystem::copy_file(beta_, file);
  EXPECT_EQ(make(exiftool, file), "Beta");
}

// Two ExifTool objects stand for two programs here; the FileReplies object is all they have in
// common.
TEST_F(ExifToolTest, SharedRepliesSpareOtherProcessesARereadUntilTheFileChanges) {
  TempDir dir;
  const auto file = dir.path() / "f.jpg";
  std::filesystem::copy_file(alpha_, file);
  const auto replies = std::make_shared<store::FileReplies>();
  auto first = start();
  auto second = start();
  first.remember_in(replies);
  second.remember_in(replies);
  EXPECT_EQ(make(first, file), "Alpha");

  // A move keeps the file's identity: the other process answers from what the first was told.
  const auto moved = dir.path() / "moved.jpg";
  std::filesystem::rename(file, moved);
  EXPECT_EQ(make(second, moved), "Alpha");
  EXPECT_EQ(second.request_count(), 0u);
  const std::string_view tags[] = {"Make"};
  // SourceFile holds the path a reply was read from. After the move a remembered one would name
  // the old path, so it must not be handed out.
  EXPECT_FALSE(second.read_tags(moved, tags)->contains("SourceFile"));

  // Another question, or a changed file, is asked again.
  const std::string_view other_tags[] = {"Make", "Model"};
  EXPECT_TRUE(second.read_tags(moved, other_tags));
  EXPECT_EQ(second.request_count(), 1u);
  testing::write_tags(moved, {"-Make=Gamma"});
  EXPECT_EQ(make(first, moved), "Gamma");
  EXPECT_EQ(make(second, moved), "Gamma");
  // The first process asked for Alpha and then for Gamma, the second for Make with Model: 2 + 1 =
  // 3. The second one's Gamma came from the shared replies.
  EXPECT_EQ(first.request_count() + second.request_count(), 3u);
}

TEST_F(ExifToolTest, ReadsManyFilesInOneRequestAsEachAlone) {
  TempDir dir;
  testing::write_file(dir.path() / "notes.txt", "a text\n");
  testing::write_file(dir.path() / "noise.bin", std::string(64, '\x01'));
  std::filesystem::copy_file(alpha_, dir.path() / "-alpha.jpg");
  const ScopedWorkingDir inside(dir.path());
  // The list mixes files that can be read with ones that cannot, and has alpha_ at both ends to
  // cover a repeated entry. Replies are matched to files by position, so the order matters below.
  const std::vector<std::filesystem::path> files = {alpha_,      beta_,      "notes.txt", "missing.jpg",
                                                    "noise.bin", "-alpha.jpg", "bad\xff.jpg", alpha_};
  const std::string_view tags[] = {"Make", "MIMEType"};
  auto batched = start();
  batched.remember_in(std::make_shared<store::FileReplies>());
  const auto replies = batched.read_tags_of_files(files, tags);
  // One request for all, then one each for the two it could not answer cleanly and the name
  // that is no UTF-8; the repeated file is answered once.
  EXPECT_EQ(batched.request_count(), 4u);

  // This process has no shared replies, so the expected values come from the tool itself and not
  // from what the batch left behind.
  auto alone = start();
  ASSERT_EQ(replies.size(), files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    const auto expected = alone.read_tags(files[i], tags);
    ASSERT_EQ(replies[i].has_value(), expected.has_value()) << files[i];
    if (expected) EXPECT_EQ(*replies[i], *expected) << files[i];
    else EXPECT_EQ(replies[i].error().message(), expected.error().message()) << files[i];
  }
  EXPECT_EQ(replies[0]->value("Make", ""), "Alpha");
  EXPECT_EQ(replies[2]->value("MIMEType", ""), "text/plain");

  // Asked again, every file that was answered is remembered.
  const auto sent = batched.request_count();
  (void)batched.read_tags_of_files(std::span(files).first(3), tags);
  // The first three entries, alpha_, beta_ and notes.txt, were all answered before, so the count
  // must not move.
  EXPECT_EQ(batched.request_count(), sent);
}

TEST_F(ExifToolTest, SharedProcessServesThreadsOneAtATime) {
  auto exiftool = start();
  std::vector<std::thread> threads;
  std::vector<int> wrong(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 8; ++i) {
        // Threads with neighbouring numbers want different files in the same round: at i = 0
        // thread 0 asks for alpha_ and thread 1 for beta_. A reply given to the wrong thread then
        // shows as the wrong name.
        const bool use_alpha = (i + t) % 2 == 0;
        // Each thread counts in its own element of wrong, so no lock is needed; the vector is read
        // after the joins.
        if (make(exiftool, use_alpha ? alpha_ : beta_) != (use_alpha ? "Alpha" : "Beta")) ++wrong[t];
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

// The script starts properly and exits at once, so start() succeeds and the failure appears with
// the first request. Writing to a pipe that nobody reads raises SIGPIPE, which by default would
// end the test program, and waiting for a reply would last forever.
TEST_F(ExifToolTest, ProcessThatStopsFailsRequestsWithoutHanging) {
  TempDir bin;
  write_script(bin.path(), "exiftool", "exit 0\n");
  ScopedPath path(bin.path().string());
  auto exiftool = start();
  auto first = exiftool.execute({"-ver"});
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error().message(), "exiftool has stopped");
  auto second = exiftool.execute({"-ver"});
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().message(), "exiftool has stopped");
}

TEST_F(ExifToolTest, MissingToolFailsToStart) {
  TempDir empty;
  ScopedPath path(empty.path().string());
  // Called directly, since the fixture's start() would throw. PATH names an empty folder, so the
  // launch itself fails, unlike a process that starts and then stops.
  auto exiftool = ExifTool::start();
  ASSERT_FALSE(exiftool);
  EXPECT_EQ(exiftool.error().message(), "failed to start exiftool");
}

TEST_F(ExifToolTest, DroppedOrReplacedProcessIsAskedToLeaveStayOpenMode) {
  TempDir bin;
  const auto log = bin.path() / "stops";
  // The script stands in for the tool and logs a line when it reads "False", the value that ends
  // stay-open mode. It gets by with what the shell has built in, because PATH names just the
  // script's folder.
  write_script(bin.path(), "exiftool",
               "while read -r line; do\n"
               "  if [ \"$line\" = False ]; then echo stopped >> '" + log.string() + "'; exit 0; fi\n"
               "done\n");
  ScopedPath path(bin.path().string());
  {
    auto first = start();
    // The new process is running before the assignment drops the old one. The log is read right
    // afterwards without waiting, so the old process must have finished by the time the assignment
    // returns.
    first = start();
    EXPECT_EQ(testing::read_file(log), "stopped\n");
  }
  EXPECT_EQ(testing::read_file(log), "stopped\nstopped\n");
  EXPECT_TRUE(testing::has_no_children());
}

TEST_F(ExifToolTest, DroppingAProcessReapsItAndClosesItsPipes) {
  const auto fds_before = testing::open_fd_count();
  {
    auto exiftool = start();
    EXPECT_EQ(make(exiftool, alpha_), "Alpha");
    // The moved-to object carries on with the process. Both objects are destroyed at the end of
    // the scope, yet the process must be reaped and its pipes closed just once.
    ExifTool moved = std::move(exiftool);
    EXPECT_EQ(make(moved, beta_), "Beta");
  }
  EXPECT_EQ(testing::open_fd_count(), fds_before);
  EXPECT_TRUE(testing::has_no_children());
}

}  // namespace
}  // namespace orvane
