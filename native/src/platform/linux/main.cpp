// Entry point of the Norvane desktop shell.
#include <glib.h>

#include <cstdio>

#include "app/config.hpp"
#include "app/permissions.hpp"
#include "app/startup.hpp"
#include "platform/linux/shell_app.hpp"

int main(int argc, char** argv) {
  // Hot keys, placement and capture need X11; under Wayland the program runs on XWayland.
  g_setenv("GDK_BACKEND", "x11", FALSE);
  auto config = norvane::load_embedded_config();
  if (!config) {
    std::fprintf(stderr, "%s: %s\n", norvane::fatal_start_message.data(),
                 config.error().message.c_str());
    return 1;
  }
  auto permissions = norvane::PermissionSet::load_embedded();
  if (!permissions) {
    std::fprintf(stderr, "%s: %s\n", norvane::fatal_start_message.data(),
                 permissions.error().message.c_str());
    return 1;
  }
  g_set_prgname(config->identity.app_user_model_id.c_str());
  norvane::linux_shell::ShellApp app(std::move(*config), *permissions);
  return app.run(argc, argv);
}
