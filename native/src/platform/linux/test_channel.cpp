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

void TestChannel::watch_control(std::function<void(const nlohmann::json&)> handler) {
  const char* path = std::getenv("NORVANE_TEST_CONTROL");
  if (!enabled() || path == nullptr || *path == '\0') return;
  // Read-write keeps a writer open, so the FIFO never reports end-of-file between tests'
  // writes.
  const int fd = ::open(path, O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  control_handler_ = std::move(handler);
  GIOChannel* channel = g_io_channel_unix_new(fd);
  g_io_channel_set_close_on_unref(channel, TRUE);
  g_io_add_watch(channel, G_IO_IN, control_readable_cb, this);
  g_io_channel_unref(channel);
}

gboolean TestChannel::control_readable_cb(GIOChannel* channel, GIOCondition, gpointer data) {
  auto* self = static_cast<TestChannel*>(data);
  gchar* line = nullptr;
  while (g_io_channel_read_line(channel, &line, nullptr, nullptr, nullptr) == G_IO_STATUS_NORMAL) {
    auto request = nlohmann::json::parse(line, nullptr, false);
    g_free(line);
    line = nullptr;
    if (request.is_object()) self->control_handler_(request);
  }
  g_free(line);
  return G_SOURCE_CONTINUE;
}

}  // namespace norvane::linux_shell
