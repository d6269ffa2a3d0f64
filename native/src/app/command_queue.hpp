// Runs the page's invocations one at a time in arrival order, including commands that
// answer later (a file dialog, recognition in the background): the next one starts only
// after the current one has answered.
#pragma once

#include <deque>
#include <functional>
#include <memory>

#include "app/platform.hpp"

namespace norvane {

class CommandQueue {
 public:
  // Starts the work; the work must call its `done` exactly once.
  using Start = std::function<void(JsonDone done)>;

  explicit CommandQueue(Platform& platform) : platform_(platform) {}

  void submit(Start start, JsonDone reply);
  std::size_t waiting() const { return pending_.size(); }
  bool busy() const { return busy_; }

 private:
  struct Entry {
    Start start;
    JsonDone reply;
  };

  void start_next();
  void finish(const JsonDone& reply, JsonResult result);

  Platform& platform_;
  std::deque<Entry> pending_;
  bool busy_ = false;
  // Answers that arrive after the queue is gone (a late background result) are dropped.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace norvane
