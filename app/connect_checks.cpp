/*
 * Maps the Connect state to its first refusal, checking in a fixed order so the earliest problem
 * is the one reported.
 */
#include "app/connect_checks.h"

namespace quillmere {

std::optional<ConnectRefusal> connect_refusal(const ConnectState& state) {
    if (state.running) return ConnectRefusal{"Encoders already running.", false};
    if (!state.tool_ready) return ConnectRefusal{"Dependencies are missing. Install them from the startup prompt.", true};
    // Tests whether a device is chosen, not its value: index 0 is a real device.
    if (!state.mic_index) return ConnectRefusal{"Select a microphone.", true};
    if (state.encoder_count == 0) return ConnectRefusal{"Add at least one encoder.", true};
    return std::nullopt;
}

}  // namespace quillmere
