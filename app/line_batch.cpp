#include "app/line_batch.h"

#include <utility>

namespace quillmere {

LineBatch::LineBatch(CoalescedCall::QueueFn queue, DeliverFn deliver)
    : _state(std::make_shared<State>()),
      _delivery(std::move(queue), [state = _state] {
          std::vector<std::string> lines;
          {
              const std::lock_guard<std::mutex> lock(state->mutex);
              lines.swap(state->pending);
          }
          // A line added after the earlier delivery had already taken it leaves nothing here.
          if (!lines.empty()) state->deliver(lines);
      }) {
    _state->deliver = std::move(deliver);
}

void LineBatch::add(std::string line) const {
    {
        const std::lock_guard<std::mutex> lock(_state->mutex);
        _state->pending.push_back(std::move(line));
    }
    _delivery.request();
}

}  // namespace quillmere
