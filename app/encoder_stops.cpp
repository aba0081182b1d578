/*
 * Detects ticked encoders that lost their connection on their own, and picks the log lines that
 * report them.
 */
#include "app/encoder_stops.h"

namespace quillmere {

namespace {

bool is_connected(const EncoderStatus& status) { return status.state == "Connected"; }

}  // namespace

std::vector<std::size_t> encoders_stopped_by_themselves(const std::vector<EncoderStatus>& shown,
                                                        const std::vector<EncoderStatus>& now,
                                                        const std::vector<bool>& ticked) {
    std::vector<std::size_t> stopped;
    // Rows are matched by position, so any length mismatch returns the empty list before any
    // vector is indexed.
    if (shown.size() != now.size() || now.size() != ticked.size()) return stopped;
    for (std::size_t row = 0; row < now.size(); ++row) {
        if (ticked[row] && is_connected(shown[row]) && !is_connected(now[row])) stopped.push_back(row);
    }
    return stopped;
}

std::string encoder_stop_report(const std::deque<std::string>& recent_log, const std::string& name) {
    const std::string prefix = name + ": ";
    std::vector<const std::string*> lines;  // newest first
    // Walks back from the newest line and stops after two lines starting with "name: "; rfind at
    // position 0 tests the prefix.
    for (auto line = recent_log.rbegin(); line != recent_log.rend() && lines.size() < 2; ++line) {
        if (line->rfind(prefix, 0) == 0) lines.push_back(&*line);
    }
    if (lines.empty()) return {};
    if (lines.size() == 1) return *lines[0];
    // Put back to oldest first: the earlier line, then the last.
    return *lines[1] + "\n" + *lines[0];
}

}  // namespace quillmere
