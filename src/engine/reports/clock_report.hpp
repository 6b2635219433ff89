#pragma once
// How the device clocks of a timeline were solved, device by device: offset from the reference
// clock at the start of the shoot, drift, how well its links agree with the solution, and why a
// device could not be solved. The window's clocks section and the companion's report read it.

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/gathered.hpp"
#include "engine/clocks/clock_solve.hpp"
#include "engine/timeline/data_entry.hpp"
#include "engine/timeline/timeline.hpp"

namespace orvane {

// One clock link seen from one of its devices: where it lies on the plot of that device's offset
// against shoot time, and how far it lies from the solution.
struct LinkPoint {
  // Seconds after the start of the shoot, on the reference clock, by the partner's reading.
  double shoot_time_s = 0.0;
  // The device's reading minus the reference's at that instant, in seconds, as this link alone says.
  double offset_s = 0.0;
  // How far the two readings of the link lie apart on the solved common clock, in milliseconds.
  double residual_ms = 0.0;
  // Far out of line with the device's other links: a misread or stale code.
  bool flagged = false;
  // Left out of the solve as disagreeing with the other links (flagged too).
  bool dropped = false;
  // Found in the sound two files share, not in a code.
  bool sound = false;
};

// A link the sound of two files gave, as the report lists it.
struct SoundLinkRow {
  std::string first_file;
  std::string second_file;
  std::string first_device;
  std::string second_device;
  // How long after the first file's start the second file started, in seconds.
  double lag_s = 0.0;
  double score = 0.0;
  double sigma_ms = 0.0;
  // Left out of the solve: it disagreed with the other links beyond its uncertainty.
  bool dropped = false;
};

struct DeviceClock {
  DeviceId device;
  std::string label;
  // The last name a rename code gave it, while the timeline still holds that code.
  std::optional<std::string> renamed_to;
  std::size_t links = 0;           // code links
  std::size_t timecode_links = 0;  // links between a file's timecode and its device's stamp
  std::size_t sound_links = 0;  // links its files' sound gave, those left out of the solve included
  bool is_reference = false;
  bool solved = false;
  // Why not solved, or what a solved device lacks (a single reading has no drift); else empty.
  std::string note;
  // The device's reading minus the reference's at the start of the shoot, in seconds.
  std::optional<double> offset_s;
  // How much faster the device's clock runs than the reference's, in parts per million.
  std::optional<double> drift_ppm;
  // One standard error of each, from the solve.
  std::optional<double> offset_sigma_s;
  std::optional<double> drift_sigma_ppm;
  // Its readings told the rate; else it is its prior's (a burst of codes, a single reading).
  bool rate_measured = false;
  // Its rate's prior came from an earlier day's solve of the same device.
  bool rate_from_earlier_day = false;
  // The covariance of the offset at the start (s) and the drift (ppm), which offset_sigma_at reads.
  double offset_variance_s2 = 0.0;
  double offset_drift_covariance = 0.0;
  double drift_variance = 0.0;
  std::optional<double> residual_rms_ms;
  std::optional<double> residual_worst_ms;
  // For a camera with stills and videos among its links or files: how far the clock of its videos
  // reads ahead of the clock of its stills, in seconds. Measured when its links have both kinds;
  // else 0, as the files' own (zone-aware) times have it.
  std::optional<double> video_offset_s;
  bool video_offset_measured = false;
  // Its links lie more than kDisagreementMs off the solution: clocks the solve could not reconcile.
  bool disagrees = false;
  // For a device its files' timecode placed: how far its own clock reads ahead of the generator's,
  // in seconds, where that is half an hour or more. Its files are placed by their timecode all the same.
  std::optional<double> ahead_of_timecode_s;
  // The label of the generator its files' timecode was read on ("timecode 1"): each set of devices
  // jammed from one generator has its own.
  std::optional<std::string> generator;
  // Its clock was set anew mid-shoot: by how much (s), and when on the shoot's clock (s).
  std::optional<double> jump_s;
  double jump_at_s = 0.0;
  std::vector<LinkPoint> points;
};

struct ClockReport {
  // Why the solve failed as a whole; empty when it succeeded.
  std::string failure;
  std::optional<std::string> reference_label;
  // From the earliest to the latest linked reading, in seconds on the reference clock.
  double shoot_length_s = 0.0;
  // Devices in label order.
  std::vector<DeviceClock> devices;
  // Flagged link points, over all devices.
  std::size_t flagged_links = 0;
  // Every sound link, by its first file's name.
  std::vector<SoundLinkRow> sound_links;
  // The names of the media files that carried timecode: each is placed by its generator's
  // reading of its start, not by its device's own stamp.
  std::vector<std::string> timecode_files;
};

// A device's own clock this far from its timecode's (half an hour) is named: a clock set to
// another zone, or never set.
inline constexpr double kTimecodeDisagreementS = 1'800.0;

// A link of a device with three or more is flagged when it lies off the robust line through the
// device's links by more than this and by more than kOutlierFactor times the median of all of them.
inline constexpr double kOutlierFloorMs = 100.0;
inline constexpr double kOutlierFactor = 10.0;

// A device other than the reference whose worst link lies further off the solution than this is
// flagged: more than a misread code explains, such as stills and videos on clocks hours apart.
inline constexpr double kDisagreementMs = 3'000.0;

// Solves the clocks of `timeline` (its clock links still among the entries included) as a sort
// would, with `priors` from earlier days, and reports every device that takes part in a link,
// against the solve's reference.
ClockReport clock_report(const Timeline& timeline, const RatePriors& priors = {});

// A figure of the report with `decimals` decimals ("-0.000" reads as "0.000"); `missing` when there is none.
std::string figure_text(const std::optional<double>& value, int decimals, std::string_view missing);

// "yes" or "no", "(reference)" for the reference, the reason a device is not solved, how far its
// links disagree when it is flagged for that, and a jump of its clock.
std::string solved_text(const DeviceClock& device);

// What placed a device: "codes", "timecode", "sound", or two or three of them ("codes and sound",
// "codes, timecode and sound"); `missing` for a device no link placed.
std::string placed_by_text(const DeviceClock& device, std::string_view missing);

// Per timecode generator, in label order, the devices jammed from it and those whose own clocks
// read far from it: "timecode 1: carried by Acme-X, Cine-X (its own clock 3592.7 s ahead)".
std::vector<std::string> generator_lines(const ClockReport& report);

// "a.wav and b.mov: 12.345 s apart, score 18.2", with ", left out: disagrees with the other links"
// for one the solve dropped.
std::string sound_link_text(const SoundLinkRow& link);

// The offset of a camera's videos from its stills in seconds, "(file times)" after it when no
// link measured it; `missing` for a device without both kinds.
std::string video_offset_text(const DeviceClock& device, std::string_view missing);

// The report of a timeline, solved again only when the timeline has changed in size, and on a
// thread of its own: a view shown in every frame must neither solve in every frame nor wait for
// a solve (which reads the kept rates from the journal).
class ClockReportCache {
 public:
  // The newest report solved, nothing before the first is; starts solving a copy of `timeline`
  // when it changed since the last one solved and no solve is under way.
  const ClockReport* of(const Timeline& timeline);
  bool solving() const { return report_.gathering(); }
  // Returns once the solve under way, if any, has ended.
  void wait() { report_.wait(); }

 private:
  Gathered<ClockReport> report_;
  std::optional<std::array<std::size_t, 5>> source_;
};

// The offset of `device` at `shoot_time_s`, along its solved line; absent when it has no drift.
std::optional<double> offset_at(const DeviceClock& device, double shoot_time_s);

// One standard error of the offset of `device` at `shoot_time_s`, along its solved line: the
// band its clock lies in. Absent for the reference and for a device without a drift.
std::optional<double> offset_sigma_at(const DeviceClock& device, double shoot_time_s);

// How far a device's offset moved from its value at the start of the shoot, in milliseconds: what
// a plot of offset changes draws, where a link point lies being what its link alone says.
double change_ms(const DeviceClock& device, double offset_s);

// The offset changes a plot of `report` spans, in milliseconds: every device's line and band at the
// start and the end of the shoot and the link points of every device but the reference (whose
// points only mirror its partners'), at least -1 to 1, with a tenth of the span either side.
struct PlotRange {
  double low_ms;
  double high_ms;
};
PlotRange plot_range(const ClockReport& report);

// One place along a device's band: the shoot time (s) and the offset change (ms) one standard error
// below and above its line.
struct BandPoint {
  double shoot_time_s;
  double low_ms;
  double high_ms;
};

// The band of `device`'s clock over a shoot of `length_s`, at 17 evenly spaced times, close enough
// to follow its curve; none for a device without a drift and its error.
std::vector<BandPoint> clock_band(const DeviceClock& device, double length_s);

// A figure and its standard error: "12.345 ± 0.289"; the figure alone without an error.
std::string figure_with_error_text(const std::optional<double>& value, const std::optional<double>& error,
                                   int decimals, std::string_view missing);

}  // namespace orvane
