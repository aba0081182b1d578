#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quillmere::test {

// What one run of the encoder tool gave.
struct EncoderRun {
    bool done = false;                // `done` held before the tool ended or time ran out
    std::optional<int> exit_code;     // none when it had to be killed
    std::string error_output;         // all it wrote on standard error
};

// The capture format that run_encoder feeds.
inline constexpr int RUN_SAMPLE_RATE = 48000;
inline constexpr int RUN_CHANNELS = 2;

// Starts the tool with `command` (a built argument list) and feeds it silence at
// RUN_SAMPLE_RATE / RUN_CHANNELS, a little faster than real time, until `done` holds, the
// tool ends or `limit` passes; then ends its input and waits for it (killing it after 30 s).
EncoderRun run_encoder(const std::vector<std::string>& command, const std::function<bool()>& done,
                       std::chrono::milliseconds limit = std::chrono::seconds(30));

}  // namespace quillmere::test
