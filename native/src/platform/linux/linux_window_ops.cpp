// Window operations of LinuxPlatform used by the commands: geometry, decorations, state
// queries, title, page address, and events to one window.
#include <cctype>

#include "platform/linux/linux_platform.hpp"
#include "platform/linux/test_channel.hpp"
#include "platform/linux/window_geometry.hpp"

namespace norvane::linux_shell {
namespace {

// Height of the title bar while the window shows it (an undecorated window does not).
int titlebar_height(WebWindow& w) {
  // An undecorated window shows no title bar, so it adds no height.
  if (!gtk_window_get_decorated(w.gtk_window())) return 0;
  int height = gtk_widget_get_allocated_height(w.titlebar());
  // An allocated height of 0 or 1 is taken to mean the header bar is not laid out yet, so its
  // natural height is used instead.
  if (height <= 1) gtk_widget_get_preferred_height(w.titlebar(), nullptr, &height);
  return height;
}

// True if the dark preference is set or the theme name contains "dark" in any case, for example
// "Adwaita-Dark".
bool prefers_dark_theme() {
  gboolean prefer_dark = FALSE;
  gchar* theme = nullptr;
  g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &prefer_dark,
               "gtk-theme-name", &theme, nullptr);
  std::string name = theme != nullptr ? theme : "";
  g_free(theme);
  // The conversion through unsigned char keeps std::tolower defined for bytes above 127.
  for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return prefer_dark || name.find("dark") != std::string::npos;
}

}  // namespace

// Results are in device pixels. A mapped window reports its frame extents, which include the
// window manager's frame. An unmapped one subtracts the decoration margin from its GTK position: x
// 100, margin 10 and scale 2 give 180.
Result<Point> LinuxPlatform::outer_position(std::string_view label) {
  auto window = gtk_window_of(label);
  if (!window) return window.error();
  const int scale = scale_of(*window);
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(*window));
  if (gdk_window != nullptr && gtk_widget_get_mapped(GTK_WIDGET(*window))) {
    GdkRectangle frame{};
    gdk_window_get_frame_extents(gdk_window, &frame);
    return Point{frame.x * scale, frame.y * scale};
  }
  int x = 0;
  int y = 0;
  gtk_window_get_position(*window, &x, &y);
  const int margin = decoration_margin(*window);
  return Point{(x - margin) * scale, (y - margin) * scale};
}

// Measures the web view's allocation, so the title bar and the margins are not counted.
Result<Size> LinuxPlatform::inner_size(std::string_view label) {
  auto w = web_window_of(label);
  if (!w) return w.error();
  const int scale = scale_of((*w)->gtk_window());
  GtkAllocation allocation{};
  gtk_widget_get_allocation(GTK_WIDGET((*w)->web_view()), &allocation);
  return Size{allocation.width * scale, allocation.height * scale};
}

// Worked example: 1000x800 at scale 2, margin 0 and a 37-pixel title bar gives 500 by 363 logical
// pixels. Each side is kept at least 1.
Result<void> LinuxPlatform::set_outer_size(std::string_view label, Size size) {
  auto w = web_window_of(label);
  if (!w) return w.error();
  GtkWindow* window = (*w)->gtk_window();
  const int scale = scale_of(window);
  const int margin = decoration_margin(window);
  // GTK sizes the content below the title bar, inside the decoration margin.
  const int width = std::max(1, size.width / scale - 2 * margin);
  const int height = std::max(1, size.height / scale - 2 * margin - titlebar_height(**w));
  gtk_window_resize(window, width, height);
  return success();
}

Result<void> LinuxPlatform::set_decorations(std::string_view label, bool on) {
  auto window = gtk_window_of(label);
  if (!window) return window.error();
  gtk_window_set_decorated(*window, on ? TRUE : FALSE);
  return success();
}

// Before the window is realised there is no GdkWindow, so the flags are 0 and minimized,
// fullscreen and always_on_top read false.
Result<WindowState> LinuxPlatform::window_state(std::string_view label) {
  auto window = gtk_window_of(label);
  if (!window) return window.error();
  GtkWindow* w = *window;
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(w));
  const GdkWindowState flags = gdk_window != nullptr ? gdk_window_get_state(gdk_window)
                                                     : static_cast<GdkWindowState>(0);
  WindowState state;
  const char* title = gtk_window_get_title(w);
  state.title = title != nullptr ? title : "";
  state.visible = gtk_widget_get_visible(GTK_WIDGET(w));
  state.focused = gtk_window_is_active(w);
  state.maximized = gtk_window_is_maximized(w);
  state.minimized = (flags & GDK_WINDOW_STATE_ICONIFIED) != 0;
  state.fullscreen = (flags & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  state.decorated = gtk_window_get_decorated(w);
  state.resizable = gtk_window_get_resizable(w);
  state.always_on_top = (flags & GDK_WINDOW_STATE_ABOVE) != 0;
  // Reports the global GTK theme preference, not anything specific to this window.
  state.dark_theme = prefers_dark_theme();
  return state;
}

Result<void> LinuxPlatform::set_title(std::string_view label, const std::string& title) {
  auto w = web_window_of(label);
  if (!w) return w.error();
  gtk_window_set_title((*w)->gtk_window(), title.c_str());
  // The title goes to the header bar too, because the header bar is what shows it. titlebar() is
  // cast as a GtkHeaderBar here.
  gtk_header_bar_set_title(GTK_HEADER_BAR((*w)->titlebar()), title.c_str());
  return success();
}

Result<void> LinuxPlatform::toggle_maximize(std::string_view label) {
  auto window = gtk_window_of(label);
  if (!window) return window.error();
  if (gtk_window_is_maximized(*window)) {
    gtk_window_unmaximize(*window);
  } else {
    gtk_window_maximize(*window);
  }
  return success();
}

Result<void> LinuxPlatform::request_close(std::string_view label) {
  auto window = gtk_window_of(label);
  if (!window) return window.error();
  // Goes through delete-event like the close button, so closing still only hides.
  gtk_window_close(*window);
  return success();
}

// WebKit reports no URI while nothing has been loaded, and that is returned as an error.
Result<std::string> LinuxPlatform::page_url(std::string_view label) {
  auto w = web_window_of(label);
  if (!w) return w.error();
  const char* uri = webkit_web_view_get_uri((*w)->web_view());
  if (uri == nullptr) return Error{"the window shows no page"};
  return std::string(uri);
}

Result<void> LinuxPlatform::navigate(std::string_view label, const std::string& url) {
  auto w = web_window_of(label);
  if (!w) return w.error();
  // Loading is asynchronous, so success means only that the load was started.
  webkit_web_view_load_uri((*w)->web_view(), url.c_str());
  return success();
}

// Monitors are listed in GDK's index order.
std::vector<Monitor> LinuxPlatform::monitors() {
  std::vector<Monitor> list;
  GdkDisplay* display = gdk_display_get_default();
  for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
    list.push_back(monitor_from_gdk(gdk_display_get_monitor(display, i)));
  }
  return list;
}

// Some setups name no primary monitor, which gives nullopt.
std::optional<Monitor> LinuxPlatform::primary_monitor() {
  GdkMonitor* monitor = gdk_display_get_primary_monitor(gdk_display_get_default());
  if (monitor == nullptr) return std::nullopt;
  return monitor_from_gdk(monitor);
}

// Off the UI thread this posts itself to the UI thread and reports success at once, so an unknown
// label found on that later run is not reported. The label and the event name are copied, because
// the views may not outlive the call.
Result<void> LinuxPlatform::emit_to(std::string_view label, std::string_view event,
                                    const nlohmann::json& payload) {
  if (!g_main_context_is_owner(g_main_context_default())) {
    post_to_ui([this, target = std::string(label), name = std::string(event), payload] {
      (void)emit_to(target, name, payload);
    });
    return success();
  }
  auto w = web_window_of(label);
  if (!w) return w.error();
  // The event is recorded on the test channel before it is dispatched to the page.
  TestChannel::instance().record("event", {{"target", label}, {"event", event}, {"payload", payload}});
  (*w)->dispatch(event, payload);
  return success();
}

}  // namespace norvane::linux_shell
