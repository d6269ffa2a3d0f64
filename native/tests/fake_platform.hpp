// A recording stand-in for the operating system: windows are plain records, files a map,
// and every window call is logged as "<operation> <label>" so tests can check order.
#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/platform.hpp"

namespace norvane::testing {

// Declares the recording fake of Platform used by the native tests. FakeWindow holds the per-label
// state that window calls read and write, and EmittedEvent records one emit. FakePlatform exposes
// every input and log as a public field, so a test sets fields, calls the code under test and then
// inspects calls, files, emitted or the queues. Queued callbacks run only when a test calls the
// matching run_ method, which lets each test choose when asynchronous work completes.
struct FakeWindow {
  bool visible = false;
  bool minimized = false;
  bool always_on_top = false;
  Point position;
  // inner_size subtracts 46 from this height, giving 360 × 680 by default.
  Size outer{360, 726};
  // Every window starts on the same monitor that monitors() reports; a test can clear it to model
  // a window with no monitor.
  std::optional<Monitor> monitor = Monitor{{0, 0, 1920, 1080}, Rect{0, 0, 1920, 1040}, 1.0};
  std::optional<TitlebarColors> titlebar;
  WindowEventHandler handler;
  bool decorated = true;
  bool maximized = false;
  std::string title;
  std::string url = "norvane://localhost/index.html";
};

// One call to emit or emit_to; emit_to always stores main_window as the target.
struct EmittedEvent {
  EventTarget target;
  std::string event;
  nlohmann::json payload;
};

class FakePlatform final : public Platform {
 public:
  FakePlatform();

  // Names missing from the map make env return nullopt.
  std::map<std::string, std::string> env_vars;
  // Keyed by full path; file_exists, read_file and write_file all go through this map.
  std::map<std::string, std::string> files;
  // write_file fails for these exact paths and leaves files unchanged.
  std::set<std::string> unwritable_paths;
  std::optional<std::string> executable = "/opt/norvane/norvane";
  // std::less<> lets find and contains take a string_view label without building a std::string.
  std::map<std::string, FakeWindow, std::less<>> windows;
  // Operations (as logged, e.g. "show main") that fail with the mapped text.
  std::map<std::string, std::string> failing;
  // Each entry is one logged call in order, such as "show main", "post" or "wait 100".
  std::vector<std::string> calls;
  std::vector<EmittedEvent> emitted;
  std::vector<std::function<void()>> posted;
  std::vector<std::string> icon_folders;
  // Returned by unix_time_ms; it changes only when a test sets it.
  int64_t clock_ms = 1700000000000;
  std::vector<Display> displays = {{"screen", {0, 0, 1920, 1080}}};
  std::vector<std::string> opened_urls;
  // What the file dialog answers; none means it fails.
  std::optional<std::vector<std::string>> chosen_files = std::vector<std::string>{};
  std::map<std::string, std::string> secrets;
  std::string recognised_text = "  text \n";
  // The delay given to run_after, paired with its work; run_timers ignores the delay.
  std::vector<std::pair<int, std::function<void()>>> timers;
  std::vector<std::pair<std::function<JsonResult()>, JsonDone>> background;

  // Notifications: what was shown, with its handler; `toast_error` makes showing fail.
  struct ShownToast {
    ToastContent content;
    ToastHandler handler;
  };
  std::vector<ShownToast> toasts;
  std::optional<std::string> toast_error;
  // Hot keys by key; keys listed in `taken_keys` fail with the mapped text.
  std::map<PhysicalKey, HotKeyHandler> hot_keys;
  std::map<PhysicalKey, std::string> taken_keys;
  // write_diagnostic appends each line with nothing between them.
  std::string diagnostics;
  std::optional<TrayModel> tray;
  TrayMenuHandler tray_menu;
  TrayEventHandler tray_event;
  std::optional<std::string> tray_error;
  // Set by quit; left empty means quit was never called.
  std::optional<int> quit_code;
  // The clipboard's text (none: no text), and what the focused application copies on
  // Ctrl+C (none: it has no selection and leaves the clipboard alone).
  std::optional<std::string> clipboard;
  std::optional<std::string> focused_selection;
  // Kept apart from calls, so clipboard sequences can be compared on their own.
  std::vector<std::string> clipboard_log;
  std::vector<std::function<void()>> workers;
  void run_workers();

  void run_timers();
  // Each drain runs only what was queued when it began; work queued while draining waits for the
  // next call.
  void run_background();

  void run_posted();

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
  void run_after(int milliseconds, std::function<void()> work) override;
  void run_in_background(std::function<JsonResult()> work, JsonDone done) override;
  int64_t unix_time_ms() const override { return clock_ms; }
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
  void write_diagnostic(std::string_view line) override { diagnostics += line; }
  Result<void> create_tray(const TrayModel& model, TrayMenuHandler on_menu,
                           TrayEventHandler on_event) override;
  void quit(int exit_code) override { quit_code = exit_code; }
  std::optional<std::string> clipboard_text() override;
  Result<void> set_clipboard_text(const std::string& text) override;
  Result<void> clear_clipboard() override;
  Result<void> send_copy_keystroke() override;
  void sleep_for(int milliseconds) override;
  void start_worker(std::function<void()> work) override;
  // A fixed value, so output that includes the process id is predictable.
  long process_id() const override { return 4242; }

 private:
  // Logs the call and answers with the configured failure, if any.
  Result<void> step(const std::string& operation, std::string_view label);
  // Requires the label to exist; see step and has_window.
  FakeWindow& at(std::string_view label);
};

}  // namespace norvane::testing
