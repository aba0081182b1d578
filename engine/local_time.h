#pragma once

namespace quillmere {

// A wall-clock date and time without a time zone, as shown in recording names.
struct LocalDateTime {
    int year = 1970;
    int month = 1;  // 1..12
    int day = 1;    // 1..31
    int hour = 0;
    int minute = 0;
    int second = 0;

    friend bool operator==(const LocalDateTime&, const LocalDateTime&) = default;
};

// The current local date and time, to the second.
LocalDateTime local_now();

}  // namespace quillmere
