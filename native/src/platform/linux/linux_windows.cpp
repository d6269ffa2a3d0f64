// Window operations of LinuxPlatform. GDK works in logical pixels; the app logic in
// physical ones, so every value crosses here multiplied or divided by the monitor scale.
#include <algorithm>
#include <cmath>

#include "platform/linux/linux_platform.hpp"
#include "platform/linux/test_channel.hpp"
#include "platform/linux/window_geometry.hpp"

namespace norvane::linux_shell {
namespace {

// Maps the target to the name recorded on the test channel: main_window gives "main", and any
// other target gives "all".
const char* target_name(EventTarget target) {
  return target == EventTarget::main_window ? "main" : "all";
}

}  // namespace

// Destroying the windows in the body releases every WebWindow before the platform's own members
// are destroyed.
LinuxPlatform::~LinuxPlatform() { destroy_windows(); }

void LinuxPlatform::add_window(std::unique_ptr<WebWindow> window) {
  windows_.push_back(std::move(window));
}

void LinuxPlatform::destroy_windows() { windows_.clear(); }

// A linear search by label in insertion order, so the first window with a matching label wins;
// null means no window has that label.
WebWindow* LinuxPlatform::window(std::string_view label) const {
  for (const auto& w : windows_) {
    if (w->label() == label) return w.get();
  }
  return nullptr;
}

// A missing label becomes an error that carries the label, so callers can pass it on instead of
// testing for null; gtk_window_of below does the same.
Result<WebWindow*> LinuxPlatform::web_window_of(std::string_view label) const {
  auto* w = window(label);
  if (w == nullptr) return Error{"window not found: " + std::string(label)};
  return w;
}

Result<GtkWindow*> LinuxPlatform::gtk_window_of(std::string_view label) const {
  auto* w = window(label);
  if (w == nullptr) return Error{"window not found: " + std::string(label)};
  return w->gtk_window();
}

bool LinuxPlatform::has_window(std::string_view label) const { return window(label) != nullptr; }

// A window that monitor_of finds no GDK monitor for gives success with an empty optional, not an
// error.
Result<std::optional<Monitor>> LinuxPlatform::current_monitor(std::string_view label) {
  auto window = gtk_window_of(label);
  if (!window) return window.error();
  GdkMonitor* monitor = monitor_of(*window);
  if (monitor == nullptr) return std::optional<Monitor>{};
  return std::optional<Monitor>{monitor_from_gdk(monitor)};
}

// Once mapped, the frame extents in logical pixels are multiplied by the integer scale: a 400x300
// frame at scale 2 reports 800x600.
Result<Size> LinuxPlatform::outer_size(std::string_view label) {
  auto* w = window(label);
  if (w == nullptr) return Error{"window not found: " + std::string(label)};
  GtkWidget* widget = GTK_WIDGET(w->gtk_window());
  const int scale = scale_of(w->gtk_window());
  if (gtk_widget_get_mapped(widget)) {
    GdkRectangle frame{};
    gdk_window_get_frame_extents(gtk_widget_get_window(widget), &frame);
    return Size{frame.width * scale, frame.height * scale};
  }
  // Before the first map there is no frame yet: the content size, the title bar's height
  // and the decoration margin add up to what the frame will be.
  int width = 0;
  int height = 0;
  gtk_window_get_size(w->gtk_window(), &width, &height);
  int titlebar = 0;
  gtk_widget_get_preferred_height(w->titlebar(), nullptr, &titlebar);
  const int margin = decoration_margin(w->gtk_window());
  // For example, content 400x300, a 37-pixel title bar and a 10-pixel margin at scale 1 give
  // 420x357.
  return Size{(width + 2 * margin) * scale, (height + titlebar + 2 * margin) * scale};
}

Result<void> LinuxPlatform::set_outer_position(std::string_view label, Point position) {
  auto window = gtk_window_of(label);
  if (!window) return window.error();
  // The scale is a double so the division keeps its fraction until floor: x 1001 at scale 2 gives
  // floor(500.5) = 500, then the margin is added.
  const double scale = scale_of(*window);
  // GTK positions the decorated window inside its margin; the outer position is the margin's.
  const int margin = decoration_margin(*window);
  gtk_window_move(*window, static_cast<int>(std::floor(position.x / scale)) + margin,
                  static_cast<int>(std::floor(position.y / scale)) + margin);
  return success();
}

Result<void> LinuxPlatform::show(std::string_view label) {
  auto window = gtk_window_of(label);
  if (!window) return window.error();
  gtk_widget_show(GTK_WIDGET(*window));
  return success();
}

Result<void> LinuxPlatform::hide(std::string_view label) {
  auto window = gtk_window_of(label);
  if (!window) return window.error();
  gtk_widget_hide(GTK_WIDGET(*window));
  // Unlike show, hiding is recorded on the test channel with the window's label.
  TestChannel::instance().record("window-hidden", {{"label", label}});
  return success();
}

Result<void> LinuxPlatform::unminimize(std::string_view label) {
  auto window = gtk_window_of(label);
  if (!window) return window.error();
  gtk_window_deiconify(*window);
  return success();
}

Result<void> LinuxPlatform::set_always_on_top(std::string_view label, bool on) {
  auto window = gtk_window_of(label);
  if (!window) return window.error();
  gtk_window_set_keep_above(*window, on ? TRUE : FALSE);
  return success();
}

Result<void> LinuxPlatform::set_focus(std::string_view label) {
  auto window = gtk_window_of(label);
  if (!window) return window.error();
  gtk_window_present(*window);
  return success();
}

Result<bool> LinuxPlatform::is_visible(std::string_view label) {
  auto window = gtk_window_of(label);
  if (!window) return window.error();
  return gtk_widget_get_visible(GTK_WIDGET(*window)) != FALSE;
}

// Unknown labels are ignored silently here and in on_window_event, unlike the operations that
// return a Result.
void LinuxPlatform::apply_titlebar_colors(std::string_view label, const TitlebarColors& colors) {
  if (auto* w = window(label)) w->apply_titlebar_colors(colors);
}

void LinuxPlatform::on_window_event(std::string_view label, WindowEventHandler handler) {
  if (auto* w = window(label)) w->set_event_handler(std::move(handler));
}

Result<void> LinuxPlatform::emit(EventTarget target, std::string_view event,
                                 const nlohmann::json& payload) {
  // Pages belong to the UI thread; an event from elsewhere is delivered from there.
  if (!g_main_context_is_owner(g_main_context_default())) {
    // The name is copied into a std::string and the payload by value, because the view and the
    // reference may not outlive this call. The repeated call runs on the UI thread and takes the
    // path below; its result is discarded, and this call reports success before delivery.
    post_to_ui([this, target, name = std::string(event), payload] { (void)emit(target, name, payload); });
    return success();
  }
  TestChannel::instance().record(
      "event", {{"target", target_name(target)}, {"event", event}, {"payload", payload}});
  for (const auto& w : windows_) {
    // With main_window, only windows labelled "main" receive the event; every_window delivers to
    // every window in insertion order.
    if (target == EventTarget::every_window || w->label() == "main") w->dispatch(event, payload);
  }
  return success();
}

void LinuxPlatform::post_to_ui(std::function<void()> work) {
  // GLib carries only a pointer, so the function goes on the heap; G_SOURCE_REMOVE runs it once,
  // and the destroy notify deletes it when the source is removed.
  auto* owned = new std::function<void()>(std::move(work));
  g_idle_add_full(
      G_PRIORITY_DEFAULT_IDLE,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      owned, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace norvane::linux_shell
