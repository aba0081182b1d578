#pragma once

// What only tests do to an encoder manager: hold its launch at a chosen moment, to make an
// order of events happen that real timing shows only now and then.

#include <functional>
#include <utility>

#include "engine/encoder_fanout.h"
#include "engine/streamer.h"

namespace quillmere {

struct EncoderManagerTestSeam {
    // `hold` runs on the launching thread right after each encoder's reader thread has started.
    static void after_reader_started(EncoderManager& manager, std::function<void()> hold) {
        manager._shared->after_reader_started = std::move(hold);
    }
};

}  // namespace quillmere
