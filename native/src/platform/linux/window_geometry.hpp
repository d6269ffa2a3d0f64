// Conversions between GTK's logical window geometry and the physical pixels the app logic
// works in.
#pragma once

#include <gtk/gtk.h>

#include "app/placement.hpp"

namespace norvane::linux_shell {

Rect scaled(const GdkRectangle& r, int scale);

// The monitor a window stands on (the primary one when GDK cannot tell); realizes a
// hidden window to locate it, which does not show it.
GdkMonitor* monitor_of(GtkWindow* window);

Monitor monitor_from_gdk(GdkMonitor* monitor);

// A client-side decorated window keeps a margin (shadow or resize border) around what GTK
// calls its size and position; the X window, which is what the desktop places, includes it.
int decoration_margin(GtkWindow* window);

int scale_of(GtkWindow* window);

}  // namespace norvane::linux_shell
