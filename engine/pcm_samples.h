/*
 * Reads and writes single little-endian 16-bit samples and checks fragment lengths for the PCM
 * routines. put_sample writes the bits as given, so callers clamp with _clamp_int16 first.
 */
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <stdexcept>

#include "engine/pcm_routines.h"

namespace quillmere::pcm_detail {

// Little-endian 16-bit sample access, independent of the host's byte order.
inline int sample_at(PcmView bytes, std::size_t index) {
    const auto lo = static_cast<std::uint16_t>(bytes[2 * index]);
    const auto hi = static_cast<std::uint16_t>(bytes[2 * index + 1]);
    // The two bytes are joined unsigned, then read as signed: FF 7F gives 32767 and 00 80 gives
    // -32768.
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(lo | (hi << 8)));
}

// `value` limited to the 16-bit range.
inline int _clamp_int16(long long value) { return static_cast<int>(std::clamp<long long>(value, -32768, 32767)); }

inline void put_sample(std::uint8_t* out, int value) {
    // The cast keeps the low 16 bits in two's complement, so -1 is written as FF FF.
    const auto bits = static_cast<std::uint16_t>(value);
    out[0] = static_cast<std::uint8_t>(bits & 0xFF);
    out[1] = static_cast<std::uint8_t>(bits >> 8);
}

inline void require_whole_samples(PcmView fragment) {
    if (fragment.size() % 2 != 0)
        throw std::invalid_argument("PCM fragment length is not a whole number of 16-bit samples.");
}

}  // namespace quillmere::pcm_detail
