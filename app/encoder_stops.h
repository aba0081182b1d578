#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <vector>

#include "engine/streamer.h"

// Encoders that stop by themselves while connected (a server gone, a disk full, a tool that
// failed): found by comparing the statuses the list showed with the new ones, and told in the
// encoder tool's own words. Kept free of the toolkit so the rules can be checked on their own.
namespace quillmere {

// The rows whose encoder was connected and is no longer, though it is still ticked: nobody
// unticked, removed or disconnected it. Rows are compared by position, so statuses of another
// length (a record added or removed) give none.
std::vector<std::size_t> encoders_stopped_by_themselves(const std::vector<EncoderStatus>& shown,
                                                        const std::vector<EncoderStatus>& now,
                                                        const std::vector<bool>& ticked);

// What to tell of encoder `name` having stopped, from the latest log lines (oldest first): its
// last line, and the line it logged just before that, which says why (the tool's last words
// before its exit line). Empty when the log holds no line of this encoder.
std::string encoder_stop_report(const std::deque<std::string>& recent_log, const std::string& name);

}  // namespace quillmere
