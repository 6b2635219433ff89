#pragma once
// LTC made by libltc's own encoder, as a timecode generator's box writes it onto a sound channel,
// and the WAV files that carry it.

#include <ltc.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/timecode/timecode.hpp"

namespace orvane::testing {

// `frames` frames of LTC from `start` at `rate`, sampled `sample_rate` times a second, full scale
// at ±0.5.
inline std::vector<float> ltc_samples(const Timecode& start, const TimecodeRate& rate, std::uint32_t frames,
                                      double sample_rate = 48000) {
  const LTC_TV_STANDARD standard = rate.base == 25 ? LTC_TV_625_50 : rate.base == 24 ? LTC_TV_FILM_24 : LTC_TV_525_60;
  LTCEncoder* encoder = ltc_encoder_create(sample_rate, rate.frames_per_second(), standard, LTC_BGF_DONT_TOUCH);
  SMPTETimecode time{};
  time.hours = static_cast<unsigned char>(start.hours);
  time.mins = static_cast<unsigned char>(start.minutes);
  time.secs = static_cast<unsigned char>(start.seconds);
  time.frame = static_cast<unsigned char>(start.frames);
  ltc_encoder_set_timecode(encoder, &time);
  LTCFrame frame;
  ltc_encoder_get_frame(encoder, &frame);
  frame.dfbit = rate.drop_frame ? 1 : 0;
  ltc_encoder_set_frame(encoder, &frame);
  std::vector<float> samples;
  for (std::uint32_t i = 0; i < frames; ++i) {
    ltc_encoder_encode_frame(encoder);
    ltcsnd_sample_t* buffer = nullptr;
    const int count = ltc_encoder_get_bufferptr(encoder, &buffer, 1);
    for (int s = 0; s < count; ++s) samples.push_back((static_cast<float>(buffer[s]) - 128.0f) / 256.0f);
    ltc_encoder_inc_timecode(encoder);
  }
  ltc_encoder_free(encoder);
  return samples;
}

// Writes 16-bit PCM channels, one vector each (the longest sets the length; the rest is silence).
inline void write_wav(const std::filesystem::path& path, const std::vector<std::vector<float>>& channels,
                      std::uint32_t sample_rate = 48000) {
  std::size_t length = 0;
  for (const auto& channel : channels) length = std::max(length, channel.size());
  const auto count = static_cast<std::uint16_t>(channels.size());
  const std::uint32_t data_bytes = static_cast<std::uint32_t>(length * count * 2);
  std::ofstream out(path, std::ios::binary);
  const auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
  const auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
  out.write("RIFF", 4);
  u32(36 + data_bytes);
  out.write("WAVEfmt ", 8);
  u32(16);
  u16(1);
  u16(count);
  u32(sample_rate);
  u32(sample_rate * count * 2);
  u16(static_cast<std::uint16_t>(count * 2));
  u16(16);
  out.write("data", 4);
  u32(data_bytes);
  for (std::size_t i = 0; i < length; ++i)
    for (const auto& channel : channels) {
      const float sample = i < channel.size() ? channel[i] : 0.0f;
      u16(static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(std::clamp(sample, -1.0f, 1.0f) * 32767))));
    }
}

}  // namespace orvane::testing
