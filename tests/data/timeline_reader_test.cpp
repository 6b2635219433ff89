/*
 * Writes timelines with json_text, reads them back with read_timeline_json and compares entries,
 * time chains, chain connections and metadata one by one. A second test feeds the reader broken
 * documents and expects one fixed error message for each of them.
 */
#include "data/timeline_reader.hpp"

#include <gtest/gtest.h>

namespace orvane {
namespace {

TEST(TimelineReader, ReadsBackWhatWasWritten) {
  Timeline timeline;
  // Both ids read as 7 and differ only in kind, so a reader that dropped the kind would mix up the
  // two devices.
  const DeviceId phone = ClientId{7}, camera = CameraId{"7"};
  // The values sit at the edges of what JSON carries well. 18446744073709551615 is the largest
  // unsigned 64-bit number, which a detour through double would round up by one; the path holds
  // quotes to escape, one name is empty, and another has a two-byte UTF-8 letter.
  timeline.entries = {
      {DeviceTime{18446744073709551615ULL, camera}, MediaCreated{"/u/a \"b\".mov"}},
      {DeviceTime{1, phone}, RenameDevice{camera, ""}},
      {DeviceTime{2, phone}, TakeNumber{4294967295u}},
      {DeviceTime{3, phone}, IsMaster{true}},
      {DeviceTime{4, phone}, SceneName{"Caf\xC3\xA9"}},
      {DeviceTime{5, phone}, ClockOffset{DeviceTime{9, camera}}},
  };
  Timeline absorbed = timeline;
  // Works on a copy, so the loop covers a timeline both before and after absorbing.
  absorbed.absorb_clock_links();
  absorbed.entries.insert({DeviceTime{6, camera}, ProductionName{"Film"}});
  for (const Timeline& original : {timeline, absorbed}) {
    auto read = read_timeline_json(json_text(original));
    ASSERT_TRUE(read) << read.error().detailed_text();
    EXPECT_EQ(read->entries, original.entries);
    EXPECT_EQ(read->time_chains, original.time_chains);
    EXPECT_EQ(read->chain_connections, original.chain_connections);
    EXPECT_EQ(read->metadata, original.metadata);
  }
}

TEST(TimelineReader, RejectsMalformedDocuments) {
  // A negative clock of -1 would wrap to the largest 64-bit value, 70000 cut to 16 bits would
  // become 4464, and 18446744073709551616 is one more than the largest clock read back above.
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
                           R"({"entries":[],"time_chains":{"ClientId:7":5},"chain_connections":[],"metadata":[]})"}) {
    auto read = read_timeline_json(text);
    ASSERT_FALSE(read) << text;
    EXPECT_EQ(read.error().message(), "the saved timeline cannot be read");
  }
}

}  // namespace
}  // namespace orvane
