/*
 * Sends timelines through json_text and back through read_timeline_json, and checks that malformed
 * documents are refused. The round trip runs both before and after absorb_clock_links, since
 * absorbing moves data out of the entries into chains, connections and sound links, which are
 * written and read separately. Comparing readings ignores their media kind, so a lost kind would
 * go unnoticed in the set comparisons and is looked up on its own. Documents that have no kinds
 * must still read and keep their content.
 */
#include "engine/timeline/timeline_reader.hpp"

#include <gtest/gtest.h>

#include <set>

#include <nlohmann/json.hpp>

namespace orvane {
namespace {

TEST(TimelineReader, ReadsBackWhatWasWritten) {
  Timeline timeline;
  // Both devices have the label "7", so a reader that went by the label alone would merge them.
  const DeviceId phone = ClientId{7}, camera = CameraId{"7"};
  timeline.entries = {
      {DeviceTime{18446744073709551615ULL, camera}, MediaCreated{"/u/a \"b\".mov"}},
      {DeviceTime{1, phone}, RenameDevice{camera, ""}},
      {DeviceTime{2, phone}, TakeNumber{4294967295u}},
      {DeviceTime{3, phone}, IsMaster{true}},
      {DeviceTime{4, phone}, SceneName{"Caf\xC3\xA9"}},
      {DeviceTime{5, phone}, ClockOffset{DeviceTime{9, camera}}},
      // A sound link keeps its uncertainty, lag and score to the last bit, and its files' names.
      {DeviceTime{12'345, camera, MediaKind::video},
       SoundLink{SoundLinkValue{DeviceTime{678, CameraId{"rec"}}, 288.67513459481287, -0.1, 17.25, "a.mov", "b.wav"}}},
  };
  // The copy is absorbed and then given a fresh entry, so that its document holds entries and
  // chains at the same time.
  Timeline absorbed = timeline;
  absorbed.absorb_clock_links();
  absorbed.entries.insert({DeviceTime{6, camera}, ProductionName{"Film"}});
  for (const Timeline& original : {timeline, absorbed}) {
    auto read = read_timeline_json(json_text(original));
    ASSERT_TRUE(read) << read.error().detailed_text();
    EXPECT_EQ(read->entries, original.entries);
    EXPECT_EQ(read->time_chains, original.time_chains);
    EXPECT_EQ(read->chain_connections, original.chain_connections);
    EXPECT_EQ(read->metadata, original.metadata);
    EXPECT_EQ(read->sound_links, original.sound_links);
  }
  ASSERT_EQ(absorbed.sound_links.size(), 1u);
  // The reading inside a sound link joins the chain of its own device, here 678 for "rec".
  EXPECT_EQ(absorbed.time_chains.at(CameraId{"rec"}), std::set<std::uint64_t>{678});
}

// The kind of a reading is no part of its identity, so it is compared on its own.
std::optional<MediaKind> kind_in(const EntrySet& entries, const TimelineEntry& wanted) {
  // The lookup finds an entry even when its kind differs from the wanted one, because the kind
  // takes no part in equality.
  const auto found = entries.find(wanted);
  // The result is nullopt for an absent entry as well as for a reading without a kind.
  if (found == entries.end()) return std::nullopt;
  // For a clock link the kind that counts is that of the reading inside the value, not of the
  // entry's own time: the link in the next test gives still, though its phone reading has no kind.
  if (const auto* link = std::get_if<ClockOffset>(&found->val)) return link->value.kind;
  return found->time.kind;
}

TEST(TimelineReader, KindsOfReadingsTravelAndOlderDocumentsReadAsBefore) {
  const DeviceId phone = ClientId{7}, camera = CameraId{"cam"};
  const TimelineEntry video{DeviceTime{100, camera, MediaKind::video}, MediaCreated{"/u/clip.mov"}};
  const TimelineEntry link{DeviceTime{5, phone}, ClockOffset{DeviceTime{9, camera, MediaKind::still}}};
  const TimelineEntry named{DeviceTime{200, camera}, MediaCreated{"/u/DEVICE_IDcamTIMESTAMP200-a.jpg"}};
  Timeline timeline;
  timeline.entries = {video, link, named};
  const std::string text = json_text(timeline, 0);
  // The text is searched directly, which fixes the key media_kind, its spelling and its place
  // after the device.
  EXPECT_NE(text.find(R"("internal_clock":100,"device_id":{"CameraId":"cam"},"media_kind":"video")"), std::string::npos)
      << text;
  auto read = read_timeline_json(text);
  ASSERT_TRUE(read) << read.error().detailed_text();
  EXPECT_EQ(kind_in(read->entries, video), MediaKind::video);
  EXPECT_EQ(kind_in(read->entries, link), MediaKind::still);
  // The path of this entry is a processed name with a device and a time in it, yet no kind is
  // inferred from it.
  EXPECT_EQ(kind_in(read->entries, named), std::nullopt);
  read->absorb_clock_links();
  ASSERT_EQ(read->chain_connections.size(), 1u);
  // Absorbing turns the link into a connection: first is the phone's reading 5, second the
  // camera's reading 9, which brings its kind along.
  EXPECT_EQ(read->chain_connections.begin()->second.kind, MediaKind::still);
  const auto absorbed = read_timeline_json(json_text(*read));
  ASSERT_TRUE(absorbed);
  EXPECT_EQ(absorbed->chain_connections.begin()->second.kind, MediaKind::still) << "the links keep their kinds";

  // A document written before readings had kinds reads without them and is written back unchanged.
  const std::string older =
      R"({"entries":[{"time":{"internal_clock":1,"device_id":{"CameraId":"cam"}},"val":{"MediaCreated":"/u/a.mov"}}],)"
      R"("time_chains":{"CameraId:cam":[9],"ClientId:7":[5]},"chain_connections":[[{"internal_clock":5,"device_id":)"
      R"({"ClientId":7}},{"internal_clock":9,"device_id":{"CameraId":"cam"}}]],"metadata":[]})";
  const auto old_read = read_timeline_json(older);
  ASSERT_TRUE(old_read) << old_read.error().detailed_text();
  EXPECT_EQ(old_read->entries.begin()->time.kind, std::nullopt);
  EXPECT_EQ(old_read->chain_connections.begin()->second.kind, std::nullopt);
  // Parsed values are compared, so spacing and key order do not matter, but a key that the older
  // text lacks, such as an added media_kind, would fail.
  EXPECT_EQ(nlohmann::json::parse(json_text(*old_read, 0)), nlohmann::json::parse(older));
}

TEST(TimelineReader, RejectsMalformedDocuments) {
  // Each text breaks one rule: no JSON at all, an array at the top, missing sections, a negative
  // clock, an unknown device prefix, a client number above 65535, an unknown value name, a chain
  // that is no array, or an unknown or non-text media kind. 18446744073709551616 is 2^64, one more
  // than a clock can hold.
  for (const char* text : {"", "[]", R"({"entries": []})",
                           R"({"entries":[{"time":{"internal_clock":-1,"device_id":{"ClientId":1}},"val":{"IsMaster":true}}],"time_chains":{},"chain_connections":[],"metadata":[]})",
                           R"({"entries":[],"time_chains":{"Phone:1":[1]},"chain_connections":[],"metadata":[]})",
                           R"({"entries":[],"time_chains":{"ClientId:70000":[1]},"chain_connections":[],"metadata":[]})",
                           R"({"entries":[{"time":{"internal_clock":1,"device_id":{"ClientId":1}},"val":{"Nope":1}}],"time_chains":{},"chain_connections":[],"metadata":[]})",
                           // Chain readings are checked like every other number: none may wrap or be cut.
                           R"({"entries":[],"time_chains":{"ClientId:7":[1e40]},"chain_connections":[],"metadata":[]})",
                           R"({"entries":[],"time_chains":{"ClientId:7":[-1]},"chain_connections":[],"metadata":[]})",
                           R"({"entries":[],"time_chains":{"ClientId:7":[1.5]},"chain_connections":[],"metadata":[]})",
                           R"({"entries":[],"time_chains":{"ClientId:7":[18446744073709551616]},"chain_connections":[],"metadata":[]})",
                           R"({"entries":[],"time_chains":{"ClientId:7":5},"chain_connections":[],"metadata":[]})",
                           R"({"entries":[{"time":{"internal_clock":1,"device_id":{"ClientId":1},"media_kind":"audio"},"val":{"IsMaster":true}}],"time_chains":{},"chain_connections":[],"metadata":[]})",
                           R"({"entries":[{"time":{"internal_clock":1,"device_id":{"ClientId":1},"media_kind":1},"val":{"IsMaster":true}}],"time_chains":{},"chain_connections":[],"metadata":[]})"}) {
    auto read = read_timeline_json(text);
    // An ASSERT because the next line needs an error to look at. The message is the same whatever
    // was wrong with the text.
    ASSERT_FALSE(read) << text;
    EXPECT_EQ(read.error().message(), "the saved timeline cannot be read");
  }
}

}  // namespace
}  // namespace orvane
