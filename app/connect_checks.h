#pragma once

#include <cstddef>
#include <optional>

// The checks a press of Connect makes before it asks the encoder manager to start, free of
// the toolkit so their order and texts are tested without a window.
namespace quillmere {

struct ConnectState {
    bool running = false;                 // the manager already runs
    bool tool_ready = false;              // the encoder tool is present
    std::optional<int> mic_index;         // the chosen device index (0 is a device)
    std::size_t encoder_count = 0;        // ticked or not
};

struct ConnectRefusal {
    const char* message;
    // Every refusal but "already running" releases the Connect toggle: that one leaves it
    // pressed, since the encoders do run.
    bool release_toggle;
};

// The first check that fails, in the order: already running, tool missing, no device, no
// encoder. None when Connect may start.
std::optional<ConnectRefusal> connect_refusal(const ConnectState& state);

}  // namespace quillmere
