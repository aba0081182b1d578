/*
 * Coalesces requests: the first request of a burst queues one run of the work, and later ones find
 * the waiting mark already set.
 */
#include "app/coalesced_call.h"

#include <utility>

namespace quillmere {

CoalescedCall::CoalescedCall(QueueFn queue, std::function<void()> work)
    : _state(std::make_shared<State>()) {
    _state->queue = std::move(queue);
    _state->work = std::move(work);
}

void CoalescedCall::request() const {
    if (_state->waiting.exchange(true)) return;
    // The queued call captures the shared state, which keeps it alive even if this object is
    // destroyed before the call runs.
    _state->queue([state = _state] {
        state->waiting = false;
        state->work();
    });
}

}  // namespace quillmere
