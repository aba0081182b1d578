#pragma once

#include <atomic>
#include <functional>
#include <memory>

namespace quillmere {

// Turns requests from any thread into queued runs of `work`, at most one waiting at a time: a
// burst of requests while a run is queued adds nothing. The waiting mark is cleared just before
// `work` runs, so a request that arrives while it runs queues the next run and nothing that
// `work` reads is missed. `queue` hands a function to the thread that runs `work`.
class CoalescedCall {
public:
    using QueueFn = std::function<void(std::function<void()>)>;

    CoalescedCall(QueueFn queue, std::function<void()> work);

    // Safe from any thread, also after the owner of `work` has gone if `queue` drops the call.
    void request() const;

private:
    struct State {
        QueueFn queue;
        std::function<void()> work;
        std::atomic<bool> waiting{false};
    };
    std::shared_ptr<State> _state;
};

}  // namespace quillmere
