/*
 * Collects log lines from any thread: fn() hands out a LogFn that appends under the mutex, and
 * every query works on a copy taken under the lock. The LogFn captures this, so the LogLines must
 * outlive every holder of it.
 */
#pragma once

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "engine/callbacks.h"

namespace quillmere::test {

// Collects log lines from any thread.
class LogLines {
public:
    LogFn fn() {
        return [this](const std::string& line) {
            std::lock_guard guard(lock_);
            lines_.push_back(line);
        };
    }
    std::vector<std::string> lines() const {
        std::lock_guard guard(lock_);
        return lines_;
    }
    // contains and count match whole lines exactly; any_containing matches substrings.
    bool contains(const std::string& line) const {
        const auto all = lines();
        return std::find(all.begin(), all.end(), line) != all.end();
    }
    std::size_t count(const std::string& line) const {
        const auto all = lines();
        return static_cast<std::size_t>(std::count(all.begin(), all.end(), line));
    }
    bool any_containing(const std::string& fragment) const {
        const auto all = lines();
        return std::any_of(all.begin(), all.end(), [&](const std::string& l) { return l.find(fragment) != std::string::npos; });
    }
    void clear() {
        std::lock_guard guard(lock_);
        lines_.clear();
    }
    std::string joined() const {
        std::string text;
        for (const std::string& line : lines()) text += line + "\n";
        return text;
    }

private:
    mutable std::mutex lock_;
    std::vector<std::string> lines_;
};

}  // namespace quillmere::test
