// Geometry helpers shared by the window operations.
#include "platform/linux/window_geometry.hpp"

#include <algorithm>

namespace norvane::linux_shell {

Rect scaled(const GdkRectangle& r, int scale) {
  // Multiplies every field, so {10, 20, 300, 200} at scale 2 becomes {20, 40, 600, 400}.
  return Rect{r.x * scale, r.y * scale, r.width * scale, r.height * scale};
}

GdkMonitor* monitor_of(GtkWindow* window) {
  GtkWidget* widget = GTK_WIDGET(window);
  // Realizing creates the GdkWindow that gdk_display_get_monitor_at_window needs, without mapping
  // the window.
  if (!gtk_widget_get_realized(widget)) gtk_widget_realize(widget);
  GdkDisplay* display = gtk_widget_get_display(widget);
  GdkMonitor* monitor = gdk_display_get_monitor_at_window(display, gtk_widget_get_window(widget));
  return monitor != nullptr ? monitor : gdk_display_get_primary_monitor(display);
}

Monitor monitor_from_gdk(GdkMonitor* monitor) {
  // The scale is held at 1 or more, so the geometry is never zeroed. A null model becomes an empty
  // string.
  const int scale = std::max(1, gdk_monitor_get_scale_factor(monitor));
  GdkRectangle geometry{};
  GdkRectangle workarea{};
  gdk_monitor_get_geometry(monitor, &geometry);
  gdk_monitor_get_workarea(monitor, &workarea);
  const char* model = gdk_monitor_get_model(monitor);
  return Monitor{scaled(geometry, scale), scaled(workarea, scale), static_cast<double>(scale),
                 model != nullptr ? model : ""};
}

int decoration_margin(GtkWindow* window) {
  if (!gtk_window_get_decorated(window)) return 0;
  // Measured once, on the fresh window: later the X window and GTK's size differ while a
  // resize is pending, and the margin itself never changes.
  constexpr const char* key = "norvane-decoration-margin";
  // The cache stores margin + 1 because an unset key reads as 0. A measured margin of 0 is
  // therefore stored as 1 and still counts as cached.
  if (auto cached = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(window), key)); cached > 0) {
    return cached - 1;
  }
  GtkWidget* widget = GTK_WIDGET(window);
  if (!gtk_widget_get_realized(widget)) gtk_widget_realize(widget);
  int width = 0;
  gtk_window_get_size(window, &width, nullptr);
  // Half the width difference is one side's margin. An X window 460 wide around a GTK width of 430
  // gives 15, and a negative difference counts as 0.
  const int margin = std::max(0, (gdk_window_get_width(gtk_widget_get_window(widget)) - width) / 2);
  g_object_set_data(G_OBJECT(window), key, GINT_TO_POINTER(margin + 1));
  return margin;
}

int scale_of(GtkWindow* window) {
  return std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(window)));
}

}  // namespace norvane::linux_shell
