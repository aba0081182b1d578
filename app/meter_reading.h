#pragma once

#include <optional>
#include <string>

// The level meter's arithmetic, free of the toolkit: smoothing, the display clamp, the gauge
// position and the text. The widget only copies the result into its controls.
namespace quillmere {

inline constexpr int METER_RANGE = 60;  // the gauge spans -60..0 dBFS
inline constexpr const char* METER_NO_INPUT_TEXT = "Input level: No input";
inline constexpr const char* METER_SILENCE_TEXT = "Input level: Silence";

struct MeterReading {
    std::optional<double> smoothed;  // the meter's new smoothed level, unclamped
    std::string text;                // the label and the screen readers' text
    int gauge = 0;                   // 0..METER_RANGE
};

// One step of the meter: `smoothed` is the level kept so far (none before the first numeric
// level), `level` the peak just read (none for silence). A level smooths as
// 0.75 * kept + 0.25 * level, starting at the level itself; silence keeps the smoothed value
// and reads "Input level: Silence" with the gauge at 0.
MeterReading next_meter_reading(std::optional<double> smoothed, std::optional<double> level);

// `value` with exactly one digit after the point, rounded to the nearest tenth of its exact
// value, an exact half going to the even digit; the sign is kept, so -0.04 reads "-0.0".
std::string one_decimal(double value);

}  // namespace quillmere
