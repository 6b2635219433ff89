// Whether a rewrite kept a file's media: stills and movies rewritten by the real ExifTool keep
// them, a changed byte of image data or another movie does not, and formats that cannot be taken
// apart say so instead of passing.

#include "tools/media_data.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/exif_fixtures.hpp"
#include "support/media_fixtures.hpp"
#include "support/test_support.hpp"

namespace orvane {
namespace {

using testing::read_file;
using testing::write_file;

// `file` with an XMP tag added, as ExifTool writes it into a new file.
std::filesystem::path tagged(const std::filesystem::path& file) {
  const auto out = file.parent_path() / ("tagged-" + file.filename().string());
  testing::run_fixture_tool("exiftool", {"-q", "-XMP-dc:Title=tagged", "-o", out.string(), file.string()});
  return out;
}

// `file` with the byte `from_end` bytes before its end changed.
std::filesystem::path damaged(const std::filesystem::path& file, std::size_t from_end) {
  std::string bytes = read_file(file);
  bytes[bytes.size() - from_end] = static_cast<char>(~bytes[bytes.size() - from_end]);
  const auto out = file.parent_path() / ("damaged-" + file.filename().string());
  write_file(out, bytes);
  return out;
}

TEST(CompareMediaData, TellsKeptMediaFromChangedAndFromUnknown) {
  testing::TempDir dir;
  const auto photo = dir.path() / "P.JPG", picture = dir.path() / "S.PNG", clip = dir.path() / "C.MP4",
             other_clip = dir.path() / "D.MP4", scan = dir.path() / "S.TIF", notes = dir.path() / "notes.txt";
  testing::make_jpeg(photo);
  testing::run_fixture_tool(magick_program(), {"-size", "16x16", "xc:green", picture.string()});
  testing::make_mp4(clip);
  testing::run_fixture_tool("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "color=c=red:s=64x36:d=0.2", "-c:v",
                                       "libx264", "-pix_fmt", "yuv420p", other_clip.string()});
  testing::run_fixture_tool(magick_program(), {"-size", "16x16", "xc:blue", scan.string()});
  write_file(notes, "scene 1");
  struct Case {
    const char* what;
    std::filesystem::path original, rewritten;
    MediaComparison expected;
  };
  const Case cases[] = {
      {"a tagged JPEG", photo, tagged(photo), MediaComparison::Same},
      {"a JPEG with a byte of its scan changed", photo, damaged(photo, 8), MediaComparison::Differs},
      {"a tagged PNG", picture, tagged(picture), MediaComparison::Same},
      {"a tagged movie", clip, tagged(clip), MediaComparison::Same},
      {"another movie", clip, other_clip, MediaComparison::Differs},
      {"a TIFF", scan, tagged(scan), MediaComparison::NotComparable},
      {"a text", notes, notes, MediaComparison::NotComparable},
  };
  for (const Case& c : cases) {
    const auto compared = compare_media_data(c.original, c.rewritten);
    ASSERT_TRUE(compared) << c.what << ": " << compared.error().detailed_text();
    EXPECT_EQ(compared->result, c.expected) << c.what << ": " << compared->reason;
    EXPECT_EQ(compared->reason.empty(), c.expected == MediaComparison::Same) << c.what;
  }
  EXPECT_FALSE(compare_media_data(dir.path() / "none.jpg", photo)) << "a file that cannot be read";
}

}  // namespace
}  // namespace orvane
