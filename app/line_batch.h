#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/coalesced_call.h"

namespace quillmere {

// Hands lines given on any thread to one thread in batches: every line that arrives while a
// batch waits in that thread's queue joins it, in the order given. A burst of lines (an encoder
// tool's last words, several encoders ending at once) is then shown as one change, and screen
// readers, which take every change of the log in turn, are not put behind by a change per line.
// A batch is delivered before anything queued after its last line was added.
class LineBatch {
public:
    using DeliverFn = std::function<void(const std::vector<std::string>&)>;

    LineBatch(CoalescedCall::QueueFn queue, DeliverFn deliver);

    // Safe from any thread, also after the owner of `deliver` has gone if `queue` drops the call.
    void add(std::string line) const;

private:
    struct State {
        std::mutex mutex;
        std::vector<std::string> pending;
        DeliverFn deliver;
    };
    std::shared_ptr<State> _state;
    CoalescedCall _delivery;
};

}  // namespace quillmere
