// The GtkApplication that owns the process: single instance, window creation, set-up, and
// orderly exit on SIGINT/SIGTERM.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>
#include <vector>

#include "app/command_queue.hpp"
#include "app/command_table.hpp"
#include "app/permissions.hpp"
#include "app/config.hpp"
#include "platform/linux/linux_platform.hpp"

namespace norvane::linux_shell {

class ShellApp {
 public:
  ShellApp(AppConfig config, const PermissionSet& permissions);
  ~ShellApp();
  ShellApp(const ShellApp&) = delete;
  ShellApp& operator=(const ShellApp&) = delete;

  // Creates the desktop entry when missing, then runs the application; returns the exit code.
  int run(int argc, char** argv);

 private:
  static int command_line_cb(GApplication*, GApplicationCommandLine* command_line, gpointer self);
  static void shutdown_cb(GApplication*, gpointer self);
  static gboolean quit_signal_cb(gpointer self);

  Result<void> start(const std::vector<std::string>& arguments);
  DesktopSettings desktop_settings();
  WebKitWebContext* create_web_context();
  void create_windows();
  WebWindow& add_window(const WindowDef& def, WebKitWebView* related_view);
  void page_loaded(WebWindow& window);
  void invoke(const std::string& caller, const std::string& command, const nlohmann::json& args,
              JsonDone done);
  void run_test_script(const nlohmann::json& request);

  AppConfig config_;
  ShellState state_;
  LinuxPlatform platform_;
  CommandTable commands_;
  CommandQueue queue_{platform_};
  GtkApplication* app_ = nullptr;
  WebKitWebContext* context_ = nullptr;
  bool started_ = false;
  int exit_code_ = 0;
  guint signal_sources_[2] = {0, 0};
};

}  // namespace norvane::linux_shell
