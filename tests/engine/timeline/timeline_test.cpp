/*
 * Follows a timeline from loose entries to the saved document. Entries are collected in a set;
 * absorb_clock_links then empties it, putting both readings of each clock link into per-device
 * chains, the pair itself into chain_connections, and the other facts into metadata. Later calls
 * add to what earlier ones gathered. The remaining tests cover the layout of the document, the
 * independence of copies, and saving through a ValueHolder.
 */
#include "engine/timeline/timeline.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/test_support.hpp"
#include "tasks/state.hpp"

namespace orvane {
namespace {

// The entry's own time holds the reading that was shown, and the ClockOffset inside it the reading
// at which the other device saw it.
TimelineEntry link(std::uint64_t shown, DeviceId shown_by, std::uint64_t seen, DeviceId seen_by) {
  return TimelineEntry{DeviceTime{shown, std::move(shown_by)}, ClockOffset{DeviceTime{seen, std::move(seen_by)}}};
}

TimelineEntry fact(std::uint64_t clock, DeviceId device, DataValue value) {
  return TimelineEntry{DeviceTime{clock, std::move(device)}, std::move(value)};
}

TEST(Timeline, NewTimelineDocument) {
  // Without an indent argument json_text indents by two spaces, and empty sections are still
  // written.
  EXPECT_EQ(json_text(Timeline()),
            "{\n  \"entries\": [],\n  \"time_chains\": {},\n  \"chain_connections\": [],\n  \"metadata\": []\n}");
}

TEST(Timeline, EqualEntriesAreStoredOnce) {
  Timeline timeline;
  timeline.entries.insert(fact(1, ClientId{1}, TakeNumber{3}));
  timeline.entries.insert(fact(1, ClientId{1}, TakeNumber{3}));
  EXPECT_EQ(timeline.entries.size(), 1u);
}

TEST(Timeline, AbsorbMovesLinksIntoChainsAndParksTheRest) {
  const DeviceId phone = ClientId{2}, camera = CameraId{"cam"};
  Timeline timeline;
  timeline.entries = {
      link(30, phone, 900, camera), link(10, phone, 700, camera), link(20, phone, 800, camera),
      link(5, camera, 6, camera),  // a device filming its own code
      fact(750, camera, SceneName{"Intro"}), fact(760, camera, MediaCreated{"/u/a.mov"}),
  };
  timeline.absorb_clock_links();

  EXPECT_TRUE(timeline.entries.empty());
  EXPECT_EQ(timeline.metadata, (EntrySet{fact(750, camera, SceneName{"Intro"}),
                                         fact(760, camera, MediaCreated{"/u/a.mov"})}));
  EXPECT_EQ(timeline.time_chains.at(phone), (std::set<std::uint64_t>{10, 20, 30}));
  // The self link 5 to 6 puts both of its readings into the camera's one chain. The facts at 750
  // and 760 add nothing, as only links feed the chains.
  EXPECT_EQ(timeline.time_chains.at(camera), (std::set<std::uint64_t>{5, 6, 700, 800, 900}));
  EXPECT_EQ(timeline.chain_connections.size(), 4u);
  // Each end of a connection must also stand in the chain of its device, or the connection would
  // point at a reading that the chain does not have.
  for (const auto& [first, second] : timeline.chain_connections) {
    EXPECT_TRUE(timeline.time_chains.at(first.device_id).contains(first.internal_clock));
    EXPECT_TRUE(timeline.time_chains.at(second.device_id).contains(second.internal_clock));
  }

  // Links accumulate across sorts.
  timeline.entries.insert(link(40, phone, 1000, camera));
  timeline.absorb_clock_links();
  EXPECT_EQ(timeline.time_chains.at(phone), (std::set<std::uint64_t>{10, 20, 30, 40}));
  EXPECT_EQ(timeline.chain_connections.size(), 5u);
}

TEST(Timeline, DocumentWritesChainsAscendingUnderDistinctDeviceNames) {
  Timeline timeline;
  // Three links share the camera reading 5, which gives a chain with a single 5 but three
  // connections. The phone readings go in as 30, 10, 20 and must come out ascending.
  timeline.entries = {link(30, ClientId{7}, 5, CameraId{"7"}), link(10, ClientId{7}, 5, CameraId{"7"}),
                      link(20, ClientId{7}, 5, CameraId{"7"})};
  timeline.absorb_clock_links();
  timeline.metadata.insert(fact(5, CameraId{"7"}, RenameDevice{ClientId{7}, ""}));
  const std::string text = json_text(timeline);
  // ordered_json keeps the keys as they stand in the text; plain nlohmann::json would sort them
  // and defeat the check of their order below.
  const auto document = nlohmann::ordered_json::parse(text);

  EXPECT_EQ(document["entries"], nlohmann::ordered_json::array());
  EXPECT_EQ(document["time_chains"]["ClientId:7"].dump(), "[10,20,30]");
  EXPECT_EQ(document["time_chains"]["CameraId:7"].dump(), "[5]");
  EXPECT_EQ(document["chain_connections"].size(), 3u);
  EXPECT_EQ(document["metadata"].dump(),
            R"([{"time":{"internal_clock":5,"device_id":{"CameraId":"7"}},"val":{"RenameDevice":[{"ClientId":7},""]}}])");
  EXPECT_NE(text.find("    \"ClientId:7\": [\n      10,\n      20,\n      30\n    ]"),
            std::string::npos)
      << text;
  std::vector<std::string> keys;
  for (const auto& item : document.items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"entries", "time_chains", "chain_connections", "metadata"}));
}

TEST(Timeline, DeepCopyIsIndependent) {
  Timeline original;
  original.entries.insert(fact(1, ClientId{1}, SceneName{"A"}));
  original.entries.insert(link(1, ClientId{1}, 2, ClientId{2}));
  Timeline copy = original;
  copy.absorb_clock_links();
  // Absorbing the copy moved its link into chains and its fact into metadata, while the original
  // still holds both entries.
  EXPECT_EQ(original.entries.size(), 2u);
  EXPECT_TRUE(original.time_chains.empty());
  EXPECT_EQ(copy.metadata.size(), 1u);
}

TEST(Timeline, SavedWithReplacementCharactersForPathsThatAreNotUtf8) {
  // Comes before the holder, so that timeline.json is written to the test's own data folder.
  testing::IsolatedHome home;
  ValueHolder<Timeline> holder("timeline", Timeline());
  auto lent = holder.depopulate(1);
  ASSERT_TRUE(lent);
  lent->entries.insert(fact(1, CameraId{"cam"}, MediaCreated{"/u/bad\xFF.mov"}));
  // Handing the value back is what saves it: the file is read right after this.
  ASSERT_TRUE(holder.populate(std::move(*lent)));
  const std::string text = testing::read_file(home.data_dir() / "timeline.json");
  // The byte 0xFF cannot occur in UTF-8, so the document holds U+FFFD (EF BF BD) in its place.
  EXPECT_NE(text.find("\"MediaCreated\": \"/u/bad\xEF\xBF\xBD.mov\""), std::string::npos) << text;
}

}  // namespace
}  // namespace orvane
