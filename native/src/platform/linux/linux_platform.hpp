// The Platform of the Linux build: GTK windows, WebKitGTK pages, files under the XDG
// folders, and the GLib main loop as the UI thread.
#pragma once

#include <memory>
#include <vector>

#include "app/platform.hpp"
#include "platform/linux/hot_keys.hpp"
#include "platform/linux/notifier.hpp"
#include "platform/linux/tray_item.hpp"
#include "platform/linux/web_window.hpp"

namespace norvane::linux_shell {

// What the desktop services need to know of the running program; set once at start-up.
struct DesktopSettings {
  // When this is null, create_tray returns success without creating a tray.
  GDBusConnection* bus = nullptr;  // the session bus, none when there is no session bus
  std::string display_name;        // the X display the windows are on
  std::string item_id;             // the tray item's id
  NotifierIdentity notifications;
  // Called by quit(exit_code); while it is empty, quit does nothing.
  std::function<void(int)> quit;
};

// The methods are spread over several source files. Window operations find a window by its label,
// through gtk_window_of or web_window_of, and return that lookup's error when no window has the
// label.
class LinuxPlatform final : public Platform {
 public:
  LinuxPlatform() = default;
  ~LinuxPlatform() override;

  // Replaces the settings and builds a fresh Notifier from their notification identity. Until this
  // is called, show_toast answers that notifications are not available.
  void set_desktop(DesktopSettings settings);
  // Drops the tray item, the grabs and the notification subscriptions while the display
  // and the bus are still there.
  void release_desktop();

  // Takes ownership; the window lives as long as windows_ holds it.
  void add_window(std::unique_ptr<WebWindow> window);
  // Can return null: choose_files treats a null result as "no parent window".
  WebWindow* window(std::string_view label) const;
  const std::vector<std::unique_ptr<WebWindow>>& windows() const { return windows_; }
  void destroy_windows();

  std::optional<std::string> env(std::string_view name) const override;
  bool file_exists(const std::string& path) const override;
  Result<std::string> read_file(const std::string& path) const override;
  Result<void> write_file(const std::string& path, std::string_view content) override;
  Result<std::string> executable_path() const override;

  bool has_window(std::string_view label) const override;
  Result<std::optional<Monitor>> current_monitor(std::string_view label) override;
  Result<Size> outer_size(std::string_view label) override;
  Result<void> set_outer_position(std::string_view label, Point position) override;
  Result<void> show(std::string_view label) override;
  Result<void> hide(std::string_view label) override;
  Result<void> unminimize(std::string_view label) override;
  Result<void> set_always_on_top(std::string_view label, bool on) override;
  Result<void> set_focus(std::string_view label) override;
  Result<bool> is_visible(std::string_view label) override;
  void apply_titlebar_colors(std::string_view label, const TitlebarColors& colors) override;
  void on_window_event(std::string_view label, WindowEventHandler handler) override;

  Result<void> emit(EventTarget target, std::string_view event,
                    const nlohmann::json& payload) override;
  // Hands work to the GLib main loop. The clipboard methods and emit_to rely on it to reach GTK
  // from worker threads.
  void post_to_ui(std::function<void()> work) override;

  Result<void> write_icon_files(const std::string& folder) override;

  Result<Point> outer_position(std::string_view label) override;
  Result<Size> inner_size(std::string_view label) override;
  Result<void> set_outer_size(std::string_view label, Size size) override;
  Result<void> set_decorations(std::string_view label, bool on) override;
  Result<WindowState> window_state(std::string_view label) override;
  Result<void> set_title(std::string_view label, const std::string& title) override;
  Result<void> toggle_maximize(std::string_view label) override;
  Result<void> request_close(std::string_view label) override;
  Result<std::string> page_url(std::string_view label) override;
  Result<void> navigate(std::string_view label, const std::string& url) override;
  std::vector<Monitor> monitors() override;
  std::optional<Monitor> primary_monitor() override;
  Result<void> emit_to(std::string_view label, std::string_view event,
                       const nlohmann::json& payload) override;
  // Runs the work once, on the UI thread, after the delay.
  void run_after(int milliseconds, std::function<void()> work) override;
  // Runs the work on a detached thread and calls done on the UI thread with its result.
  void run_in_background(std::function<JsonResult()> work, JsonDone done) override;
  int64_t unix_time_ms() const override;
  Result<void> open_with_default_handler(const std::string& url) override;
  void choose_files(std::string_view parent_label,
                    std::function<void(Result<std::vector<std::string>>)> done) override;
  Result<std::vector<Display>> list_displays() override;
  Result<RgbaImage> capture_display(const Display& display) override;
  Result<std::optional<std::string>> read_secret(const std::string& user_id) override;
  Result<void> store_secret(const std::string& user_id, const std::string& secret) override;
  Result<void> delete_secret(const std::string& user_id) override;
  Result<std::string> recognise_text(const std::string& png) override;

  void show_toast(const ToastContent& content, ToastHandler handler,
                  std::function<void(Result<void>)> done) override;
  Result<void> register_hot_key(const HotKey& hot_key, HotKeyHandler handler) override;
  void write_diagnostic(std::string_view line) override;
  Result<void> create_tray(const TrayModel& model, TrayMenuHandler on_menu,
                           TrayEventHandler on_event) override;
  void quit(int exit_code) override;
  // These three clipboard methods refuse to run on the UI thread. Each waits at most one second
  // for the UI thread to answer.
  std::optional<std::string> clipboard_text() override;
  Result<void> set_clipboard_text(const std::string& text) override;
  Result<void> clear_clipboard() override;
  // Opens an X connection of its own, waits until no key is held, then sends Ctrl+C through XTEST.
  Result<void> send_copy_keystroke() override;
  void sleep_for(int milliseconds) override;
  void start_worker(std::function<void()> work) override;
  long process_id() const override;

 private:
  // Both return a Result, so callers pass the lookup error straight on.
  Result<GtkWindow*> gtk_window_of(std::string_view label) const;
  Result<WebWindow*> web_window_of(std::string_view label) const;

  // The platform owns every window; windows() exposes them without giving up ownership.
  std::vector<std::unique_ptr<WebWindow>> windows_;
  DesktopSettings desktop_;
  // Made by set_desktop and dropped by release_desktop.
  std::unique_ptr<Notifier> notifier_;
  // Made on the first register_hot_key and dropped by release_desktop.
  std::unique_ptr<HotKeys> hot_keys_;
  // Set only when create_tray succeeds with a session bus; dropped by release_desktop.
  std::unique_ptr<TrayItem> tray_;
};

}  // namespace norvane::linux_shell
