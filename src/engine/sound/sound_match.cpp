#include "engine/sound/sound_match.hpp"

#include <fftw3.h>
#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <span>
#include <type_traits>
#include <vector>

namespace orvane {
namespace {

// Below this RMS (-100 dBFS, under the noise floor of any 16-bit recording) a recording is
// digital silence: nothing in it can line up with anything.
constexpr double kSilentRms = 1e-5;
// Reverberation and the pitch of a voice put lesser peaks just beside the true one; they say
// nothing about the sound repeating.
constexpr double kPeakExclusionS = 0.020;
// Frequencies whose cross-spectrum lies this far below the strongest one hold rounding noise
// only; whitening them to full weight would drown the peak in it.
constexpr float kWhiteningFloor = 1e-6f;
constexpr std::size_t kMaxParts = 4;
constexpr double kMinPartS = 2.0;
// A part looks this far either side of the overall lag: far enough to find a lag of its own
// that disagrees, short enough that the part's own peak has few rivals.
constexpr double kPartMarginS = 0.25;

// FFTW's planner keeps global state and is not thread-safe; executing a finished plan is.
std::mutex& planner_mutex() {
  static std::mutex mutex;
  return mutex;
}

// FFTW's own allocation, aligned for its SIMD code, so that a plan made for one array can run
// on another.
struct FftwFree {
  void operator()(void* memory) const { fftwf_free(memory); }
};
template <class T>
using FftwArray = std::unique_ptr<T[], FftwFree>;

template <class T>
FftwArray<T> fftw_array(std::size_t count) {
  void* memory = fftwf_malloc(sizeof(T) * count);
  if (memory == nullptr) throw std::bad_alloc();
  return FftwArray<T>(static_cast<T*>(memory));
}

struct PlanDestroy {
  void operator()(fftwf_plan plan) const {
    const std::lock_guard lock(planner_mutex());
    fftwf_destroy_plan(plan);
  }
};
using Plan = std::unique_ptr<std::remove_pointer_t<fftwf_plan>, PlanDestroy>;

// FFTW is fastest on lengths with small prime factors only; the smallest 2^i * 3^j * 5^k
// that holds `count`.
std::size_t fft_size(std::size_t count) {
  std::size_t best = std::max<std::size_t>(2, std::bit_ceil(count));
  for (std::size_t p5 = 1; p5 < best; p5 *= 5)
    for (std::size_t p35 = p5; p35 < best; p35 *= 3) {
      std::size_t n = p35;
      while (n < count) n *= 2;
      best = std::min(best, n);
    }
  return best;
}

struct Correlation {
  FftwArray<float> values;
  std::size_t n = 0;
  std::span<const float> lags() const { return {values.get(), n}; }
};

// The real-to-complex transform of `x`, zero-padded to `n`.
FftwArray<fftwf_complex> spectrum(std::span<const float> x, std::size_t n) {
  auto real = fftw_array<float>(n);
  auto transformed = fftw_array<fftwf_complex>(n / 2 + 1);
  Plan forward;
  {
    const std::lock_guard lock(planner_mutex());
    forward.reset(fftwf_plan_dft_r2c_1d(static_cast<int>(n), real.get(), transformed.get(), FFTW_ESTIMATE));
  }
  if (!forward) fatal(fmt::format("FFTW could not plan a transform of {} samples", n));
  std::fill_n(std::copy(x.begin(), x.end(), real.get()), n - x.size(), 0.0f);
  fftwf_execute(forward.get());
  return transformed;
}

}  // namespace

struct SpectrumCache::Spectra {
  std::mutex mutex;
  // FFTW's arrays, freed by FFTW.
  std::map<std::size_t, std::shared_ptr<fftwf_complex[]>> by_length;

  // The transform of `x` at length `n`: kept, or made and kept. One thread makes it while the
  // others that need it wait.
  const fftwf_complex* at(std::span<const float> x, std::size_t n) {
    const std::lock_guard lock(mutex);
    auto found = by_length.find(n);
    if (found == by_length.end())
      found = by_length.emplace(n, std::shared_ptr<fftwf_complex[]>(spectrum(x, n).release(), fftwf_free)).first;
    return found->second.get();
  }
};

SpectrumCache::SpectrumCache() : spectra_(std::make_unique<Spectra>()) {}
SpectrumCache::~SpectrumCache() = default;
SpectrumCache::SpectrumCache(SpectrumCache&&) noexcept = default;
SpectrumCache& SpectrumCache::operator=(SpectrumCache&&) noexcept = default;

namespace {

// The GCC-PHAT cross-correlation of `a` and `b` over a circular length `n` of at least
// a.size() + b.size(), so that no lag wraps onto another: element k holds lag k and element
// n - k lag -k, where lag l lines b[t] up with a[t + l]. Scaled so that identical sound peaks
// at the share of frequencies it fills, 1 at most. The transforms of `a` and `b` come from their
// caches where given.
Correlation gcc_phat(std::span<const float> a, std::span<const float> b, std::size_t n, const SpectrumCache* a_spectra,
                     const SpectrumCache* b_spectra) {
  const std::size_t bins = n / 2 + 1;
  FftwArray<fftwf_complex> own_a, own_b;
  const fftwf_complex* spectrum_a = a_spectra ? a_spectra->spectra().at(a, n) : (own_a = spectrum(a, n)).get();
  const fftwf_complex* spectrum_b = b_spectra ? b_spectra->spectra().at(b, n) : (own_b = spectrum(b, n)).get();
  auto cross = fftw_array<fftwf_complex>(bins);
  auto real = fftw_array<float>(n);
  Plan backward;
  {
    const std::lock_guard lock(planner_mutex());
    backward.reset(fftwf_plan_dft_c2r_1d(static_cast<int>(n), cross.get(), real.get(), FFTW_ESTIMATE));
  }
  if (!backward) fatal(fmt::format("FFTW could not plan a transform of {} samples", n));

  // X = A * conj(B); magnitudes in double, as sums of millions of samples multiplied come near
  // float's range. No float squared overflows a double, so the plain root is exact enough, and
  // cheap enough to take again in the second pass rather than keep.
  const auto magnitude = [&](std::size_t i) {
    return std::sqrt(static_cast<double>(cross[i][0]) * cross[i][0] + static_cast<double>(cross[i][1]) * cross[i][1]);
  };
  double largest = 0;
  for (std::size_t i = 0; i < bins; ++i) {
    cross[i][0] = spectrum_a[i][0] * spectrum_b[i][0] + spectrum_a[i][1] * spectrum_b[i][1];
    cross[i][1] = spectrum_a[i][1] * spectrum_b[i][0] - spectrum_a[i][0] * spectrum_b[i][1];
    largest = std::max(largest, magnitude(i));
  }
  if (largest == 0) {
    std::fill_n(real.get(), n, 0.0f);
    return {std::move(real), n};
  }
  const double floor = largest * kWhiteningFloor;
  for (std::size_t i = 0; i < bins; ++i) {
    // FFTW's inverse leaves the factor n in; it comes out here.
    const double scale = 1.0 / (std::max(magnitude(i), floor) * static_cast<double>(n));
    cross[i][0] = static_cast<float>(cross[i][0] * scale);
    cross[i][1] = static_cast<float>(cross[i][1] * scale);
  }
  fftwf_execute(backward.get());
  return {std::move(real), n};
}

// Lags from `first` to `last`, both included, in samples.
struct LagRange {
  std::ptrdiff_t first = 0;
  std::ptrdiff_t last = 0;
};

// Every lag looked at lies within the circular length either side of zero: a negative one counts
// back from the end, with no division for each of the hundreds of thousands.
double at_lag(std::span<const float> correlation, std::ptrdiff_t lag) {
  const auto n = static_cast<std::ptrdiff_t>(correlation.size());
  return correlation[static_cast<std::size_t>(lag < 0 ? lag + n : lag)];
}

// The strongest correlation, either sign: a device that inverts polarity still lines up.
struct Peak {
  std::ptrdiff_t lag = 0;
  double fraction = 0;  // the vertex of a parabola through the peak and its neighbours, within ±0.5
  double height = 0;    // absolute
  double lag_samples() const { return static_cast<double>(lag) + fraction; }
};

Peak highest_peak(std::span<const float> correlation, LagRange range) {
  Peak peak{range.first, 0, -1};
  for (std::ptrdiff_t lag = range.first; lag <= range.last; ++lag)
    if (const double height = std::abs(at_lag(correlation, lag)); height > peak.height) peak = {lag, 0, height};
  const double sign = at_lag(correlation, peak.lag) < 0 ? -1 : 1;
  const double before = sign * at_lag(correlation, peak.lag - 1);
  const double after = sign * at_lag(correlation, peak.lag + 1);
  const double curvature = before - 2 * peak.height + after;
  if (curvature < 0) peak.fraction = std::clamp(0.5 * (before - after) / curvature, -0.5, 0.5);
  return peak;
}

// The highest correlation outside `exclusion` lags either side of the peak; 0 when nothing is.
double runner_up(std::span<const float> correlation, LagRange range, const Peak& peak, std::ptrdiff_t exclusion) {
  double height = 0;
  for (std::ptrdiff_t lag = range.first; lag <= range.last; ++lag)
    if (std::abs(lag - peak.lag) > exclusion) height = std::max(height, std::abs(at_lag(correlation, lag)));
  return height;
}

// The correlation's spread without its peak mattering: the median absolute value scaled to a
// Gaussian's standard deviation.
double noise_level(std::span<const float> correlation, LagRange range) {
  std::vector<float> values;
  values.reserve(static_cast<std::size_t>(range.last - range.first + 1));
  for (std::ptrdiff_t lag = range.first; lag <= range.last; ++lag)
    values.push_back(static_cast<float>(std::abs(at_lag(correlation, lag))));
  const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), middle, values.end());
  return 1.4826 * *middle;
}

bool silent(std::span<const float> sound) {
  if (sound.empty()) return true;
  double energy = 0;
  for (const float sample : sound) energy += static_cast<double>(sample) * sample;
  return std::sqrt(energy / static_cast<double>(sound.size())) < kSilentRms;
}

// Every lag at which the two recordings overlap by at least a sample, within `max_lag_s`.
LagRange allowed_lags(std::size_t a_size, std::size_t b_size, int rate, double max_lag_s) {
  LagRange range{-static_cast<std::ptrdiff_t>(b_size) + 1, static_cast<std::ptrdiff_t>(a_size) - 1};
  if (max_lag_s > 0) {
    const auto limit = static_cast<std::ptrdiff_t>(std::floor(max_lag_s * rate));
    range = {std::max(range.first, -limit), std::min(range.last, limit)};
  }
  return range;
}

struct Agreement {
  std::size_t parts = 0;
  std::size_t agreeing = 0;
};

// Cuts the overlap at `lag` (samples) into parts and finds each part's lag near it on its own.
// One stretch of loud shared sound can carry a whole correlation; a true alignment holds
// throughout.
Agreement agreement(std::span<const float> a, std::span<const float> b, int rate, double lag,
                    const SoundMatchLimits& limits) {
  const auto shift = static_cast<std::ptrdiff_t>(std::lround(lag));
  const auto a_size = static_cast<std::ptrdiff_t>(a.size());
  // The overlap in b's samples: b[t] lies on a[t + shift].
  const std::ptrdiff_t begin = std::max<std::ptrdiff_t>(0, -shift);
  const std::ptrdiff_t end = std::min(static_cast<std::ptrdiff_t>(b.size()), a_size - shift);
  if (end <= begin) return {};
  const std::ptrdiff_t length = end - begin;
  const auto part_count = std::clamp<std::ptrdiff_t>(
      length / static_cast<std::ptrdiff_t>(kMinPartS * rate), 1, static_cast<std::ptrdiff_t>(kMaxParts));
  const auto margin = static_cast<std::ptrdiff_t>(std::lround(kPartMarginS * rate));

  Agreement result{static_cast<std::size_t>(part_count), 0};
  for (std::ptrdiff_t i = 0; i < part_count; ++i) {
    const std::ptrdiff_t part_begin = begin + length * i / part_count;
    const std::ptrdiff_t part_end = begin + length * (i + 1) / part_count;
    const std::ptrdiff_t window_begin = std::max<std::ptrdiff_t>(0, part_begin + shift - margin);
    const std::ptrdiff_t window_end = std::min(a_size, part_end + shift + margin);
    const auto part = b.subspan(static_cast<std::size_t>(part_begin), static_cast<std::size_t>(part_end - part_begin));
    const auto window =
        a.subspan(static_cast<std::size_t>(window_begin), static_cast<std::size_t>(window_end - window_begin));
    const Correlation correlation = gcc_phat(window, part, fft_size(window.size() + part.size()), nullptr, nullptr);
    // Only lags that keep the whole part inside the window.
    const Peak peak = highest_peak(correlation.lags(), {0, (window_end - window_begin) - (part_end - part_begin)});
    const double part_lag = static_cast<double>(window_begin - part_begin) + peak.lag_samples();
    if (std::abs(part_lag - lag) <= limits.agreement_s * rate) ++result.agreeing;
  }
  return result;
}

}  // namespace

Result<SoundMatch> match_sounds(std::span<const float> a, std::span<const float> b, int rate,
                                const SoundMatchLimits& limits, const SpectrumCache* a_spectra,
                                const SpectrumCache* b_spectra) {
  if (rate <= 0) return fail(fmt::format("no sound to compare: a sample rate of {}", rate));
  if (silent(a)) return fail("no sound to compare: the first recording is silent");
  if (silent(b)) return fail("no sound to compare: the second recording is silent");
  const std::size_t n = fft_size(a.size() + b.size());
  if (n > static_cast<std::size_t>(INT_MAX)) return fail("the recordings are too long to compare");

  const LagRange range = allowed_lags(a.size(), b.size(), rate, limits.max_lag_s);
  const Correlation correlation = gcc_phat(a, b, n, a_spectra, b_spectra);
  const Peak peak = highest_peak(correlation.lags(), range);
  const double noise = noise_level(correlation.lags(), range);
  const auto exclusion = static_cast<std::ptrdiff_t>(std::lround(kPeakExclusionS * rate));

  SoundMatch match;
  match.lag_s = peak.lag_samples() / rate;
  match.score = noise > 0 ? peak.height / noise : (peak.height > 0 ? HUGE_VAL : 0.0);
  match.second_peak_ratio = peak.height > 0 ? runner_up(correlation.lags(), range, peak, exclusion) / peak.height : 1.0;
  if (!(match.score >= limits.min_score))
    return fail(fmt::format("the peak does not stand clear of the rest (score {:.1f}, {:.1f} needed)", match.score,
                            limits.min_score));
  if (match.second_peak_ratio > limits.max_second_peak_ratio)
    return fail(fmt::format("a second peak of {:.2f} of the first: the sound repeats", match.second_peak_ratio));

  // Where no part need agree (a coarse ranking), the parts are not looked at.
  if (limits.min_parts_agreeing == 0) return match;
  const Agreement parts = agreement(a, b, rate, peak.lag_samples(), limits);
  match.parts = parts.parts;
  match.parts_agreeing = parts.agreeing;
  if (match.parts_agreeing < std::min(limits.min_parts_agreeing, match.parts))
    return fail(fmt::format("only {} of {} parts of the overlap line up at the same lag", match.parts_agreeing,
                            match.parts));
  return match;
}

}  // namespace orvane
