// File and environment operations of LinuxPlatform, through GLib so errors come back with
// readable texts.
#include <glib.h>
#include <glib/gstdio.h>

#include <cstdlib>

#include "platform/linux/icons.hpp"
#include "platform/linux/linux_platform.hpp"

namespace norvane::linux_shell {
namespace {

// Takes ownership of the GError and frees it. A null error still yields an Error with a generic
// text.
Error take_error(GError* error) {
  Error result{error != nullptr ? error->message : "unknown error"};
  if (error != nullptr) g_error_free(error);
  return result;
}

}  // namespace

// The name is copied into a std::string because a string_view need not be NUL-terminated. An unset
// variable gives nullopt, while a set but empty one gives an empty string.
std::optional<std::string> LinuxPlatform::env(std::string_view name) const {
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

bool LinuxPlatform::file_exists(const std::string& path) const {
  return g_file_test(path.c_str(), G_FILE_TEST_EXISTS);
}

// The length is kept so that file contents with embedded NUL bytes survive intact.
Result<std::string> LinuxPlatform::read_file(const std::string& path) const {
  gchar* contents = nullptr;
  gsize length = 0;
  GError* error = nullptr;
  if (!g_file_get_contents(path.c_str(), &contents, &length, &error)) return take_error(error);
  std::string text(contents, length);
  g_free(contents);
  return text;
}

// Creates the parent folder first, with mode 0700, accepting one that already exists. A failure
// there is reported with errno's text.
Result<void> LinuxPlatform::write_file(const std::string& path, std::string_view content) {
  gchar* folder = g_path_get_dirname(path.c_str());
  const int made = g_mkdir_with_parents(folder, 0700);
  g_free(folder);
  if (made != 0) return Error{"cannot create the folder of " + path + ": " + g_strerror(errno)};
  GError* error = nullptr;
  // g_file_set_contents writes a temporary and renames it over the target.
  if (!g_file_set_contents(path.c_str(), content.data(), static_cast<gssize>(content.size()),
                           &error)) {
    return take_error(error);
  }
  return success();
}

// Resolves the /proc/self/exe link, which names the binary of the running process.
Result<std::string> LinuxPlatform::executable_path() const {
  GError* error = nullptr;
  gchar* target = g_file_read_link("/proc/self/exe", &error);
  if (target == nullptr) return take_error(error);
  std::string path(target);
  g_free(target);
  return path;
}

// The icon drawing and file replacement happen in write_icon_pngs.
Result<void> LinuxPlatform::write_icon_files(const std::string& folder) {
  return write_icon_pngs(folder);
}

}  // namespace norvane::linux_shell
