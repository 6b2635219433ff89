#include "data/lin_algebra.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <iterator>
#include <limits>
#include <set>
#include <tuple>
#include <unordered_set>

#include <Eigen/Dense>

namespace orvane {
namespace {

// Singular values at or below this count as zero. The cut is absolute: Eigen's own threshold
// is relative to the largest singular value, which grows with the span of the readings.
constexpr double kSingularCut = 1e-10;

// A link the least squares weighs by its uncertainty: a code link counts as one of
// kCodeLinkSigmaMs, so that links of codes alone are weighed alike, as they always were.
struct WeightedLink {
  ClockLink link;
  double sigma_ms = kCodeLinkSigmaMs;
  std::size_t source = 0;  // its place among the links handed in, whatever the solve moves
  double weight() const { return kCodeLinkSigmaMs / sigma_ms; }
};

// The code links, as the timeline keeps them, and the sound links after them: rows follow this order.
struct Links {
  ChainConnections code;
  std::vector<WeightedLink> weighted;

  template <class Visit>
  void each(Visit visit) const {
    for (const ClockLink& link : code) visit(link, 1.0);
    for (const WeightedLink& link : weighted) visit(link.link, link.weight());
  }
  std::size_t size() const { return code.size() + weighted.size(); }
};

// The difference is taken in 64 bits first so no reading loses precision before it is
// converted; readings are never below the origin, the smallest reading of all chains.
double since_origin(std::uint64_t reading, std::uint64_t t0) { return static_cast<double>(reading - t0); }

std::uint64_t origin(const TimeChains& chains) {
  std::uint64_t t0 = std::numeric_limits<std::uint64_t>::max();
  for (const auto& [device, readings] : chains)
    if (!readings.empty()) t0 = std::min(t0, *readings.begin());
  return t0;
}

// The device with the most readings; among equals the one met last wins.
DeviceId reference_device(const TimeChains& chains) {
  auto best = chains.begin();
  for (auto it = chains.begin(); it != chains.end(); ++it)
    if (it->second.size() >= best->second.size()) best = it;
  return best->first;
}

// Every device reached from the reference through links, in either direction.
std::unordered_set<DeviceId> linked_component(const DeviceId& reference, const Links& links) {
  std::unordered_map<DeviceId, std::vector<const DeviceId*>> neighbours;
  links.each([&](const ClockLink& link, double) {
    neighbours[link.first.device_id].push_back(&link.second.device_id);
    neighbours[link.second.device_id].push_back(&link.first.device_id);
  });
  std::unordered_set<DeviceId> visited;
  std::vector<const DeviceId*> stack{&reference};
  while (!stack.empty()) {
    const DeviceId& device = *stack.back();
    stack.pop_back();
    if (!visited.insert(device).second) continue;
    for (const DeviceId* next : neighbours[device])
      if (!visited.contains(*next)) stack.push_back(next);
  }
  return visited;
}

// Erasing keeps the relative order of what remains, so rows still follow the link set's order.
void keep_only(const std::unordered_set<DeviceId>& component, TimeChains& chains, Links& links) {
  std::erase_if(chains, [&](const auto& chain) { return !component.contains(chain.first); });
  const auto outside = [&](const ClockLink& link) {
    return !component.contains(link.first.device_id) || !component.contains(link.second.device_id);
  };
  std::erase_if(links.code, outside);
  std::erase_if(links.weighted, [&](const WeightedLink& link) { return outside(link.link); });
}

// The devices whose line is unknown own two columns each: position i has its multiplier in
// column 2i - 2 and its offset in column 2i - 1. The reference, at position 0, owns none.
struct DeviceList {
  std::vector<DeviceId> devices;
  std::unordered_map<DeviceId, std::size_t> positions;

  void add(const DeviceId& device) {
    positions.emplace(device, devices.size());
    devices.push_back(device);
  }
  Eigen::Index unknowns() const { return 2 * static_cast<Eigen::Index>(devices.size() - 1); }
};

DeviceList device_list(const DeviceId& reference, const TimeChains& chains) {
  DeviceList list;
  list.add(reference);
  for (const auto& [device, readings] : chains)
    if (readings.size() >= 2 && device != reference) list.add(device);
  return list;
}

// One row per link: w (g(first) - g(second)) = 0, with the reference's known g on the right; w
// weighs the link by its uncertainty.
struct LinearSystem {
  Eigen::MatrixXd a;
  Eigen::VectorXd b;

  // Adds sign * g(reading) of the device at `position` to the left side of `row`.
  void add_term(Eigen::Index row, std::size_t position, double since_t0, double sign) {
    if (position == 0) {
      b[row] -= sign * since_t0;
      return;
    }
    const auto column = 2 * static_cast<Eigen::Index>(position) - 2;
    a(row, column) += sign * since_t0;
    a(row, column + 1) += sign;
  }
};

// A link with a single-reading device leaves its row empty: such a device has no line to fit.
LinearSystem build_system(const Links& links, const DeviceList& list, std::uint64_t t0) {
  const auto rows = static_cast<Eigen::Index>(links.size());
  LinearSystem system{Eigen::MatrixXd::Zero(rows, list.unknowns()), Eigen::VectorXd::Zero(rows)};
  Eigen::Index row = 0;
  links.each([&](const ClockLink& link, double weight) {
    const auto& [first, second] = link;
    const auto first_position = list.positions.find(first.device_id);
    const auto second_position = list.positions.find(second.device_id);
    if (first_position != list.positions.end() && second_position != list.positions.end()) {
      system.add_term(row, first_position->second, since_origin(first.internal_clock, t0), weight);
      system.add_term(row, second_position->second, since_origin(second.internal_clock, t0), -weight);
    }
    ++row;
  });
  return system;
}

// x = V Σ⁺ Uᵀ b: solves underdetermined and inconsistent systems alike. A has one row per link
// but only two columns per device, so it is first reduced to its triangular factor R (A = Q R);
// with R = U_R Σ Vᵀ, A = (Q U_R) Σ Vᵀ is the decomposition of A itself, and the tall U = Q U_R
// is never formed: Uᵀ b = U_Rᵀ Qᵀ b.
Result<Eigen::VectorXd> minimum_norm_solution(const LinearSystem& system) {
  const Eigen::MatrixXd& a = system.a;
  if (a.rows() == 0 || a.cols() == 0) return fail("Cannot compute the SVD of an empty matrix.");
  const Eigen::HouseholderQR<Eigen::MatrixXd> qr(a);
  const Eigen::Index rank_bound = std::min(a.rows(), a.cols());
  const Eigen::MatrixXd r = qr.matrixQR().topRows(rank_bound).triangularView<Eigen::Upper>();
  const Eigen::VectorXd qt_b = (qr.householderQ().adjoint() * system.b).head(rank_bound);

  const Eigen::JacobiSVD<Eigen::MatrixXd> svd(r, Eigen::ComputeThinU | Eigen::ComputeThinV);
  if (svd.info() != Eigen::Success) return fail("could not solve \u2014 check that all devices are connected");
  // NaN fails the comparison too, and so counts as zero.
  const Eigen::VectorXd inverse =
      svd.singularValues().unaryExpr([](double value) { return value > kSingularCut ? 1.0 / value : 0.0; });
  return svd.matrixV() * (inverse.asDiagonal() * (svd.matrixU().transpose() * qt_b));
}

struct ClockLine {
  double multiplier;
  double offset;

  double global_time(std::uint64_t reading, std::uint64_t t0) const {
    return since_origin(reading, t0) * multiplier + offset;
  }
};

using ClockLines = std::unordered_map<DeviceId, ClockLine>;

// The devices of the list that rows carrying information tie to the reference: rows between two
// devices that both have a line to fit. A device reached only through single-reading devices, or
// not at all, appears in no equation that involves the reference: the minimum-norm solution would
// give it multiplier 0 and offset 0 and so map its whole clock onto the origin. Nothing is known
// about its clock, so it stays unsolved, like a device without links.
std::unordered_set<DeviceId> anchored_devices(const DeviceList& list, const Links& links) {
  Links informative;
  const auto both_listed = [&](const ClockLink& link) {
    return list.positions.contains(link.first.device_id) && list.positions.contains(link.second.device_id);
  };
  for (const ClockLink& link : links.code)
    if (both_listed(link)) informative.code.insert(link);
  for (const WeightedLink& link : links.weighted)
    if (both_listed(link.link)) informative.weighted.push_back(link);
  return linked_component(list.devices.front(), informative);
}

ClockLines clock_lines(const DeviceList& list, const Links& links, const Eigen::VectorXd& x) {
  const auto anchored = anchored_devices(list, links);
  ClockLines lines;
  lines.emplace(list.devices.front(), ClockLine{1.0, 0.0});
  for (std::size_t position = 1; position < list.devices.size(); ++position) {
    if (!anchored.contains(list.devices[position])) continue;
    const auto column = 2 * static_cast<Eigen::Index>(position) - 2;
    lines.emplace(list.devices[position], ClockLine{x[column], x[column + 1]});
  }
  return lines;
}

// The cameras whose links have readings of both kinds, at least three in all, so that a line
// and the offset of the videos from it are both fixed; each with its column in the system,
// after the columns of the lines. Only devices with a line to fit can have one.
std::unordered_map<DeviceId, Eigen::Index> video_offset_columns(const DeviceList& list, const Links& links) {
  struct Kinds {
    std::set<std::uint64_t> readings;
    bool still = false;
    bool video = false;
  };
  std::unordered_map<DeviceId, Kinds> kinds;
  links.each([&](const ClockLink& link, double) {
    for (const DeviceTime* time : {&link.first, &link.second}) {
      if (!time->kind) continue;
      Kinds& found = kinds[time->device_id];
      found.readings.insert(time->internal_clock);
      (*time->kind == MediaKind::video ? found.video : found.still) = true;
    }
  });
  std::unordered_map<DeviceId, Eigen::Index> columns;
  for (const DeviceId& device : list.devices) {
    const auto found = kinds.find(device);
    if (found != kinds.end() && found->second.still && found->second.video && found->second.readings.size() >= 3)
      columns.emplace(device, list.unknowns() + static_cast<Eigen::Index>(columns.size()));
  }
  return columns;
}

// The offset in whole milliseconds, or the whole quarter hour within kZoneSnapMs of it.
std::optional<std::int64_t> snapped_offset(double offset_ms) {
  // Beyond a day it is no clock setting this could correct.
  if (!(std::fabs(offset_ms) <= 86'400'000.0)) return std::nullopt;
  const double zone = std::round(offset_ms / kQuarterHourMs) * kQuarterHourMs;
  return std::fabs(offset_ms - zone) <= kZoneSnapMs ? std::llround(zone) : std::llround(offset_ms);
}

// Solves the lines with one more unknown per camera of video_offset_columns, the global time its
// videos' readings lie ahead of its stills' line, and turns it into the readings' offset.
Result<VideoOffsets> solve_video_offsets(const TimeChains& chains, const Links& links, const DeviceList& list) {
  const auto columns = video_offset_columns(list, links);
  if (columns.empty()) return VideoOffsets{};
  const std::uint64_t t0 = origin(chains);
  LinearSystem system = build_system(links, list, t0);
  system.a.conservativeResize(Eigen::NoChange, list.unknowns() + static_cast<Eigen::Index>(columns.size()));
  system.a.rightCols(static_cast<Eigen::Index>(columns.size())).setZero();
  Eigen::Index row = 0;
  links.each([&](const ClockLink& link, double weight) {
    const auto& [first, second] = link;
    const bool informative =
        list.positions.contains(first.device_id) && list.positions.contains(second.device_id);
    for (const auto& [time, sign] : {std::pair{&first, weight}, std::pair{&second, -weight}}) {
      const auto column = columns.find(time->device_id);
      if (informative && column != columns.end() && time->kind == MediaKind::video) system.a(row, column->second) += sign;
    }
    ++row;
  });
  const auto x = minimum_norm_solution(system);
  if (!x) return fail(x.error());
  const auto anchored = anchored_devices(list, links);
  VideoOffsets offsets;
  for (const auto& [device, column] : columns) {
    if (!anchored.contains(device)) continue;
    const std::size_t position = list.positions.at(device);
    const double multiplier = position == 0 ? 1.0 : (*x)[2 * static_cast<Eigen::Index>(position) - 2];
    // A video reading v and a still reading s denote one instant when m v + δ = m s.
    if (const auto offset = snapped_offset(-(*x)[column] / multiplier)) offsets.emplace(device, *offset);
  }
  return offsets;
}

std::uint64_t moved_by(std::uint64_t reading, std::int64_t offset) {
  return reading - static_cast<std::uint64_t>(offset);  // two's complement: a negative offset adds
}

// Puts the video readings of the cameras with an offset on their stills' clock, in the links and
// in the chains alike.
void move_videos_to_stills_clock(const VideoOffsets& offsets, TimeChains& chains, Links& links) {
  const auto move = [&](ClockLink& link) {
    for (DeviceTime* time : {&link.first, &link.second}) {
      const auto offset = offsets.find(time->device_id);
      if (offset == offsets.end() || time->kind != MediaKind::video) continue;
      auto& chain = chains[time->device_id];
      chain.erase(time->internal_clock);
      time->internal_clock = moved_by(time->internal_clock, offset->second);
      chain.insert(time->internal_clock);
    }
  };
  ChainConnections moved;
  for (ClockLink link : links.code) {
    move(link);
    moved.insert(std::move(link));
  }
  links.code = std::move(moved);
  for (WeightedLink& link : links.weighted) move(link.link);
}

// Only the first link found is used: when it leads to a device without a line, the device
// gets no point.
std::optional<CalibrationPoint> single_reading_point(const DeviceId& device, std::uint64_t reading, const Links& links,
                                                     const ClockLines& lines, std::uint64_t t0) {
  const ClockLink* link = nullptr;
  links.each([&](const ClockLink& candidate, double) {
    if (!link && (candidate.first.device_id == device || candidate.second.device_id == device)) link = &candidate;
  });
  if (!link) return std::nullopt;
  const bool own_is_first = link->first.device_id == device;
  const DeviceTime& own = own_is_first ? link->first : link->second;
  const DeviceTime& partner = own_is_first ? link->second : link->first;
  const auto line = lines.find(partner.device_id);
  if (line == lines.end()) return std::nullopt;
  const double multiplier = line->second.multiplier;
  const double partner_global = line->second.global_time(partner.internal_clock, t0);
  return CalibrationPoint{reading, partner_global - since_origin(own.internal_clock, t0) * multiplier +
                                       since_origin(reading, t0) * multiplier};
}

CalibrationMap calibration_points(const TimeChains& chains, const Links& links, const ClockLines& lines,
                                  std::uint64_t t0) {
  CalibrationMap calibration;
  for (const auto& [device, readings] : chains) {
    if (readings.size() == 1) {
      if (auto point = single_reading_point(device, *readings.begin(), links, lines, t0))
        calibration[device] = {*point};
      continue;
    }
    const auto line = lines.find(device);
    if (line == lines.end()) continue;
    auto& points = calibration[device];
    points.reserve(readings.size());
    for (const std::uint64_t reading : readings)
      points.push_back({reading, line->second.global_time(reading, t0)});
  }
  return calibration;
}

// Readings are differenced in 64 bits before conversion, so even the largest one stays exact.
double interpolate(const CalibrationPoint& before, const CalibrationPoint& after, std::uint64_t t) {
  return before.global_time + (after.global_time - before.global_time) *
                                  (static_cast<double>(t - before.reading) /
                                   static_cast<double>(after.reading - before.reading));
}

double extrapolate_forward(const CalibrationPoint& previous, const CalibrationPoint& last, std::uint64_t t) {
  return last.global_time + static_cast<double>(t - last.reading) *
                                ((last.global_time - previous.global_time) /
                                 static_cast<double>(last.reading - previous.reading));
}

double extrapolate_backward(const CalibrationPoint& first, const CalibrationPoint& next, std::uint64_t t) {
  return first.global_time - static_cast<double>(first.reading - t) *
                                 ((next.global_time - first.global_time) /
                                  static_cast<double>(next.reading - first.reading));
}

// The sound links in a fixed order (by their first reading, then their second), so that a solve
// does not depend on how a hash table lists them.
std::vector<WeightedLink> weighted_links(const SoundLinks& sound) {
  std::vector<WeightedLink> weighted;
  weighted.reserve(sound.size());
  for (const auto& [link, value] : sound) weighted.push_back({link, std::max(value.sigma_ms, kMinimumSigmaMs)});
  const auto key = [](const WeightedLink& link) {
    return std::tuple(time_chain_key(link.link.first.device_id), link.link.first.internal_clock,
                      time_chain_key(link.link.second.device_id), link.link.second.internal_clock);
  };
  std::ranges::sort(weighted, {}, key);
  for (std::size_t i = 0; i < weighted.size(); ++i) weighted[i].source = i;
  return weighted;
}

struct Solved {
  ClockSolution solution;
  ClockLines lines;
  Links links;  // as solved: only those of the reference's component, videos on their stills' clock
};

// One least-squares solve of every link of the reference's component.
Result<Solved> solve_once(TimeChains chains, Links links, const DeviceId& reference) {
  const auto component = linked_component(reference, links);
  VideoOffsets offsets;
  // Without a video reading among the links every camera keeps one clock, and the solve is one pass.
  bool video_links = false;
  links.each([&](const ClockLink& link, double) {
    video_links = video_links || link.first.kind == MediaKind::video || link.second.kind == MediaKind::video;
  });
  if (video_links) {
    TimeChains linked_chains = chains;
    Links linked = links;
    keep_only(component, linked_chains, linked);
    auto solved = solve_video_offsets(linked_chains, linked, device_list(reference, linked_chains));
    if (!solved) return fail(solved.error());
    offsets = std::move(*solved);
  }
  if (!offsets.empty()) move_videos_to_stills_clock(offsets, chains, links);
  const std::uint64_t t0 = origin(chains);
  keep_only(component, chains, links);

  const DeviceList list = device_list(reference, chains);
  const LinearSystem system = build_system(links, list, t0);
  const auto x = minimum_norm_solution(system);
  if (!x) return fail(x.error());
  ClockLines lines = clock_lines(list, links, *x);
  CalibrationMap calibration = calibration_points(chains, links, lines, t0);
  return Solved{ClockSolution{std::move(calibration), t0, std::move(offsets), {}}, std::move(lines), std::move(links)};
}

// The sound link that lies furthest off the solution, counted in its own standard deviations,
// when that is more than kOutlierSigmas: it disagrees with the rest. Links of a device without a
// line cannot be judged.
std::optional<std::size_t> worst_outlier(const Links& links, const ClockLines& lines, std::uint64_t t0) {
  std::optional<std::size_t> worst;
  double worst_sigmas = kOutlierSigmas;
  for (const WeightedLink& link : links.weighted) {
    const auto first = lines.find(link.link.first.device_id);
    const auto second = lines.find(link.link.second.device_id);
    if (first == lines.end() || second == lines.end()) continue;
    const double residual = first->second.global_time(link.link.first.internal_clock, t0) -
                            second->second.global_time(link.link.second.internal_clock, t0);
    if (const double sigmas = std::fabs(residual) / link.sigma_ms; sigmas > worst_sigmas) {
      worst = link.source;
      worst_sigmas = sigmas;
    }
  }
  return worst;
}

}  // namespace

Result<ClockSolution> solve_clock_drift_multipliers(TimeChains chains, ChainConnections links,
                                                   const SoundLinks& sound) {
  if (chains.empty()) return fail("no devices");
  const DeviceId reference = reference_device(chains);
  Links all{std::move(links), weighted_links(sound)};
  std::vector<ClockLink> dropped;
  for (;;) {
    auto solved = solve_once(chains, all, reference);
    if (!solved) return fail(solved.error());
    const auto outlier = worst_outlier(solved->links, solved->lines, solved->solution.t0);
    if (!outlier) {
      solved->solution.dropped_links = std::move(dropped);
      return std::move(solved->solution);
    }
    const auto found = std::ranges::find(all.weighted, *outlier, &WeightedLink::source);
    dropped.push_back(found->link);
    all.weighted.erase(found);
  }
}

std::uint64_t calibrated_reading(const VideoOffsets& offsets, const DeviceTime& time) {
  if (time.kind != MediaKind::video) return time.internal_clock;
  const auto offset = offsets.find(time.device_id);
  return offset == offsets.end() ? time.internal_clock : moved_by(time.internal_clock, offset->second);
}

std::optional<double> get_global_time(const ClockSolution& solution, const DeviceTime& time) {
  const auto found = solution.calibration.find(time.device_id);
  if (found == solution.calibration.end() || found->second.empty()) return std::nullopt;
  const auto& points = found->second;
  const std::uint64_t t = calibrated_reading(solution.video_offsets, time);

  const auto after = std::ranges::upper_bound(points, t, {}, &CalibrationPoint::reading);
  if (after == points.begin()) {
    const auto next = std::next(after);
    return next == points.end() ? after->global_time : extrapolate_backward(*after, *next, t);
  }
  const auto before = std::prev(after);
  if (after != points.end()) return interpolate(*before, *after, t);
  return before == points.begin() ? before->global_time : extrapolate_forward(*std::prev(before), *before, t);
}

}  // namespace orvane
