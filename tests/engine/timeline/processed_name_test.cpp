/*
 * Exercises file names that carry a device, a time in milliseconds and the file's former name.
 * processed_file_name composes such a name, while device_from_processed_name,
 * time_from_processed_name and recovered_file_name each take one part out again. The tests hold
 * the two directions together: what is written must read back as the same device, time and name,
 * and a name that was not composed this way must not pass for one that was.
 */
#include "engine/timeline/processed_name.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

namespace orvane {
namespace {

TEST(ProcessedFileName, CarriesDeviceTimeAndFormerName) {
  EXPECT_EQ(processed_file_name(CameraId{"Acme-X1"}, 1683356889000, "/in/IMG_1.JPG"),
            "DEVICE_IDAcme-X1TIMESTAMP1683356889000-IMG_1.JPG");
  // A name without an extension gets "..file" appended, and that ending stays when the name is
  // recovered.
  EXPECT_EQ(processed_file_name(ClientId{7}, 5, "/in/clip"), "DEVICE_ID7TIMESTAMP5-clip..file");
  EXPECT_EQ(processed_file_name(ClientId{7}, 5, "/in/a.tar.gz"), "DEVICE_ID7TIMESTAMP5-a.tar.gz");
  // An empty label puts TIMESTAMP straight after DEVICE_ID. A former name that already looks
  // processed is carried whole, not unwrapped.
  EXPECT_EQ(processed_file_name(CameraId{""}, 5, "/in/DEVICE_ID7TIMESTAMP5-x.mov"),
            "DEVICE_IDTIMESTAMP5-DEVICE_ID7TIMESTAMP5-x.mov");
}

// What the writer puts in, the readers take out again: device, time and the former name.
TEST(ProcessedName, ReadsBackWhatItWrites) {
  const struct {
    DeviceId device;
    std::uint64_t created_ms;
    const char* former;
    const char* recovered;  // what the sort names the file again
  } cases[] = {
      {ClientId{7}, 5, "/in/clip.mov", "clip.mov"},
      {ClientId{65535}, 18446744073709551615ULL, "/in/a.tar.gz", "a.tar.gz"},
      {CameraId{"Acme-X1"}, 1683356889000, "/in/IMG_1.JPG", "IMG_1.JPG"},
      {CameraId{"Canon EOS R5"}, 1, "/in/pre-fix.jpg", "pre-fix.jpg"},
      {CameraId{"12345678"}, 2, "/in/x.jpg", "x.jpg"},             // too large for a numbered device
      {CameraId{"1234"}, 2, "/in/x.jpg", "x.jpg"},                 // a camera, though it reads as a number
      {CameraId{"cam"}, 3, "/in/CAMERA_ID9TIMESTAMP9-x.jpg", "CAMERA_ID9TIMESTAMP9-x.jpg"},
      {CameraId{"cam"}, 3, "/in/TIMESTAMP9-x.jpg", "TIMESTAMP9-x.jpg"},
      {CameraId{"cam"}, 4, "/in/DEVICE_ID7TIMESTAMP5-x.mov", "DEVICE_ID7TIMESTAMP5-x.mov"},
      {ClientId{0}, 0, "/in/clip", "clip..file"},                   // no extension: spelled out
      {ClientId{1}, 9, "/in/caf\xC3\xA9.jpg", "caf\xC3\xA9.jpg"},
  };
  for (const auto& c : cases) {
    // The folder plays no part in reading; it shows that the readers look at the last path
    // component.
    const std::filesystem::path name = "/unsorted/" + processed_file_name(c.device, c.created_ms, c.former);
    const auto device = device_from_processed_name(name);
    ASSERT_TRUE(device) << name;
    EXPECT_EQ(*device, c.device) << name;
    EXPECT_EQ(time_from_processed_name(name), c.created_ms) << name;
    // The cut comes after the first time marker, so a former name such as "TIMESTAMP9-x.jpg"
    // survives although it looks like a marker itself.
    EXPECT_EQ(recovered_file_name(name), std::filesystem::path(c.recovered)) << name;
  }
}

// A processed name fits a file system's 255 bytes: a long former stem is cut on a character
// boundary, its extension kept.
TEST(ProcessedFileName, CutsALongStemToFitWholeCharacters) {
  std::string stem;
  for (int i = 0; i < 100; ++i) stem += "\xE5\xA0\xB4";  // 300 bytes of CJK
  const std::string name = processed_file_name(CameraId{"cam"}, 1683356889000, "/in/" + stem + ".MOV");
  EXPECT_LE(name.size(), 255u);
  // The prefix takes 35 bytes and ".MOV" 4, which leaves 216 for the stem, or 72 characters of 3
  // bytes. The bound of 252 demands that no room for another whole character is wasted.
  EXPECT_GT(name.size(), 252u);
  EXPECT_TRUE(name.ends_with(".MOV")) << name;
  const std::string kept_stem = recovered_file_name(name).stem().string();
  EXPECT_EQ(kept_stem.size() % 3, 0u) << "whole characters only";
  EXPECT_TRUE(stem.starts_with(kept_stem));
  // Under DEVICE_ID the label "1234" would read back as ClientId 1234, so a camera with such a
  // label is written under CAMERA_ID.
  EXPECT_EQ(processed_file_name(CameraId{"1234"}, 5, "/in/x.jpg"), "CAMERA_ID1234TIMESTAMP5-x.jpg");
}

TEST(ProcessedName, OtherNamesStateNothing) {
  for (const char* name : {"/u/IMG_1.JPG", "/u/DEVICE_ID7.jpg", "/u/TIMESTAMPx-a.jpg", "/u/DEVICE_ID7TIMESTAMP-a.jpg",
                           "/u/DEVICE_ID7TIMESTAMP5-caf\xE9.jpg", "/u/..", "/u/"}) {
    // A name may still yield one of the two parts; what it must not yield is both.
    const bool both = device_from_processed_name(name) && time_from_processed_name(name);
    EXPECT_FALSE(both) << name;
  }
  // Blanks around the number are accepted.
  EXPECT_EQ(device_from_processed_name("/u/DEVICE_ID 7 TIMESTAMP5-a.jpg"), DeviceId(ClientId{7}));
}

TEST(RecoveredFileName, UndoesTheProcessedNameOnly) {
  const struct {
    const char* file;
    const char* expected;
  } cases[] = {
      {"/u/DEVICE_ID7TIMESTAMP5000-clip.mov", "clip.mov"},
      {"DEVICE_IDcam-1TIMESTAMP5000-clip-2.mov", "clip-2.mov"},
      {"TIMESTAMPnotes.txt", "TIMESTAMPnotes.txt"},
      {"pre-fix.jpg", "pre-fix.jpg"},
      {"aTIMESTAMP1-bTIMESTAMP2-c.jpg", "bTIMESTAMP2-c.jpg"},
      {"DEVICE_ID7TIMESTAMP5000-", "DEVICE_ID7TIMESTAMP5000-"},
      {"DEVICE_ID7TIMESTAMP5000-.", "DEVICE_ID7TIMESTAMP5000-."},
      {"DEVICE_ID7TIMESTAMP5000-..", "DEVICE_ID7TIMESTAMP5000-.."},
      {"DEVICE_ID7TIMESTAMP5000-caf\xE9.jpg", "caf\xE9.jpg"},  // not UTF-8: the bytes are kept
  };
  // Dashes in the label or the former name do not end the prefix, and a marker without digits is
  // no marker. Where the remainder would be empty, "." or "..", none of which can name a file, the
  // name comes back unchanged.
  for (const auto& c : cases) EXPECT_EQ(recovered_file_name(c.file), std::filesystem::path(c.expected)) << c.file;
}

}  // namespace
}  // namespace orvane
