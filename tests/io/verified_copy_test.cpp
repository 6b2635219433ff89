// Hashing while copying, copies read back from the disk, and the source read a second time:
// hashes checked against independent programs, faults injected through the file-call seam.

#include "io/verified_copy.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>

#include "io/file_system.hpp"
#include "support/file_faults.hpp"
#include "support/media_fixtures.hpp"
#include "support/test_support.hpp"

namespace orvane {
namespace {

using Path = std::filesystem::path;
using testing::FileCall;
using testing::read_file;
using testing::write_file;

// Bytes that differ along the file, several copy chunks long.
std::string varied_bytes(std::size_t size) {
  std::string bytes(size, '\0');
  // A fixed seed gives the same bytes on each run. It must not be zero, since the shifts and
  // exclusive ors below would then produce nothing but zeros.
  std::uint64_t state = 0x9e3779b97f4a7c15u;
  for (char& byte : bytes) {
    state ^= state << 13, state ^= state >> 7, state ^= state << 17;
    byte = static_cast<char>(state);
  }
  return bytes;
}

// The digest an independent program prints for `file`: "<hex>  <name>" or "NAME (<name>) = <hex>".
std::string digest_by_program(const std::string& program, const std::string& option, const Path& file) {
  std::vector<std::string> args;
  // An empty option is left out, because the program would take an empty argument for a file name.
  if (!option.empty()) args.push_back(option);
  args.push_back(file.string());
  const std::string line = testing::run_tool(program, args);
  const auto equals = line.find(" = ");
  // For "NAME (clip.mov) = ab12" followed by a line end, the text starts three characters after
  // the found position, past the " = ", and stops before the line end, giving "ab12".
  if (equals != std::string::npos) return line.substr(equals + 3, line.find_first_of("\r\n") - equals - 3);
  // In the other form the digest runs up to the first space, so "ab12  clip.mov" gives "ab12".
  return line.substr(0, line.find(' '));
}

// Gives each test its own folder and source path. The folder has to be declared before source,
// since members are initialised in that order and source is built from it.
class VerifiedCopyTest : public ::testing::Test {
 protected:
  testing::TempDir dir;
  const Path source = dir.path() / "card/clip.mov";
};

TEST_F(VerifiedCopyTest, EveryHashMatchesAnIndependentProgram) {
  const struct {
    HashKind kind;
    const char* program;
    const char* option;
  } cases[] = {{HashKind::Xxh64, "xxhsum", "-H1"}, {HashKind::Xxh128, "xxhsum", "-H2"}, {HashKind::Xxh3, "xxhsum", "-H3"},
               {HashKind::Md5, "md5sum", ""},      {HashKind::Sha1, "sha1sum", ""}};
  // An empty file, one far smaller than a chunk, and one of 3145745 bytes, whose 17 extra bytes
  // leave an uneven tail after 3 MiB.
  for (const std::size_t size : {std::size_t{0}, std::size_t{5}, std::size_t{(3 << 20) + 17}}) {
    write_file(source, varied_bytes(size));
    for (const auto& c : cases) {
      const std::string expected = digest_by_program(c.program, c.option, source);
      auto from_disk = hash_file(source, c.kind, true);
      ASSERT_TRUE(from_disk) << from_disk.error().detailed_text();
      EXPECT_EQ(*from_disk, expected) << hash_name(c.kind) << " of " << size << " bytes";
      auto copied = copy_verified(source, {dir.path() / "copy"}, c.kind);
      ASSERT_TRUE(copied) << copied.error().detailed_text();
      EXPECT_EQ(copied->hash, expected) << hash_name(c.kind) << " while copying " << size << " bytes";
      // The name has to be free again, or the next copy would be numbered and this one would stay
      // behind.
      std::filesystem::remove(dir.path() / "copy");
    }
  }
  // Each name must lead back to its kind, and an unknown name gives no kind at all.
  for (const auto& c : cases) EXPECT_EQ(hash_kind_named(hash_name(c.kind)), c.kind);
  EXPECT_FALSE(hash_kind_named("crc32"));
}

TEST_F(VerifiedCopyTest, OneReadFeedsEveryDestinationAndKeepsTheTimes) {
  const std::string bytes = varied_bytes((2 << 20) + 3);
  write_file(source, bytes);
  // Four hundred days back, so a copy that merely kept the time it was made could not pass.
  const auto dated = std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * 400);
  std::filesystem::last_write_time(source, dated);
  write_file(dir.path() / "b/clip.mov", "someone else's file");
  std::filesystem::create_directories(dir.path() / "a");
  // An empty plan injects nothing and only counts calls. It sits in an optional so that counting
  // can end before the checks below open files themselves.
  std::optional<testing::FileFaults> counting(std::in_place, std::vector<testing::FileFault>{});
  auto copied = copy_verified(source, {dir.path() / "a/clip.mov", dir.path() / "b/clip.mov"}, HashKind::Xxh64);
  ASSERT_TRUE(copied) << copied.error().detailed_text();
  EXPECT_EQ(counting->count(FileCall::Open), 1u + 2u + 2u)
      << "the source opened once, each copy once to be written and once to be read back";
  counting.reset();
  ASSERT_EQ(copied->copies.size(), 2u);
  ASSERT_TRUE(copied->copies[0] && copied->copies[1]);
  EXPECT_EQ(*copied->copies[0], dir.path() / "a/clip.mov");
  EXPECT_EQ(*copied->copies[1], dir.path() / "b/clip (1).mov") << "never replaces a file";
  EXPECT_EQ(read_file(dir.path() / "b/clip.mov"), "someone else's file");
  for (const auto& copy : copied->copies) {
    EXPECT_TRUE(read_file(*copy) == bytes);
    EXPECT_EQ(std::filesystem::last_write_time(*copy), dated);
  }
  EXPECT_TRUE(confirm_source(source, *copied, HashKind::Xxh64));
}

TEST_F(VerifiedCopyTest, ACorruptedWriteIsCopiedAgainThenFails) {
  write_file(source, varied_bytes(4000));
  std::filesystem::create_directories(dir.path() / "out");
  {
    const testing::FileFaults once({{.call = FileCall::Write, .nth = 1, .corrupt = true}});
    auto copied = copy_verified(source, {dir.path() / "out/clip.mov"}, HashKind::Xxh64);
    ASSERT_TRUE(copied && copied->copies[0]);
    // The 4000 bytes fit into one write, so two writes mean two attempts: the corrupted one and
    // the one that replaced it.
    EXPECT_EQ(once.count(FileCall::Write), 2u) << "copied a second time";
    EXPECT_EQ(read_file(*copied->copies[0]), read_file(source)) << "the second copy is whole";
  }
  // Frees the name, so that the folder must be empty at the end if the second half leaves nothing.
  std::filesystem::remove(dir.path() / "out/clip.mov");
  {
    const testing::FileFaults always({{.call = FileCall::Write, .nth = 1, .every_later_call = true, .corrupt = true}});
    auto copied = copy_verified(source, {dir.path() / "out/clip.mov"}, HashKind::Xxh64);
    // The outer result still succeeds, as the source was read properly; the failure belongs to the
    // one destination and sits in its entry.
    ASSERT_TRUE(copied);
    ASSERT_FALSE(copied->copies[0]);
    EXPECT_EQ(copied->copies[0].error().message(), "copy of clip.mov does not match its source");
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir.path() / "out")) << "no bad copy under any name";
}

TEST_F(VerifiedCopyTest, AFailingDestinationLeavesTheOthersWhole) {
  write_file(source, varied_bytes(4000));
  std::filesystem::create_directories(dir.path() / "a");
  std::filesystem::create_directories(dir.path() / "b");
  // The first write goes to the first destination, so only that one meets the full disk.
  const testing::FileFaults full({{.call = FileCall::Write, .nth = 1, .error_number = ENOSPC}});
  auto copied = copy_verified(source, {dir.path() / "a/clip.mov", dir.path() / "b/clip.mov"}, HashKind::Xxh64);
  // A failed destination does not fail the whole call, so a caller has to look at each entry of
  // copies.
  ASSERT_TRUE(copied);
  ASSERT_FALSE(copied->copies[0]);
  EXPECT_NE(copied->copies[0].error().detailed_text().find("No space left on device"), std::string::npos);
  EXPECT_TRUE(std::filesystem::is_empty(dir.path() / "a")) << "no partial file";
  ASSERT_TRUE(copied->copies[1]);
  EXPECT_EQ(read_file(*copied->copies[1]), read_file(source));
}

TEST_F(VerifiedCopyTest, ASourceThatChangesIsNeverTrusted) {
  write_file(source, varied_bytes(4000));
  std::filesystem::create_directories(dir.path() / "out");
  {
    // The camera (or another program) appends while the copy reads.
    const auto append = [this] { std::ofstream(source, std::ios::app) << "more"; };
    const testing::FileFaults growing({{.call = FileCall::Read, .nth = 1, .before = append}});
    auto copied = copy_verified(source, {dir.path() / "out/clip.mov"}, HashKind::Xxh64);
    // A change in the source spoils the copy for every destination, so here the outer result fails
    // instead of a single entry.
    ASSERT_FALSE(copied);
    EXPECT_EQ(copied.error().message(), "clip.mov changed while it was copied");
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir.path() / "out"));

  auto copied = copy_verified(source, {dir.path() / "out/clip.mov"}, HashKind::Xxh64);
  ASSERT_TRUE(copied && copied->copies[0]);
  // Different bytes on the second read, with the same size and time: a failing card.
  const auto time = std::filesystem::last_write_time(source);
  std::string bytes = read_file(source);
  // Flips one bit and leaves the length alone. With the old time put back below, size and time
  // look unchanged, and only hashing the source again can show the difference.
  bytes[100] ^= 1;
  write_file(source, bytes);
  std::filesystem::last_write_time(source, time);
  const auto confirmed = confirm_source(source, *copied, HashKind::Xxh64);
  ASSERT_FALSE(confirmed);
  EXPECT_EQ(confirmed.error().message(), "clip.mov gave different bytes on a second read: the card may be failing");
  // Seven bytes instead of 4000: a different size counts as a change to the file, and so the
  // message differs from the one for a failing card.
  write_file(source, "shorter");
  EXPECT_EQ(confirm_source(source, *copied, HashKind::Xxh64).error().message(), "clip.mov changed after it was copied");
}

}  // namespace
}  // namespace orvane
