// A test-only record of what the shell does, as JSON lines appended to the file named by
// NORVANE_TEST_CHANNEL. Unset (the normal case) it records nothing and opens nothing.
#pragma once

#include <nlohmann/json.hpp>

namespace norvane::linux_shell {

class TestChannel {
 public:
  static TestChannel& instance();

  bool enabled() const { return fd_ >= 0; }
  // Adds "kind" and a CLOCK_MONOTONIC time stamp in microseconds ("t") to the record.
  void record(const char* kind, nlohmann::json fields = nlohmann::json::object());

 private:
  TestChannel();
  int fd_ = -1;
};

}  // namespace norvane::linux_shell
