#include "engine/clocks/clock_solve.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <unordered_set>

#include <Eigen/Dense>

namespace orvane {
namespace {

constexpr double kPpm = 1e-6;
// A uniform spread over a span has this standard deviation per unit of span.
const double kUniformSigma = 1.0 / std::sqrt(12.0);

std::uint64_t origin(const TimeChains& chains) {
  std::uint64_t t0 = std::numeric_limits<std::uint64_t>::max();
  for (const auto& [device, readings] : chains)
    if (!readings.empty()) t0 = std::min(t0, *readings.begin());
  return t0;
}

// One reading of a link as the solve sees it.
struct Side {
  DeviceTime time;
  double bias_ms = 0.0;
  // Its own error, apart from the error its clip's start stamp shares with the clip's other readings.
  double sigma_ms = 0.0;
  std::optional<std::pair<DeviceId, std::uint64_t>> clip;  // device and start stamp
  double clip_sigma_ms = 0.0;
};

// One link: the two sides denote one instant, give or take `sigma_ms` between them.
struct Row {
  Side first;
  Side second;
  double sigma_ms = kCodeLinkSigmaMs;  // the sides' own errors together, and a match's own
  ClockLink link;                      // as handed in, to name it when dropped
  bool sound = false;
};

Side code_side(const DeviceTime& time) {
  const ReadingPrecision precision = reading_precision(time);
  Side side{time, precision.bias_ms, precision.sigma_ms, std::nullopt, 0.0};
  // A frame of a video is exact relative to the clip's start: the code's display frame on the
  // other side covers where in the frame the code was seen.
  if (time.clip_start && std::holds_alternative<CameraId>(time.device_id)) {
    side.sigma_ms = 0.0;
    side.clip = std::pair{time.device_id, *time.clip_start};
    side.clip_sigma_ms = precision.sigma_ms;
  }
  return side;
}

Row code_row(const ClockLink& link) {
  Row row{code_side(link.first), code_side(link.second), 0.0, link, false};
  row.sigma_ms = std::max(std::hypot(row.first.sigma_ms, row.second.sigma_ms), kMinimumSigmaMs);
  return row;
}

// One side of a sound link: a reading of the file that started at `start`, which shares that
// start stamp's error with every other reading of the file (the codes its frames show, its other
// sound links).
Side sound_side(const DeviceTime& time, const DeviceTime& start) {
  const ReadingPrecision precision = reading_precision(start);
  Side side{time, precision.bias_ms, 0.0, std::nullopt, 0.0};
  if (std::holds_alternative<CameraId>(time.device_id)) {
    side.clip = std::pair{time.device_id, start.internal_clock};
    side.clip_sigma_ms = precision.sigma_ms;
  }
  return side;
}

// A sound link's uncertainty holds both files' start stamps and the match's own; the stamps' part
// goes to the sides, which share it with the rest of their files. The first reading is its file's
// start moved by the lag.
Row sound_row(const ClockLink& link, const SoundLinkValue& value) {
  DeviceTime first_start = link.first;
  first_start.internal_clock -= static_cast<std::uint64_t>(std::llround(value.lag_s * 1000.0));
  Row row{sound_side(link.first, first_start), sound_side(link.second, link.second), 0.0, link, true};
  const double own = value.sigma_ms * value.sigma_ms - row.first.clip_sigma_ms * row.first.clip_sigma_ms -
                     row.second.clip_sigma_ms * row.second.clip_sigma_ms;
  row.sigma_ms = std::max(std::sqrt(std::max(own, 0.0)), kMinimumSigmaMs);
  return row;
}

// The code links, then the sound links, each in a fixed order (by their first reading, then their
// second), so that a solve does not depend on how a hash table lists them.
std::vector<Row> rows_of(const ChainConnections& links, const SoundLinks& sound) {
  const auto key = [](const Row& row) {
    return std::tuple(!row.sound, time_chain_key(row.link.first.device_id), row.link.first.internal_clock,
                      time_chain_key(row.link.second.device_id), row.link.second.internal_clock);
  };
  std::vector<Row> rows;
  rows.reserve(links.size() + sound.size());
  for (const ClockLink& link : links) rows.push_back(code_row(link));
  for (const auto& [link, value] : sound) rows.push_back(sound_row(link, value));
  std::ranges::sort(rows, [&](const Row& a, const Row& b) { return key(a) > key(b); });
  return rows;
}

// Every device reached from the reference through the rows, in either direction.
std::unordered_set<DeviceId> linked_component(const DeviceId& reference, const std::vector<Row>& rows) {
  std::unordered_map<DeviceId, std::vector<const DeviceId*>> neighbours;
  for (const Row& row : rows) {
    neighbours[row.first.time.device_id].push_back(&row.second.time.device_id);
    neighbours[row.second.time.device_id].push_back(&row.first.time.device_id);
  }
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

// Where each unknown of the system lives. Every device but the reference owns an offset and a
// rate; each clip with two or more linked readings one error of its start stamp; each camera of
// `video_devices` the global time its videos lie ahead of its stills' line.
struct Unknowns {
  std::vector<DeviceId> devices;  // the reference first; it owns no column
  std::unordered_map<DeviceId, std::size_t> positions;
  std::unordered_map<DeviceId, std::uint64_t> pivots;
  // Per clip (device key, start stamp): its column and the start stamp's precision.
  std::map<std::pair<std::string, std::uint64_t>, std::pair<Eigen::Index, double>> clips;
  std::unordered_map<DeviceId, Eigen::Index> video_columns;
  Eigen::Index count = 0;

  Eigen::Index offset_column(const DeviceId& device) const {
    return 2 * static_cast<Eigen::Index>(positions.at(device)) - 2;
  }
  std::optional<Eigen::Index> clip_column(const Side& side) const {
    if (!side.clip) return std::nullopt;
    const auto found = clips.find({time_chain_key(side.clip->first), side.clip->second});
    return found == clips.end() ? std::nullopt : std::optional(found->second.first);
  }
};

// The cameras whose links have readings of both kinds, at least three in all, so that a line
// and the offset of the videos from it are both fixed.
std::vector<DeviceId> cameras_with_both_kinds(const std::vector<Row>& rows) {
  struct Kinds {
    std::set<std::uint64_t> readings;
    bool still = false;
    bool video = false;
  };
  std::map<std::string, std::pair<DeviceId, Kinds>> kinds;
  for (const Row& row : rows) {
    if (row.sound) continue;
    for (const Side* side : {&row.first, &row.second}) {
      if (!side->time.kind) continue;
      auto& [device, found] = kinds.try_emplace(time_chain_key(side->time.device_id), side->time.device_id, Kinds{})
                                  .first->second;
      found.readings.insert(side->time.internal_clock);
      (*side->time.kind == MediaKind::video ? found.video : found.still) = true;
    }
  }
  std::vector<DeviceId> cameras;
  for (const auto& [key, entry] : kinds)
    if (entry.second.still && entry.second.video && entry.second.readings.size() >= 3) cameras.push_back(entry.first);
  return cameras;
}

Unknowns unknowns_of(const DeviceId& reference, const std::vector<Row>& rows, const std::vector<DeviceId>& video_devices,
                     std::uint64_t t0) {
  Unknowns unknowns;
  std::map<std::string, DeviceId> others;
  std::unordered_map<DeviceId, std::pair<double, std::size_t>> sums;
  std::map<std::pair<std::string, std::uint64_t>, std::pair<std::size_t, double>> clips;
  for (const Row& row : rows)
    for (const Side* side : {&row.first, &row.second}) {
      const DeviceId& device = side->time.device_id;
      if (device != reference) others.emplace(time_chain_key(device), device);
      auto& [sum, count] = sums[device];
      sum += reading_difference_ms(side->time.internal_clock, t0);
      ++count;
      if (side->clip) {
        auto& [readings, sigma] = clips[{time_chain_key(side->clip->first), side->clip->second}];
        ++readings;
        sigma = side->clip_sigma_ms;
      }
    }
  unknowns.devices.push_back(reference);
  unknowns.positions.emplace(reference, 0);
  for (const auto& [key, device] : others) {
    unknowns.positions.emplace(device, unknowns.devices.size());
    unknowns.devices.push_back(device);
  }
  for (const auto& [device, sum] : sums)
    unknowns.pivots.emplace(device, t0 + static_cast<std::uint64_t>(std::llround(sum.first / static_cast<double>(sum.second))));
  unknowns.count = 2 * static_cast<Eigen::Index>(others.size());
  for (const auto& [clip, found] : clips) {
    if (found.first < 2) continue;
    unknowns.clips.emplace(clip, std::pair{unknowns.count++, found.second});
  }
  for (const DeviceId& device : video_devices)
    if (unknowns.positions.contains(device)) unknowns.video_columns.emplace(device, unknowns.count++);
  return unknowns;
}

// One row of the system: coefficients on a few unknowns, the right-hand side, its standard deviation.
struct Equation {
  std::vector<std::pair<Eigen::Index, double>> terms;
  double rhs = 0.0;
  double sigma_ms = 1.0;
};

// first - second = 0 on the common clock, with g(t) = (t - t0) + offset + rate 1e-6 (t - pivot):
// the known (t - t0) parts move to the right-hand side.
Equation equation_of(const Row& row, const Unknowns& unknowns) {
  Equation equation;
  double sigma_squared = row.sigma_ms * row.sigma_ms;
  for (const auto& [side, sign] : {std::pair{&row.first, 1.0}, std::pair{&row.second, -1.0}}) {
    const DeviceId& device = side->time.device_id;
    if (unknowns.positions.at(device) != 0) {
      const Eigen::Index column = unknowns.offset_column(device);
      const double since_pivot = reading_difference_ms(side->time.internal_clock, unknowns.pivots.at(device)) + side->bias_ms;
      equation.terms.emplace_back(column, sign);
      equation.terms.emplace_back(column + 1, sign * kPpm * since_pivot);
    }
    if (const auto clip = unknowns.clip_column(*side))
      equation.terms.emplace_back(*clip, sign);
    else if (side->clip)
      sigma_squared += side->clip_sigma_ms * side->clip_sigma_ms;
    if (const auto video = unknowns.video_columns.find(device);
        video != unknowns.video_columns.end() && side->time.kind == MediaKind::video)
      equation.terms.emplace_back(video->second, sign);
  }
  equation.rhs = reading_difference_ms(row.second.time.internal_clock, row.first.time.internal_clock) + row.second.bias_ms -
                 row.first.bias_ms;
  equation.sigma_ms = std::sqrt(sigma_squared);
  return equation;
}

double residual_of(const Equation& equation, const Eigen::VectorXd& x) {
  double value = -equation.rhs;
  for (const auto& [column, coefficient] : equation.terms) value += coefficient * x[column];
  return value;
}

// The solved system: every unknown, its covariance, and how far each row lies off, in its sigmas.
struct Fitted {
  Unknowns unknowns;
  Eigen::VectorXd x;
  Eigen::MatrixXd covariance;
  std::vector<double> row_sigmas_off;
};

Result<Fitted> fit(const DeviceId& reference, const std::vector<Row>& rows, const std::vector<DeviceId>& video_devices,
                   std::uint64_t t0, const RatePriors& priors) {
  Unknowns unknowns = unknowns_of(reference, rows, video_devices, t0);
  if (unknowns.devices.size() < 2) return fail("Cannot compute the SVD of an empty matrix.");
  const Eigen::Index n = unknowns.count;
  Eigen::MatrixXd normal = Eigen::MatrixXd::Zero(n, n);
  Eigen::VectorXd rhs = Eigen::VectorXd::Zero(n);
  std::vector<Equation> equations;
  equations.reserve(rows.size());
  for (const Row& row : rows) {
    Equation equation = equation_of(row, unknowns);
    const double weight = 1.0 / (equation.sigma_ms * equation.sigma_ms);
    for (const auto& [i, a] : equation.terms) {
      rhs[i] += weight * a * equation.rhs;
      for (const auto& [j, b] : equation.terms) normal(i, j) += weight * a * b;
    }
    equations.push_back(std::move(equation));
  }
  double chi_square = 0.0;
  std::size_t observations = rows.size();
  struct Prior {
    Eigen::Index column;
    double mean;
    double sigma;
  };
  std::vector<Prior> prior_rows;
  const auto add_prior = [&](Eigen::Index column, double mean, double sigma) {
    normal(column, column) += 1.0 / (sigma * sigma);
    rhs[column] += mean / (sigma * sigma);
    prior_rows.push_back({column, mean, sigma});
    ++observations;
  };
  for (std::size_t position = 1; position < unknowns.devices.size(); ++position) {
    const auto prior = priors.find(unknowns.devices[position]);
    const RatePrior rate = prior == priors.end() ? RatePrior{} : prior->second;
    add_prior(unknowns.offset_column(unknowns.devices[position]) + 1, rate.rate_ppm, std::max(rate.sigma_ppm, 1e-3));
  }
  for (const auto& [clip, column] : unknowns.clips) add_prior(column.first, 0.0, std::max(column.second, kMinimumSigmaMs));

  const Eigen::LDLT<Eigen::MatrixXd> ldlt(normal);
  if (ldlt.info() != Eigen::Success || !(ldlt.vectorD().array() > 0.0).all())
    return fail("could not solve \u2014 check that all devices are connected");
  // Only the devices' block of the covariance is ever read: the clips' part of it is not solved for.
  const Eigen::Index device_columns = 2 * static_cast<Eigen::Index>(unknowns.devices.size() - 1);
  Fitted fitted{std::move(unknowns), ldlt.solve(rhs), ldlt.solve(Eigen::MatrixXd::Identity(n, device_columns)), {}};
  if (!fitted.x.allFinite()) return fail("could not solve \u2014 check that all devices are connected");

  for (const Equation& equation : equations) {
    const double off = residual_of(equation, fitted.x) / equation.sigma_ms;
    chi_square += off * off;
    fitted.row_sigmas_off.push_back(std::fabs(off));
  }
  for (const Prior& prior : prior_rows) chi_square += std::pow((fitted.x[prior.column] - prior.mean) / prior.sigma, 2);
  // Readings that scatter more than their precision says, by more than chance gives (three
  // standard deviations of a chi-square), widen every uncertainty alike.
  const auto freedom = static_cast<double>(observations) - static_cast<double>(n);
  if (freedom > 0.0 && chi_square > freedom + 3.0 * std::sqrt(2.0 * freedom))
    fitted.covariance *= chi_square / freedom;
  return fitted;
}

// The offset of a camera's videos from its stills in whole milliseconds, or the whole quarter hour
// within kZoneSnapMs of it; none beyond a day, which no clock setting explains.
std::optional<std::int64_t> snapped_offset(double offset_ms) {
  if (!(std::fabs(offset_ms) <= 86'400'000.0)) return std::nullopt;
  const double zone = std::round(offset_ms / kQuarterHourMs) * kQuarterHourMs;
  return std::fabs(offset_ms - zone) <= kZoneSnapMs ? std::llround(zone) : std::llround(offset_ms);
}

std::uint64_t moved_by(std::uint64_t reading, std::int64_t offset) {
  return reading - static_cast<std::uint64_t>(offset);  // two's complement: a negative offset adds
}

// A video reading v and a still reading s denote one instant when m v + δ = m s.
VideoOffsets video_offsets_of(const Fitted& fitted) {
  VideoOffsets offsets;
  for (const auto& [device, column] : fitted.unknowns.video_columns) {
    const std::size_t position = fitted.unknowns.positions.at(device);
    const double multiplier =
        position == 0 ? 1.0 : 1.0 + kPpm * fitted.x[fitted.unknowns.offset_column(device) + 1];
    if (const auto offset = snapped_offset(-fitted.x[column] / multiplier)) offsets.emplace(device, *offset);
  }
  return offsets;
}

// Puts the video readings of the cameras with an offset on their stills' clock, in the rows and
// in the chains alike.
void move_videos_to_stills_clock(const VideoOffsets& offsets, TimeChains& chains, std::vector<Row>& rows) {
  for (Row& row : rows)
    for (Side* side : {&row.first, &row.second}) {
      const auto offset = offsets.find(side->time.device_id);
      if (offset == offsets.end() || side->time.kind != MediaKind::video) continue;
      auto& chain = chains[side->time.device_id];
      chain.erase(side->time.internal_clock);
      side->time.internal_clock = moved_by(side->time.internal_clock, offset->second);
      chain.insert(side->time.internal_clock);
    }
}

std::unordered_map<DeviceId, ClockFit> fits_of(const Fitted& fitted, std::uint64_t t0, const RatePriors& priors) {
  std::unordered_map<DeviceId, ClockFit> fits;
  const Unknowns& unknowns = fitted.unknowns;
  fits.emplace(unknowns.devices.front(), ClockFit{t0, 0.0, 0.0, 0.0, 0.0, 0.0, false, false});
  for (std::size_t position = 1; position < unknowns.devices.size(); ++position) {
    const DeviceId& device = unknowns.devices[position];
    const Eigen::Index column = unknowns.offset_column(device);
    const auto prior = priors.find(device);
    const double prior_sigma = prior == priors.end() ? kRatePriorPpm : prior->second.sigma_ppm;
    ClockFit clock{unknowns.pivots.at(device), fitted.x[column], fitted.x[column + 1],
                   fitted.covariance(column, column), fitted.covariance(column + 1, column + 1),
                   fitted.covariance(column, column + 1), false, prior != priors.end()};
    // The readings, not the prior, tell a rate once they halve its doubt.
    clock.rate_measured = clock.rate_sigma_ppm() < 0.5 * prior_sigma;
    fits.emplace(device, clock);
  }
  return fits;
}

// The devices whose fitted rate no clock runs at, each with the nearest rate a clock may run at.
std::unordered_map<DeviceId, double> rates_beyond_range(const Fitted& fitted) {
  std::unordered_map<DeviceId, double> beyond;
  for (std::size_t position = 1; position < fitted.unknowns.devices.size(); ++position) {
    const DeviceId& device = fitted.unknowns.devices[position];
    const double rate = fitted.x[fitted.unknowns.offset_column(device) + 1];
    if (std::fabs(rate) > kMaxRatePpm) beyond.emplace(device, std::copysign(kMaxRatePpm, rate));
  }
  return beyond;
}

// The row lying furthest off, in its sigmas: beyond kOutlierSigmas, or any row of `devices` when
// those must lose one; none when every row agrees.
std::optional<std::size_t> worst_row(const Fitted& fitted, const std::vector<Row>& rows,
                                     const std::unordered_map<DeviceId, double>& devices) {
  std::optional<std::size_t> worst;
  double worst_off = devices.empty() ? kOutlierSigmas : -1.0;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const bool candidate = devices.empty() || devices.contains(rows[i].first.time.device_id) ||
                           devices.contains(rows[i].second.time.device_id);
    if (candidate && fitted.row_sigmas_off[i] > worst_off) {
      worst = i;
      worst_off = fitted.row_sigmas_off[i];
    }
  }
  return worst;
}

struct Solved {
  Fitted fitted;
  // The fit links are judged by: with the videos' offsets free where a camera has one, so that
  // snapping an offset to its time zone never makes the links it moved look wrong.
  std::optional<Fitted> judged;
  TimeChains chains;  // videos on their stills' clock
  VideoOffsets offsets;
  std::uint64_t t0 = 0;

  const Fitted& judged_fit() const { return judged ? *judged : fitted; }
};

// One solve of rows that all lie in the reference's component: the videos' offsets first where a
// camera needs one, then the lines with every video on its stills' clock.
Result<Solved> solve_once(TimeChains chains, std::vector<Row> rows, const DeviceId& reference,
                          const RatePriors& priors) {
  VideoOffsets offsets;
  std::optional<Fitted> judged;
  if (const auto cameras = cameras_with_both_kinds(rows); !cameras.empty()) {
    auto first = fit(reference, rows, cameras, origin(chains), priors);
    if (!first) return fail(first.error());
    offsets = video_offsets_of(*first);
    move_videos_to_stills_clock(offsets, chains, rows);
    // A camera whose offset was refused (beyond a day) keeps both kinds on one line: only the
    // line it is left with can judge its links.
    if (offsets.size() == cameras.size()) judged = std::move(*first);
  }
  const std::uint64_t t0 = origin(chains);
  auto fitted = fit(reference, rows, {}, t0, priors);
  if (!fitted) return fail(fitted.error());
  return Solved{std::move(*fitted), std::move(judged), std::move(chains), std::move(offsets), t0};
}

// The places of the rows whose two devices the reference reaches.
std::vector<std::size_t> rows_of_component(const DeviceId& reference, const std::vector<Row>& rows) {
  const auto component = linked_component(reference, rows);
  std::vector<std::size_t> kept;
  for (std::size_t i = 0; i < rows.size(); ++i)
    if (component.contains(rows[i].first.time.device_id) && component.contains(rows[i].second.time.device_id))
      kept.push_back(i);
  return kept;
}

CalibrationMap calibration_points(const ClockSolution& solution, const TimeChains& chains) {
  CalibrationMap calibration;
  for (const auto& [device, fit] : solution.fits) {
    const auto chain = chains.find(device);
    if (chain == chains.end()) continue;
    auto& points = calibration[device];
    for (const std::uint64_t reading : chain->second) {
      const DeviceTime time{reading, device};
      points.push_back({reading, fit.global_time(reading_difference_ms(reading, solution.t0) + reading_precision(time).bias_ms,
                                                 solution.t0)});
    }
  }
  return calibration;
}

// Where a device's dropped links are its own readings' step: at least two, all after (or all
// before) its kept links, each lying off the solution by the same step give or take kJumpAgreeMs.
std::vector<ClockJump> clock_jumps(const ClockSolution& solution, const std::vector<Row>& kept,
                                   const std::vector<ClockLink>& dropped) {
  constexpr double kJumpAgreeMs = 1'000.0;
  struct Dropped {
    std::uint64_t reading;
    double off_ms;  // how far the device's reading lies ahead of the solution
  };
  std::map<std::string, std::pair<DeviceId, std::vector<Dropped>>> by_device;
  for (const ClockLink& link : dropped)
    for (const auto& [own, other] : {std::pair{&link.first, &link.second}, std::pair{&link.second, &link.first}}) {
      if (own->device_id == solution.reference || !solution.fits.contains(own->device_id)) continue;
      const auto own_global = get_global_time(solution, *own);
      const auto other_global = get_global_time(solution, *other);
      if (!own_global || !other_global) continue;
      auto& [device, readings] =
          by_device.try_emplace(time_chain_key(own->device_id), own->device_id, std::vector<Dropped>{}).first->second;
      readings.push_back({own->internal_clock, *own_global - *other_global});
    }
  std::vector<ClockJump> jumps;
  for (auto& [key, found] : by_device) {
    auto& [device, readings] = found;
    if (readings.size() < 2) continue;
    std::ranges::sort(readings, {}, &Dropped::reading);
    const auto [low, high] = std::ranges::minmax(readings, {}, &Dropped::off_ms);
    if (high.off_ms - low.off_ms > kJumpAgreeMs) continue;
    std::uint64_t first_kept = std::numeric_limits<std::uint64_t>::max(), last_kept = 0;
    for (const Row& row : kept)
      for (const Side* side : {&row.first, &row.second})
        if (side->time.device_id == device) {
          first_kept = std::min(first_kept, side->time.internal_clock);
          last_kept = std::max(last_kept, side->time.internal_clock);
        }
    const bool after = readings.front().reading > last_kept;
    if (!after && readings.back().reading >= first_kept) continue;
    double sum = 0.0;
    for (const Dropped& reading : readings) sum += reading.off_ms;
    const double step = sum / static_cast<double>(readings.size());
    jumps.push_back({device, after ? readings.front().reading : first_kept, after ? step : -step, readings.size()});
  }
  return jumps;
}

}  // namespace

double reading_difference_ms(std::uint64_t a, std::uint64_t b) {
  return a >= b ? static_cast<double>(a - b) : -static_cast<double>(b - a);
}

DeviceId clock_reference(const TimeChains& chains) {
  const auto rank = [](const auto& chain) {
    return std::tuple(std::holds_alternative<ClientId>(chain.first), chain.second.size());
  };
  auto best = chains.begin();
  for (auto it = chains.begin(); it != chains.end(); ++it)
    if (rank(*it) > rank(*best) ||
        (rank(*it) == rank(*best) && time_chain_key(it->first) < time_chain_key(best->first)))
      best = it;
  return best->first;
}

ReadingPrecision reading_precision(const DeviceTime& time) {
  if (std::holds_alternative<ClientId>(time.device_id)) return {0.0, kCodeLinkSigmaMs};
  // A stamp cut to its last written digit lies anywhere in the span that digit leaves open. Where
  // the stamp's resolution was not recorded, its digits tell: a millisecond stamp on a round
  // figure is then taken as a coarser one.
  const auto span = [&]() -> std::uint64_t {
    if (time.resolution_ms) return *time.resolution_ms;
    const std::uint64_t stamp = time.clip_start.value_or(time.internal_clock);
    for (const std::uint64_t coarse : {1000u, 100u, 10u})
      if (stamp % coarse == 0) return coarse;
    return 1;
  }();
  if (span <= 1) return {0.0, kMinimumSigmaMs};
  return {static_cast<double>(span) / 2.0, static_cast<double>(span) * kUniformSigma};
}

double ClockFit::global_time(double reading_since_t0, std::uint64_t t0) const {
  return reading_since_t0 + offset_ms + rate_ppm * kPpm * (reading_since_t0 - reading_difference_ms(pivot, t0));
}

double ClockFit::sigma_ms(double reading_since_t0, std::uint64_t t0) const {
  const double lever = kPpm * (reading_since_t0 - reading_difference_ms(pivot, t0));
  return std::sqrt(std::max(0.0, offset_variance + 2.0 * lever * covariance + lever * lever * rate_variance));
}

double ClockFit::rate_sigma_ppm() const { return std::sqrt(std::max(0.0, rate_variance)); }

Result<ClockSolution> solve_clock_drift_multipliers(TimeChains chains, ChainConnections links,
                                                   const SoundLinks& sound, const RatePriors& priors) {
  if (chains.empty()) return fail("no devices");
  const DeviceId reference = clock_reference(chains);
  std::vector<Row> rows = rows_of(links, sound);
  std::vector<ClockLink> dropped;
  for (;;) {
    const std::vector<std::size_t> kept = rows_of_component(reference, rows);
    std::vector<Row> linked;
    for (const std::size_t i : kept) linked.push_back(rows[i]);
    auto solved = solve_once(chains, linked, reference, priors);
    if (!solved) return fail(solved.error());
    // A line at a rate no clock runs at bends through readings that disagree (a clock set anew,
    // restamped copies): their rows are judged against the line at the nearest rate a clock may run.
    std::optional<std::size_t> drop;
    if (const auto beyond = rates_beyond_range(solved->judged_fit()); !beyond.empty()) {
      RatePriors held = priors;
      for (const auto& [device, rate] : beyond) held.insert_or_assign(device, RatePrior{rate, 1e-3});
      auto in_range = solve_once(chains, linked, reference, held);
      if (!in_range) return fail(in_range.error());
      drop = worst_row(in_range->judged_fit(), linked, beyond);
    } else {
      drop = worst_row(solved->judged_fit(), linked, {});
    }
    if (drop) {
      dropped.push_back(rows[kept[*drop]].link);
      rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(kept[*drop]));
      continue;
    }
    ClockSolution solution{{}, solved->t0, std::move(solved->offsets), std::move(dropped),
                           fits_of(solved->fitted, solved->t0, priors), reference};
    for (const auto& [clip, column] : solved->fitted.unknowns.clips)
      solution.clip_errors.emplace(clip, solved->fitted.x[column.first]);
    solution.calibration = calibration_points(solution, solved->chains);
    solution.jumps = clock_jumps(solution, linked, solution.dropped_links);
    return solution;
  }
}

std::uint64_t calibrated_reading(const VideoOffsets& offsets, const DeviceTime& time) {
  if (time.kind != MediaKind::video) return time.internal_clock;
  const auto offset = offsets.find(time.device_id);
  return offset == offsets.end() ? time.internal_clock : moved_by(time.internal_clock, offset->second);
}

// The solved error of the start stamp of the clip `time` was read in, where the solve had one.
double clip_error_ms(const ClockSolution& solution, const DeviceTime& time) {
  if (solution.clip_errors.empty() || (!time.clip_start && time.kind != MediaKind::video)) return 0.0;
  const auto found =
      solution.clip_errors.find({time_chain_key(time.device_id), time.clip_start.value_or(time.internal_clock)});
  return found == solution.clip_errors.end() ? 0.0 : found->second;
}

std::optional<double> get_global_time(const ClockSolution& solution, const DeviceTime& time) {
  const auto fit = solution.fits.find(time.device_id);
  if (fit == solution.fits.end()) return std::nullopt;
  const double reading = reading_difference_ms(calibrated_reading(solution.video_offsets, time), solution.t0) +
                         reading_precision(time).bias_ms + clip_error_ms(solution, time);
  return fit->second.global_time(reading, solution.t0);
}

std::optional<double> global_time_sigma(const ClockSolution& solution, const DeviceTime& time) {
  const auto fit = solution.fits.find(time.device_id);
  if (fit == solution.fits.end()) return std::nullopt;
  const double reading = reading_difference_ms(calibrated_reading(solution.video_offsets, time), solution.t0);
  return std::hypot(fit->second.sigma_ms(reading, solution.t0), reading_precision(time).sigma_ms);
}

}  // namespace orvane
