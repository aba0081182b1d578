#include "app/meter_reading.h"

#include <algorithm>
#include <array>
#include <charconv>

namespace quillmere {

std::string one_decimal(double value) {
    // to_chars rounds the exact binary value, ties to even, and ignores the locale, so a
    // German desktop still reads "-20.0".
    std::array<char, 64> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed, 1);
    return std::string(buffer.data(), result.ptr);
}

MeterReading next_meter_reading(std::optional<double> smoothed, std::optional<double> level) {
    if (!smoothed) smoothed = level;
    if (!level) return {smoothed, METER_SILENCE_TEXT, 0};
    const double kept = 0.75 * *smoothed + 0.25 * *level;
    const double dbfs = std::max(-static_cast<double>(METER_RANGE), std::min(0.0, kept));
    const int gauge = static_cast<int>(dbfs + METER_RANGE);
    return {kept, "Input level: " + one_decimal(dbfs) + " dBFS", gauge};
}

}  // namespace quillmere
