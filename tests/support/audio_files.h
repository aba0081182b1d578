#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

namespace quillmere::test {

// The rate at which decode_mono gives its samples.
inline constexpr int DECODE_RATE = 48000;

// Decodes any audio file to mono 16-bit samples at DECODE_RATE with the system's FFmpeg;
// empty when it cannot be decoded.
std::vector<std::int16_t> decode_mono(const std::filesystem::path& file);

// The share of the signal's energy at 1 kHz (1.0 for a pure tone), as the median over
// 100 ms windows after the first half second (decoders start softly; the capture may skip);
// 0 when fewer than five windows are there. `samples` are mono at DECODE_RATE.
double tone_share(const std::vector<std::int16_t>& samples);

// `seconds` of a 1 kHz tone as interleaved s16le PCM, half scale.
std::vector<std::int16_t> sine_pcm(int rate, int channels, double seconds);

}  // namespace quillmere::test
