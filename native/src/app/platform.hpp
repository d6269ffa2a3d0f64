// What the platform-neutral logic needs from the operating system. The Linux build
// implements it with GTK/WebKitGTK (platform/linux); tests use a recording fake.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/geometry.hpp"
#include "app/placement.hpp"
#include "app/result.hpp"
#include "app/toast.hpp"

namespace norvane {

enum class EventTarget { main_window, every_window };

enum class WindowEvent { close_requested, other };

// Caption background and text colours of a window's title bar, as RGB hex ("#FAFAFC").
struct TitlebarColors {
  std::string caption;
  std::string text;
  bool operator==(const TitlebarColors&) const = default;
};

// Returns true when the event's default action (for a close: destroying) must not happen.
using WindowEventHandler = std::function<bool(WindowEvent)>;

// The state flags and title a page may read of its own window.
struct WindowState {
  std::string title;
  bool visible = false;
  bool focused = false;
  bool maximized = false;
  bool minimized = false;
  bool fullscreen = false;
  bool decorated = true;
  bool resizable = true;
  bool always_on_top = false;
  bool dark_theme = false;
};

// One display of the screen-capture facility: its top-left corner and size, physical pixels.
struct Display {
  std::string name;
  Rect bounds;
};

struct RgbaImage {
  uint32_t width = 0;
  uint32_t height = 0;
  std::string pixels;  // width × height × 4 bytes, rows top to bottom, R G B A
};

// A key by its position on a US keyboard, whatever the active layout prints on it.
enum class PhysicalKey { space, s, m, l };

struct HotKey {
  bool ctrl = false;
  bool shift = false;
  PhysicalKey key = PhysicalKey::space;
};

// Called for the press (true) and the release (false) of the combination.
using HotKeyHandler = std::function<void(bool pressed)>;

// One entry of the tray menu; an entry with an empty id is a separator.
struct TrayMenuEntry {
  std::string id;
  std::string text;
};

struct TrayModel {
  std::string tooltip;
  std::vector<TrayMenuEntry> menu;
};

enum class MouseButton { left, right, middle };
enum class TrayEventKind { click, double_click, enter, move, leave };

struct TrayEvent {
  TrayEventKind kind = TrayEventKind::click;
  MouseButton button = MouseButton::left;
  bool released = true;
};

using TrayMenuHandler = std::function<void(std::string_view entry_id)>;
using TrayEventHandler = std::function<void(const TrayEvent&)>;

using JsonResult = Result<nlohmann::json>;
using JsonDone = std::function<void(JsonResult)>;

class Platform {
 public:
  virtual ~Platform() = default;

  // Environment and files.
  virtual std::optional<std::string> env(std::string_view name) const = 0;
  virtual bool file_exists(const std::string& path) const = 0;
  virtual Result<std::string> read_file(const std::string& path) const = 0;
  // Writes the whole file through a temporary so a reader never sees half of it; creates
  // missing folders.
  virtual Result<void> write_file(const std::string& path, std::string_view content) = 0;
  virtual Result<std::string> executable_path() const = 0;

  // Windows, addressed by label. Sizes and positions are physical pixels.
  virtual bool has_window(std::string_view label) const = 0;
  virtual Result<std::optional<Monitor>> current_monitor(std::string_view label) = 0;
  virtual Result<Size> outer_size(std::string_view label) = 0;
  virtual Result<void> set_outer_position(std::string_view label, Point position) = 0;
  virtual Result<void> show(std::string_view label) = 0;
  virtual Result<void> hide(std::string_view label) = 0;
  virtual Result<void> unminimize(std::string_view label) = 0;
  virtual Result<void> set_always_on_top(std::string_view label, bool on) = 0;
  virtual Result<void> set_focus(std::string_view label) = 0;
  virtual Result<bool> is_visible(std::string_view label) = 0;
  virtual void apply_titlebar_colors(std::string_view label, const TitlebarColors& colors) = 0;
  virtual void on_window_event(std::string_view label, WindowEventHandler handler) = 0;
  virtual Result<Point> outer_position(std::string_view label) = 0;
  virtual Result<Size> inner_size(std::string_view label) = 0;
  virtual Result<void> set_outer_size(std::string_view label, Size size) = 0;
  virtual Result<void> set_decorations(std::string_view label, bool on) = 0;
  virtual Result<WindowState> window_state(std::string_view label) = 0;
  virtual Result<void> set_title(std::string_view label, const std::string& title) = 0;
  virtual Result<void> toggle_maximize(std::string_view label) = 0;
  // Asks the window to close, exactly as its close button does.
  virtual Result<void> request_close(std::string_view label) = 0;
  virtual Result<std::string> page_url(std::string_view label) = 0;
  virtual Result<void> navigate(std::string_view label, const std::string& url) = 0;
  virtual std::vector<Monitor> monitors() = 0;
  virtual std::optional<Monitor> primary_monitor() = 0;

  // Events to the pages, and work handed to the UI thread from elsewhere.
  virtual Result<void> emit(EventTarget target, std::string_view event,
                            const nlohmann::json& payload) = 0;
  virtual Result<void> emit_to(std::string_view label, std::string_view event,
                               const nlohmann::json& payload) = 0;
  virtual void post_to_ui(std::function<void()> work) = 0;
  // Runs `work` on the UI thread after `milliseconds`, without blocking it meanwhile.
  virtual void run_after(int milliseconds, std::function<void()> work) = 0;
  // Runs `work` off the UI thread and hands its result to `done` on the UI thread.
  virtual void run_in_background(std::function<JsonResult()> work, JsonDone done) = 0;
  // Milliseconds since the Unix epoch; 0 when the clock is before it.
  virtual int64_t unix_time_ms() const = 0;

  // Desktop services.
  virtual Result<void> open_with_default_handler(const std::string& url) = 0;
  // Lets the user choose files; an empty list when the dialog is cancelled.
  virtual void choose_files(std::string_view parent_label,
                            std::function<void(Result<std::vector<std::string>>)> done) = 0;
  virtual Result<std::vector<Display>> list_displays() = 0;
  virtual Result<RgbaImage> capture_display(const Display& display) = 0;
  // The AI-service key of one user in the desktop's secret store; none when not stored.
  // Error texts never contain the key.
  virtual Result<std::optional<std::string>> read_secret(const std::string& user_id) = 0;
  virtual Result<void> store_secret(const std::string& user_id, const std::string& secret) = 0;
  virtual Result<void> delete_secret(const std::string& user_id) = 0;
  // Recognises the text of a PNG image (English and Russian). Safe to call off the UI thread.
  virtual Result<std::string> recognise_text(const std::string& png) = 0;

  // Renders the application icon as PNG files of the given sizes into `folder`
  // ("icon-32.png", …), replacing older ones.
  virtual Result<void> write_icon_files(const std::string& folder) = 0;

  // Desktop notifications. `done` hears whether the notification service accepted the
  // notification; `handler` (may be empty) hears its activations on the UI thread.
  virtual void show_toast(const ToastContent& content, ToastHandler handler,
                          std::function<void(Result<void>)> done) = 0;

  // System-wide shortcuts; the handler runs on the UI thread.
  virtual Result<void> register_hot_key(const HotKey& hot_key, HotKeyHandler handler) = 0;
  // One line on standard error, the program's only diagnostic output.
  virtual void write_diagnostic(std::string_view line) = 0;

  // The tray icon and its menu; handlers run on the UI thread.
  virtual Result<void> create_tray(const TrayModel& model, TrayMenuHandler on_menu,
                                   TrayEventHandler on_event) = 0;
  // Ends the event loop; the process exits with `exit_code`.
  virtual void quit(int exit_code) = 0;

  // Selection capture. These may be called from any thread: the clipboard itself is only
  // touched by the UI thread, and each call waits a bounded time for it.
  virtual std::optional<std::string> clipboard_text() = 0;
  virtual Result<void> set_clipboard_text(const std::string& text) = 0;
  virtual Result<void> clear_clipboard() = 0;
  // Ctrl down, C down, C up, Ctrl up, to whichever window has the keyboard focus.
  virtual Result<void> send_copy_keystroke() = 0;
  virtual void sleep_for(int milliseconds) = 0;
  // Runs `work` on a new short-lived thread.
  virtual void start_worker(std::function<void()> work) = 0;
  virtual long process_id() const = 0;
};

}  // namespace norvane
