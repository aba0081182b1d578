// The main window's rules that need no window: which devices are offered, the level meter's
// arithmetic and the checks a press of Connect makes.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "app/connect_checks.h"
#include "app/device_filter.h"
#include "app/meter_reading.h"
#include "tests/support/audio_scripted_backend.h"

namespace quillmere {
namespace {

using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::IsEmpty;
using testing::Pair;

// One row of the device-filter table. The enumeration holds devices as (name, index into the host
// API name list, input channel count) plus the list of API names. The expected `names` are in the
// order they are offered, and `index_of` maps each offered name to that device's position in the
// enumeration.
struct FilterCase {
    const char* name;
    AudioEnumeration enumeration;
    std::vector<std::string> names;
    std::map<std::string, int> index_of;
};

// Every row filters for "ALSA", which is index 0 of `apis`. For example, in the repeated-name row
// "Mic" sits at positions 0 and 2. It is offered once, under 0, and "Line" keeps its own position
// 1. In the host API row only "hw" (API 0) survives, and it keeps position 2.
TEST(DeviceFilter, OffersNamedInputDevicesOfTheOneHostApiLowestIndexFirst) {
    const std::vector<std::string> apis = {"ALSA", "JACK Audio Connection Kit", "Windows WASAPI"};
    const FilterCase cases[] = {
        {"plain inputs in index order", {{{"pulse_sine", 0, 2}, {"default", 0, 32}}, apis},
         {"pulse_sine", "default"}, {{"pulse_sine", 0}, {"default", 1}}},
        {"a repeated name keeps its lowest index", {{{"Mic", 0, 1}, {"Line", 0, 2}, {"Mic", 0, 2}}, apis},
         {"Mic", "Line"}, {{"Mic", 0}, {"Line", 1}}},
        {"another host API is not offered", {{{"system", 1, 2}, {"Mic", 2, 2}, {"hw", 0, 2}}, apis},
         {"hw"}, {{"hw", 2}}},
        {"output-only devices are not offered", {{{"Speakers", 0, 0}, {"Mic", 0, 1}}, apis},
         {"Mic"}, {{"Mic", 1}}},
        {"negative input channels count as none", {{{"Odd", 0, -1}}, apis}, {}, {}},
        {"an empty name is not offered", {{{"", 0, 2}, {"Mic", 0, 2}}, apis}, {"Mic"}, {{"Mic", 1}}},
        {"a host API index outside the list names no API", {{{"Lost", 3, 2}, {"Gone", -1, 2}, {"Mic", 0, 2}}, apis},
         {"Mic"}, {{"Mic", 2}}},
        {"the name of the API must match exactly", {{{"Mic", 0, 2}}, {"alsa"}}, {}, {}},
        {"a repeated output-only name does not hide a later input", {{{"Mic", 0, 0}, {"Mic", 0, 2}}, apis},
         {"Mic"}, {{"Mic", 1}}},
        {"nothing enumerated", {{}, {}}, {}, {}},
    };
    // SCOPED_TRACE adds the row's name to any failure inside the loop, so a broken row can be told
    // apart from the others.
    for (const FilterCase& c : cases) {
        SCOPED_TRACE(c.name);
        const InputDeviceList list = filter_input_devices(c.enumeration, "ALSA");
        EXPECT_EQ(list.names, c.names);
        EXPECT_EQ(list.index_of, c.index_of);
    }
    // Both entries have the same name. Only the first, at position 0 with API 2 ("Windows
    // WASAPI"), belongs to the asked API. The one on API 1 is left out, so the name is offered
    // once.
    const AudioEnumeration windows = {{{"Microphone (USB)", 2, 1}, {"Microphone (USB)", 1, 1}}, apis};
    EXPECT_THAT(filter_input_devices(windows, "Windows WASAPI").names, ElementsAre("Microphone (USB)"));
}

// The listing is tried with three backends: none at all, one whose enumeration fails, and one that
// works. Only the first two add a log line, so `logged` ends up holding exactly two lines.
TEST(DeviceFilter, ListingNeverFailsButLogsWhy) {
    std::vector<std::string> logged;
    const LogFn log = [&](const std::string& line) { logged.push_back(line); };

    // With no backend, the second argument is the reason. It appears after "PortAudio unavailable:
    // " and the result is an empty list.
    EXPECT_THAT(list_offered_input_devices(nullptr, "Invalid sample rate", "ALSA", log).names, IsEmpty());

    // Setting `enumerate_failure` makes enumeration fail with that text, which is logged after
    // "Failed to query audio devices: ".
    ScriptedAudioBackend failing;
    failing.enumerate_failure = "Host error";
    EXPECT_THAT(list_offered_input_devices(&failing, "", "ALSA", log).names, IsEmpty());

    ScriptedAudioBackend working;
    working.enumeration = {{{"Mic", 0, 2}}, {"ALSA"}};
    EXPECT_THAT(list_offered_input_devices(&working, "", "ALSA", log).index_of, ElementsAre(Pair("Mic", 0)));

    EXPECT_THAT(logged, ElementsAre("PortAudio unavailable: Invalid sample rate",
                                    "Failed to query audio devices: Host error"));
    EXPECT_EQ(no_devices_placeholder("ALSA"), "No ALSA devices found");
    EXPECT_EQ(no_devices_placeholder("WASAPI"), "No WASAPI devices found");
}

// One meter tick. `level` is the measured dBFS, with an empty value meaning silence. The other
// fields hold what the reading must give afterwards.
struct MeterStep {
    std::optional<double> level;
    std::optional<double> smoothed;  // expected afterwards
    const char* text;
    int gauge;
};

// The rows follow smoothed = old + 0.25 × (new − old). For example, −20 then −40 gives −25, and a
// second −40 gives −28.75. Display and gauge use the level clamped to [−60, 0]. In these rows the
// gauge is the clamped level plus 60 with the fraction dropped: −28.75 gives 31.25 and so 31, and
// −0.04 gives 59.96 and so 59. Silence shows gauge 0 but keeps the smoothed value, so a later −40
// continues from −28.75 to −31.5625.
TEST(MeterReading, SmoothsClampsAndRoundsLikeTheMeter) {
    const std::optional<double> none;
    const struct {
        const char* name;
        std::vector<MeterStep> steps;
    } cases[] = {
        {"smoothing from the first level",
         {{-20.0, -20.0, "Input level: -20.0 dBFS", 40},
          {-40.0, -25.0, "Input level: -25.0 dBFS", 35},
          {-40.0, -28.75, "Input level: -28.8 dBFS", 31}}},
        {"silence keeps the smoothed level",
         {{-20.0, -20.0, "Input level: -20.0 dBFS", 40},
          {-40.0, -25.0, "Input level: -25.0 dBFS", 35},
          {-40.0, -28.75, "Input level: -28.8 dBFS", 31},
          {none, -28.75, "Input level: Silence", 0},
          {-40.0, -31.5625, "Input level: -31.6 dBFS", 28}}},
        {"the display is clamped, the smoothed level is not",
         {{-75.0, -75.0, "Input level: -60.0 dBFS", 0},
          {-20.0, -61.25, "Input level: -60.0 dBFS", 0},
          {-20.0, -50.9375, "Input level: -50.9 dBFS", 9}}},
        {"just below zero reads minus zero", {{-0.04, -0.04, "Input level: -0.0 dBFS", 59}}},
        {"above zero reads zero", {{3.0, 3.0, "Input level: 0.0 dBFS", 60}}},
        {"silence first leaves nothing to smooth from",
         {{none, none, "Input level: Silence", 0}, {-12.0, -12.0, "Input level: -12.0 dBFS", 48}}},
        {"an exact half goes to the even digit",
         {{-0.25, -0.25, "Input level: -0.2 dBFS", 59}, {-0.25, -0.25, "Input level: -0.2 dBFS", 59}}},
        {"exactly the floor", {{-60.0, -60.0, "Input level: -60.0 dBFS", 0}}},
    };
    // `smoothed` starts empty for each case and is carried from one reading to the next, as the
    // meter carries it between ticks.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<double> smoothed;
        for (const MeterStep& step : c.steps) {
            const MeterReading reading = next_meter_reading(smoothed, step.level);
            smoothed = reading.smoothed;
            EXPECT_EQ(reading.smoothed, step.smoothed);
            EXPECT_EQ(reading.text, step.text);
            EXPECT_EQ(reading.gauge, step.gauge);
        }
    }
}

// −28.75 and 0.25 are exact in binary, so they are true ties and go to the even digit (8 and 2).
// −0.04 keeps its sign and reads "-0.0".
TEST(MeterReading, OneDecimalRoundsTheExactValueHalfToEven) {
    const std::pair<double, const char*> cases[] = {
        {-28.75, "-28.8"}, {-28.65, "-28.6"},  // -28.65 is stored a little above: -28.649999...
        {0.25, "0.2"},     {0.35, "0.3"},      // 0.35 is stored as 0.34999...
        {0.05, "0.1"},     {-0.04, "-0.0"},    {-6.0206, "-6.0"}, {-59.95, "-60.0"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(one_decimal(value), text) << value;
}

// ConnectState is read here as (already running, tool ready, selected device index, encoder
// count). The checks run in that order and the first failure is reported. Only the already-running
// refusal leaves the toggle as it is; every other refusal releases it.
TEST(ConnectChecks, FirstFailingCheckInOrder) {
    const struct {
        const char* name;
        ConnectState state;
        const char* message;  // none: Connect may start
        bool release;
    } cases[] = {
        {"already running wins over everything", {true, false, std::nullopt, 0}, "Encoders already running.", false},
        {"tool missing", {false, false, std::nullopt, 0},
         "Dependencies are missing. Install them from the startup prompt.", true},
        {"no device", {false, true, std::nullopt, 3}, "Select a microphone.", true},
        {"no encoder", {false, true, 2, 0}, "Add at least one encoder.", true},
        {"device index 0 is a device", {false, true, 0, 1}, nullptr, false},
        {"all checks pass", {false, true, 5, 8}, nullptr, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto refusal = connect_refusal(c.state);
        if (c.message == nullptr) {
            EXPECT_FALSE(refusal);
        } else {
            // ASSERT rather than EXPECT, so that a missing refusal stops the row before
            // `refusal->` is dereferenced.
            ASSERT_TRUE(refusal);
            EXPECT_STREQ(refusal->message, c.message);
            EXPECT_EQ(refusal->release_toggle, c.release);
        }
    }
}

}  // namespace
}  // namespace quillmere
