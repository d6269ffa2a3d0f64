// One write() per record on an O_APPEND file keeps lines whole even when a test reads
// while the shell writes.
#include "platform/linux/test_channel.hpp"

#include <fcntl.h>
#include <glib.h>
#include <unistd.h>

#include <cstdlib>

namespace norvane::linux_shell {

TestChannel& TestChannel::instance() {
  static TestChannel channel;
  return channel;
}

TestChannel::TestChannel() {
  const char* path = std::getenv("NORVANE_TEST_CHANNEL");
  if (path == nullptr || *path == '\0') return;
  fd_ = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
}

void TestChannel::record(const char* kind, nlohmann::json fields) {
  if (fd_ < 0) return;
  fields["kind"] = kind;
  fields["t"] = g_get_monotonic_time();
  const std::string line = fields.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
  (void)::write(fd_, line.data(), line.size());
}

}  // namespace norvane::linux_shell
