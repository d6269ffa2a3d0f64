// Icons drawn with cairo. Each file is written to a temporary and renamed, so a desktop
// reading the icon never sees half a PNG.
#include "platform/linux/icons.hpp"

#include <cairo.h>
#include <gtk/gtk.h>

#include <glib/gstdio.h>

#include <algorithm>
#include <cmath>

#include "app/desktop_entry.hpp"

namespace norvane::linux_shell {
namespace {

// Adds a closed path for a square from (0,0) to (size,size) whose corner radius is 22% of the
// size, for example 7.04 for size 32. The corners are traced clockwise starting top right.
void rounded_square(cairo_t* cr, double size) {
  const double r = size * 0.22;
  cairo_new_sub_path(cr);
  cairo_arc(cr, size - r, r, r, -M_PI / 2, 0);
  cairo_arc(cr, size - r, size - r, r, 0, M_PI / 2);
  cairo_arc(cr, r, size - r, r, M_PI / 2, M_PI);
  cairo_arc(cr, r, r, r, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

// Returns a new ARGB32 surface that the caller must destroy. It fills a gradient from the top-left
// to the bottom-right corner, then strokes a three-point check mark on top.
cairo_surface_t* render_icon(int size) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
  cairo_t* cr = cairo_create(surface);
  const double s = size;
  cairo_pattern_t* fill = cairo_pattern_create_linear(0, 0, s, s);
  cairo_pattern_add_color_stop_rgb(fill, 0, 0.40, 0.36, 0.96);
  cairo_pattern_add_color_stop_rgb(fill, 1, 0.22, 0.18, 0.62);
  rounded_square(cr, s);
  cairo_set_source(cr, fill);
  cairo_fill(cr);
  cairo_pattern_destroy(fill);

  cairo_set_source_rgb(cr, 1, 1, 1);
  // The stroke is 11% of the size, but at least 1.5 pixels. A 16-pixel icon gets 1.76; the floor
  // only applies below about 13.6 pixels.
  cairo_set_line_width(cr, std::max(1.5, s * 0.11));
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_move_to(cr, s * 0.27, s * 0.52);
  cairo_line_to(cr, s * 0.44, s * 0.69);
  cairo_line_to(cr, s * 0.74, s * 0.33);
  cairo_stroke(cr);
  cairo_destroy(cr);
  return surface;
}

// The temporary sits beside the target, on the same file system, so the rename replaces the old
// file in one step.
Result<void> write_png(cairo_surface_t* surface, const std::string& path) {
  const std::string temporary = path + ".tmp";
  if (cairo_surface_write_to_png(surface, temporary.c_str()) != CAIRO_STATUS_SUCCESS) {
    return Error{"cannot write " + temporary};
  }
  if (g_rename(temporary.c_str(), path.c_str()) != 0) {
    return Error{"cannot replace " + path + ": " + g_strerror(errno)};
  }
  return success();
}

}  // namespace

// The folder is created with mode 0700, and an existing one is accepted. The sizes are written in
// icon_sizes order, and the first failure stops the loop; sizes written before it stay on disk.
Result<void> write_icon_pngs(const std::string& folder) {
  if (g_mkdir_with_parents(folder.c_str(), 0700) != 0) {
    return Error{"cannot create " + folder + ": " + g_strerror(errno)};
  }
  for (int size : icon_sizes) {
    cairo_surface_t* surface = render_icon(size);
    // The surface is destroyed before the result is checked, so it is freed on failure as well.
    auto written = write_png(surface, icon_file_path(folder, size));
    cairo_surface_destroy(surface);
    if (!written) return written;
  }
  return success();
}

// Builds four pixbufs from the drawn icon and hands them to GTK as the default list. The
// references taken here are dropped once the call has returned.
void install_default_window_icon() {
  GList* icons = nullptr;
  for (int size : {16, 32, 48, 64}) {
    cairo_surface_t* surface = render_icon(size);
    icons = g_list_append(icons, gdk_pixbuf_get_from_surface(surface, 0, 0, size, size));
    cairo_surface_destroy(surface);
  }
  gtk_window_set_default_icon_list(icons);
  g_list_free_full(icons, g_object_unref);
}

}  // namespace norvane::linux_shell

namespace norvane::linux_shell {

// Returns exactly size*size*4 bytes. Each pixel is read as a native 32-bit word and written out
// byte by byte, so the output order is A, R, G, B whatever the machine's byte order.
std::string icon_argb(int size) {
  cairo_surface_t* surface = render_icon(size);
  // Flushing makes all pending drawing visible in the raw data before it is read.
  cairo_surface_flush(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  std::string argb;
  argb.reserve(static_cast<std::size_t>(size) * size * 4);
  for (int y = 0; y < size; ++y) {
    // A row may be wider than size*4 bytes, so each row is found through the stride.
    const auto* row = reinterpret_cast<const uint32_t*>(data + y * stride);
    for (int x = 0; x < size; ++x) {
      const uint32_t p = row[x];
      const unsigned a = p >> 24;
      // Cairo stores colours premultiplied by alpha; the bus format does not.
      auto straight = [a](unsigned c) { return static_cast<char>(a == 0 ? 0 : std::min(255u, c * 255 / a)); };
      argb += static_cast<char>(a);
      argb += straight((p >> 16) & 0xFF);
      argb += straight((p >> 8) & 0xFF);
      argb += straight(p & 0xFF);
    }
  }
  cairo_surface_destroy(surface);
  return argb;
}

}  // namespace norvane::linux_shell
