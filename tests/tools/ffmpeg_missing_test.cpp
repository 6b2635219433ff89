// Without FFmpeg the video-format list cannot be built, and no file can be told apart as video or
// still: the whole processing run must fail rather than treat every video as a picture. This test
// has a file of its own because the list is built once per process.

#include <gtest/gtest.h>

#include "engine/media/process_files.hpp"
#include "platform/subprocess.hpp"
#include "support/exif_fixtures.hpp"
#include "support/test_support.hpp"

namespace orvane {
namespace {

TEST(AttemptProcessFile, EndsTheRunWhenFfmpegCannotListItsFormats) {
  testing::TempDir dir;
  const testing::IsolatedHome home;  // no FFmpeg installed in the cache folder either
  const auto exiftool = platform::find_program("exiftool");
  ASSERT_TRUE(exiftool.has_value());
  std::filesystem::create_directory(dir.path() / "bin");
  std::filesystem::create_symlink(*exiftool, dir.path() / "bin" / "exiftool");
  testing::make_jpeg(dir.path() / "photo.jpg");
  const testing::ScopedPath only_exiftool((dir.path() / "bin").string());

  try {
    (void)attempt_process_file(dir.path() / "photo.jpg", TaskProgress(), SharedCommandPool().for_owner(3));
    ADD_FAILURE() << "the run went on without FFmpeg";
  } catch (const FatalError& error) {
    EXPECT_EQ(error.message, "Failed to run FFmpeg");
  }
}

}  // namespace
}  // namespace orvane
