#include "engine/clocks/timecode_sets.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/clocks/clock_solve.hpp"

namespace orvane {
namespace {

// A device's side of each of its timecode links, with the generator's reading it was linked to.
using TimecodeLinks = std::map<std::string, std::vector<ClockLink>>;  // by device chain key; own side first

TimecodeLinks timecode_links_by_device(const ChainConnections& links) {
  TimecodeLinks by_device;
  for (const auto& [first, second] : links) {
    if (std::holds_alternative<TimecodeId>(second.device_id) && !std::holds_alternative<TimecodeId>(first.device_id))
      by_device[time_chain_key(first.device_id)].emplace_back(first, second);
    else if (std::holds_alternative<TimecodeId>(first.device_id) && !std::holds_alternative<TimecodeId>(second.device_id))
      by_device[time_chain_key(second.device_id)].emplace_back(second, first);
  }
  return by_device;
}

// The devices codes and sound alone tie together, each cluster by its devices' chain keys.
class Clusters {
 public:
  void join(const DeviceId& a, const DeviceId& b) {
    const std::string ra = root(time_chain_key(a)), rb = root(time_chain_key(b));
    if (ra != rb) parent_[std::max(ra, rb)] = std::min(ra, rb);
  }
  std::string root(const std::string& key) {
    auto found = parent_.try_emplace(key, key).first;
    if (found->second == key) return key;
    found->second = root(found->second);
    return found->second;
  }

 private:
  std::map<std::string, std::string> parent_;
};

// The links and chains of one cluster, timecode links left out.
struct ClusterLinks {
  TimeChains chains;
  ChainConnections links;
  SoundLinks sound;
};

std::map<std::string, ClusterLinks> clusters_without_timecode(const Timeline& absorbed) {
  Clusters clusters;
  for (const ClockLink& link : absorbed.chain_connections)
    if (!is_timecode_link(link)) clusters.join(link.first.device_id, link.second.device_id);
  for (const auto& [link, value] : absorbed.sound_links) clusters.join(link.first.device_id, link.second.device_id);
  std::map<std::string, ClusterLinks> by_root;
  for (const ClockLink& link : absorbed.chain_connections)
    if (!is_timecode_link(link)) by_root[clusters.root(time_chain_key(link.first.device_id))].links.insert(link);
  for (const auto& [link, value] : absorbed.sound_links)
    by_root[clusters.root(time_chain_key(link.first.device_id))].sound.emplace(link, value);
  for (auto& [root, cluster] : by_root) cluster.chains = chains_of(cluster.links, cluster.sound);
  return by_root;
}

double median(std::vector<double> values) {
  const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::ranges::nth_element(values, middle);
  return *middle;
}

// How far a device's timecode generator reads behind the common clock of its cluster's solve, and
// how well that is known.
struct GeneratorOffset {
  std::string device;
  double offset_ms = 0.0;
  double sigma_ms = 0.0;
};

std::optional<GeneratorOffset> generator_offset(const ClockSolution& solution, const std::string& device,
                                                const std::vector<ClockLink>& links) {
  std::vector<double> offsets, sigmas;
  for (const auto& [own, generator] : links) {
    const auto global = get_global_time(solution, own);
    const auto sigma = global_time_sigma(solution, own);
    if (!global || !sigma) return std::nullopt;
    offsets.push_back(*global - reading_difference_ms(generator.internal_clock, solution.t0));
    sigmas.push_back(*sigma);
  }
  if (offsets.empty()) return std::nullopt;
  return GeneratorOffset{device, median(std::move(offsets)), median(std::move(sigmas))};
}

bool same_generator(const GeneratorOffset& a, const GeneratorOffset& b) {
  const double sigma = std::hypot(std::max(a.sigma_ms, kGeneratorFrameMs), std::max(b.sigma_ms, kGeneratorFrameMs));
  return std::abs(a.offset_ms - b.offset_ms) <= kSameGeneratorSigmas * sigma;
}

// The devices of one cluster grouped by their generator offsets, ascending; each group's first
// member is the one the rest agree with.
std::vector<std::vector<GeneratorOffset>> groups_by_offset(std::vector<GeneratorOffset> offsets) {
  std::ranges::sort(offsets, {}, &GeneratorOffset::offset_ms);
  std::vector<std::vector<GeneratorOffset>> groups;
  for (GeneratorOffset& offset : offsets) {
    if (groups.empty() || !same_generator(groups.back().front(), offset)) groups.emplace_back();
    groups.back().push_back(std::move(offset));
  }
  return groups;
}

// Devices that share one generator, as far as the codes and sound tell.
struct Set {
  std::vector<std::string> devices;
  std::size_t links = 0;
  // The median of how far its devices' own stamps read ahead of their timecode.
  double own_ahead_ms = 0.0;
};

Set set_of(std::vector<std::string> devices, const TimecodeLinks& timecode) {
  Set set{std::move(devices), 0, 0.0};
  std::vector<double> ahead;
  for (const std::string& device : set.devices)
    for (const auto& [own, generator] : timecode.at(device))
      ahead.push_back(reading_difference_ms(own.internal_clock, generator.internal_clock));
  set.links = ahead.size();
  set.own_ahead_ms = median(std::move(ahead));
  return set;
}

// The devices of one cluster that carry timecode, grouped by the generator offsets its solve
// gives them; one alone is a group of its own, and none are grouped when the cluster does not solve.
std::vector<std::vector<std::string>> groups_of_cluster(const ClusterLinks& cluster, const TimecodeLinks& timecode) {
  std::vector<std::string> members;
  for (const auto& [device, readings] : cluster.chains)
    if (timecode.contains(time_chain_key(device))) members.push_back(time_chain_key(device));
  if (members.empty()) return {};
  if (members.size() == 1) return {members};
  const auto solution = solve_clock_drift_multipliers(cluster.chains, cluster.links, cluster.sound);
  if (!solution) return {};
  std::vector<GeneratorOffset> offsets;
  for (const std::string& member : members)
    if (auto offset = generator_offset(*solution, member, timecode.at(member))) offsets.push_back(std::move(*offset));
  std::vector<std::vector<std::string>> groups;
  for (const auto& group : groups_by_offset(std::move(offsets))) {
    groups.emplace_back();
    for (const GeneratorOffset& offset : group) groups.back().push_back(offset.device);
  }
  return groups;
}

void join(Set& set, const Set& joining) {
  set.devices.insert(set.devices.end(), joining.devices.begin(), joining.devices.end());
  set.links += joining.links;
}

// Whether every timecode reading of a device is its own stamp of the same instant: a recorder's
// time reference, which dates its file too. Such a timecode tells which set the recorder is on
// only once codes or sound place it; by itself it would pull every free-running recorder onto
// the set's generator.
bool reads_its_own_clock(const std::vector<ClockLink>& links) {
  return std::ranges::all_of(links, [](const ClockLink& link) {
    return std::abs(reading_difference_ms(link.first.internal_clock, link.second.internal_clock)) <= 1.0;
  });
}

// Per device chain key, the number of its set's generator. Where a cluster shows two or more
// generators, each is a set of its own. Every other device, and every cluster that shows one
// generator, joins the set whose devices' own clocks read their timecode most alike: cameras are
// seldom set minutes apart, jammed boxes often are. The sets are numbered by how many links they
// have, most first; without two generators seen anywhere, every device is on generator 1. A device
// whose timecode is its own clock and that nothing else places is on none.
std::map<std::string, int> generator_numbers(const Timeline& absorbed, const TimecodeLinks& timecode) {
  std::vector<Set> seen;
  std::vector<Set> joining;
  std::set<std::string> grouped;
  for (const auto& [root, cluster] : clusters_without_timecode(absorbed)) {
    auto groups = groups_of_cluster(cluster, timecode);
    for (const auto& group : groups) grouped.insert(group.begin(), group.end());
    for (auto& group : groups) (groups.size() >= 2 ? seen : joining).push_back(set_of(std::move(group), timecode));
  }
  for (const auto& [device, links] : timecode)
    if (!grouped.contains(device) && !reads_its_own_clock(links)) joining.push_back(set_of({device}, timecode));
  if (seen.empty()) {
    seen.push_back(Set{});
    for (const Set& set : joining) join(seen.front(), set);
  } else {
    for (const Set& set : joining)
      join(*std::ranges::min_element(
               seen, {}, [&](const Set& candidate) { return std::abs(candidate.own_ahead_ms - set.own_ahead_ms); }),
           set);
  }
  // A set of recorders whose timecode is their own clock has no generator to find: codes and
  // sound placed them already.
  std::erase_if(seen, [&](const Set& set) {
    return std::ranges::all_of(set.devices, [&](const std::string& device) { return reads_its_own_clock(timecode.at(device)); });
  });
  std::ranges::stable_sort(seen, std::greater{}, &Set::links);
  std::map<std::string, int> numbers;
  for (std::size_t i = 0; i < seen.size(); ++i)
    for (const std::string& device : seen[i].devices) numbers.emplace(device, static_cast<int>(i) + 1);
  return numbers;
}

}  // namespace

void assign_timecode_generators(Timeline& absorbed) {
  const TimecodeLinks timecode = timecode_links_by_device(absorbed.chain_connections);
  if (timecode.empty()) return;
  const std::map<std::string, int> numbers = generator_numbers(absorbed, timecode);
  std::erase_if(absorbed.chain_connections, is_timecode_link);
  for (const auto& [device, links] : timecode) {
    const auto number = numbers.find(device);
    if (number == numbers.end()) continue;
    const TimecodeId generator{std::to_string(number->second)};
    for (auto [own, reading] : links) {
      reading.device_id = generator;
      absorbed.chain_connections.emplace(reading, own);
    }
  }
  // The chains hold the readings of the links, and of no link left out.
  absorbed.time_chains = chains_of(absorbed.chain_connections, absorbed.sound_links);
}

Timeline solvable_links(const Timeline& absorbed) {
  Timeline links;
  links.time_chains = absorbed.time_chains;
  links.chain_connections = absorbed.chain_connections;
  links.sound_links = absorbed.sound_links;
  assign_timecode_generators(links);
  return links;
}

Timeline absorbed_for_solve(Timeline timeline) {
  timeline.absorb_clock_links();
  assign_timecode_generators(timeline);
  return timeline;
}

}  // namespace orvane
