#pragma once
// Lines up two recordings of the same set sound from different devices by cross-correlating them,
// and refuses the alignment unless the sound itself leaves no doubt about it.

#include <cstddef>
#include <memory>
#include <span>

#include "base/error.hpp"

namespace orvane {

// The transforms of one recording at the lengths its comparisons need, each made once: a long
// recording's loudness compared with many clips of one length shares one transform. Threads may
// share it; it must outlive no recording it was filled from, and serves one recording only.
class SpectrumCache {
 public:
  SpectrumCache();
  ~SpectrumCache();
  SpectrumCache(SpectrumCache&&) noexcept;
  SpectrumCache& operator=(SpectrumCache&&) noexcept;

  struct Spectra;
  Spectra& spectra() const { return *spectra_; }

 private:
  std::unique_ptr<Spectra> spectra_;
};

// How two recordings line up, and how clearly.
struct SoundMatch {
  // Seconds after the start of `a` that `b` starts: b[t] matches a[t + lag_s * rate]. Negative
  // when `b` starts first. Refined below one sample.
  double lag_s = 0;
  // The correlation peak over the correlation's robust noise level (1.4826 times the median
  // absolute value, the standard deviation if it were Gaussian noise): how far the peak stands out.
  double score = 0;
  // The highest correlation outside 20 ms around the peak over the peak: near 1 when the sound
  // repeats and some other lag fits almost as well.
  double second_peak_ratio = 0;
  // The parts of the overlap correlated on their own, and how many of them found the same lag.
  std::size_t parts = 0;
  std::size_t parts_agreeing = 0;
};

// What a match must show to be believed. The defaults were tried on six-second recordings of pink
// noise bursts (delayed, quieter, low-passed, inverted, with each device's own noise added)
// against unrelated noise, a steady tone and a beep every half second.
struct SoundMatchLimits {
  // Unrelated recordings score 5 to 7 by chance (the largest of 10^5 to 10^6 noise-like values);
  // shared sound scores 16 with each device's own noise nearly as loud as it, hundreds when clean.
  double min_score = 10;
  // A true match's runner-up is correlation noise: 0.35 of the peak at worst (the noisy pair
  // above), under 0.25 otherwise. A beep every half second reaches 0.64, a steady tone 1.
  double max_second_peak_ratio = 0.5;
  // How close a part's own lag must come to the whole overlap's lag to count as agreeing.
  double agreement_s = 0.002;
  // Parts that must agree; with fewer parts than this, every part must; zero: the parts are not
  // compared at all (parts and parts_agreeing stay 0), for a quick ranking. Two of up to four parts
  // is half the overlap, enough to leave out a stretch where one device heard only itself
  // (handling noise, a mic covered), but not a single stretch that happens to fit.
  std::size_t min_parts_agreeing = 2;
  // The largest lag looked at, either way, in seconds; zero or less: any lag the lengths allow.
  double max_lag_s = 0;
};

// Where mono recording `b` lies within mono recording `a`, both sampled at `rate` per second, by
// GCC-PHAT cross-correlation (every frequency weighs the same, only phase counts, so a loud hum or
// a device's own tone colour cannot pull the peak). The peak must stand clear of the noise
// (min_score) and of any other peak (max_second_peak_ratio), and the overlap, cut into up to four
// parts of at least two seconds, must find the same lag part by part (min_parts_agreeing).
// Fails with "no sound to compare" for an empty or silent recording, and with which check failed
// otherwise. Where `a_spectra` or `b_spectra` is given, the transform of the whole of that
// recording is taken from it, or made and kept there for its next comparison.
Result<SoundMatch> match_sounds(std::span<const float> a, std::span<const float> b, int rate,
                                const SoundMatchLimits& limits = {}, const SpectrumCache* a_spectra = nullptr,
                                const SpectrumCache* b_spectra = nullptr);

}  // namespace orvane
