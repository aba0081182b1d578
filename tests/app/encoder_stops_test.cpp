/*
 * Checks two functions that explain encoder stops. The first compares the statuses shown with the
 * new ones to find ticked rows that stopped without the user's doing. The second picks an
 * encoder's last log lines, matched by exact name prefix, to report why it stopped. Shared status
 * constants stand for the states a row can be in.
 */
#include "app/encoder_stops.h"

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace quillmere {
namespace {

const EncoderStatus OFF{"Disconnected", std::nullopt};
const EncoderStatus DISABLED{"Disabled", std::nullopt};
// Connected before the first bitrate report, so no rate is present yet.
const EncoderStatus ON{"Connected", std::nullopt};
const EncoderStatus LIVE{"Connected", 128.0};

// A row counts as stopped only when the two lists have the same length and the row is ticked, was
// "Connected" (with or without a rate) and is no longer. Its index is returned in ascending order.
TEST(EncodersStoppedByThemselves, AreTickedRowsThatWereConnectedAndAreNoLonger) {
    struct Case {
        const char* what;
        std::vector<EncoderStatus> shown;
        std::vector<EncoderStatus> now;
        std::vector<bool> ticked;
        std::vector<std::size_t> stopped;
    };
    const Case cases[] = {
        {"a stream that drops", {LIVE, LIVE}, {LIVE, OFF}, {true, true}, {1}},
        {"one that fails before its first report", {ON}, {OFF}, {true}, {0}},
        {"two at once", {LIVE, ON}, {OFF, OFF}, {true, true}, {0, 1}},
        {"a bitrate report", {ON, LIVE}, {LIVE, LIVE}, {true, true}, {}},
        {"connecting", {OFF, OFF}, {ON, OFF}, {true, false}, {}},
        // The user's own doing: an unticked row stops because it was unticked.
        {"unticked by the user", {LIVE}, {OFF}, {false}, {}},
        {"unticked by the user, shown as disabled", {LIVE}, {DISABLED}, {false}, {}},
        {"a row that was never connected", {OFF}, {OFF}, {true}, {}},
        // Rows that moved (a record added or removed) cannot be compared by position.
        {"a record removed", {LIVE, LIVE}, {OFF}, {true}, {}},
        {"a record added", {LIVE}, {OFF, OFF}, {true, false}, {}},
        {"the first refresh", {}, {OFF}, {true}, {}},
    };
    // SCOPED_TRACE adds the case's description to any failure inside this iteration.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(encoders_stopped_by_themselves(c.shown, c.now, c.ticked), c.stopped);
    }
}

// Lines are matched by "name: " with the colon, so "Live" never takes "Live 2: ..." lines. The
// result is the last match joined by a newline to the match before it, a single line when only one
// matches, and empty when none do.
TEST(EncoderStopReport, IsTheEncodersLastLineWithTheLineItLoggedBefore) {
    const std::deque<std::string> log = {
        "Connected: 2 encoders",
        "Live: [tcp @ 0x55] Connection to tcp://127.0.0.1:8000 failed: Connection refused",
        "Live 2: size=  12kB time=00:00:01.00",
        "Live: Error opening output icecast://source@127.0.0.1:8000/live: Connection refused",
        "Live 2: exited with code 0",
        "Live: exited with code 1",
    };
    struct Case {
        const char* name;
        std::string report;
    };
    const Case cases[] = {
        {"Live",
         "Live: Error opening output icecast://source@127.0.0.1:8000/live: Connection refused\n"
         "Live: exited with code 1"},
        // A name that begins another's picks only its own lines.
        {"Live 2", "Live 2: size=  12kB time=00:00:01.00\nLive 2: exited with code 0"},
        {"Connected", "Connected: 2 encoders"},
        {"Archive", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(encoder_stop_report(log, c.name), c.report);
    }
}

}  // namespace
}  // namespace quillmere
