// The next command is started from the UI loop, not from inside the previous command's
// answer, so a long run of instant commands never deepens the stack.
#include "app/command_queue.hpp"

namespace norvane {

void CommandQueue::submit(Start start, JsonDone reply) {
  pending_.push_back({std::move(start), std::move(reply)});
  if (!busy_) start_next();
}

void CommandQueue::start_next() {
  if (busy_ || pending_.empty()) return;
  busy_ = true;
  Entry entry = std::move(pending_.front());
  pending_.pop_front();
  auto answered = std::make_shared<bool>(false);
  std::weak_ptr<bool> alive = alive_;
  entry.start([this, alive, answered, reply = std::move(entry.reply)](JsonResult result) {
    if (alive.expired() || *answered) return;
    *answered = true;
    finish(reply, std::move(result));
  });
}

void CommandQueue::finish(const JsonDone& reply, JsonResult result) {
  reply(std::move(result));
  busy_ = false;
  std::weak_ptr<bool> alive = alive_;
  platform_.post_to_ui([this, alive] {
    if (!alive.expired()) start_next();
  });
}

}  // namespace norvane
