// A test-only record of what the shell does, as JSON lines appended to the file named by
// NORVANE_TEST_CHANNEL. Unset (the normal case) it records nothing and opens nothing.
#pragma once

#include <glib.h>

#include <functional>

#include <nlohmann/json.hpp>

namespace norvane::linux_shell {

class TestChannel {
 public:
  static TestChannel& instance();

  bool enabled() const { return fd_ >= 0; }
  // Adds "kind" and a CLOCK_MONOTONIC time stamp in microseconds ("t") to the record.
  void record(const char* kind, nlohmann::json fields = nlohmann::json::object());

  // With NORVANE_TEST_CONTROL naming a FIFO (and the channel enabled), each JSON line
  // written to it ({"label": …, "script": …}) is handed to `handler` on the UI thread; this
  // lets a test drive a page as its user would. Without both variables nothing is opened.
  void watch_control(std::function<void(const nlohmann::json&)> handler);

 private:
  TestChannel();
  static gboolean control_readable_cb(GIOChannel* channel, GIOCondition, gpointer self);

  int fd_ = -1;
  std::function<void(const nlohmann::json&)> control_handler_;
};

}  // namespace norvane::linux_shell
