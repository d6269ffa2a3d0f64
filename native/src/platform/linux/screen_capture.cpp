// Screen capture on X11: RandR monitors as the displays, XGetImage of the root window for
// the pixels, converted to RGBA by the visual's colour masks.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>
#include <gdk/gdkx.h>

#include "platform/linux/linux_platform.hpp"

namespace norvane::linux_shell {
namespace {

::Display* x_display() {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) return nullptr;
  return gdk_x11_display_get_xdisplay(display);
}

int mask_shift(unsigned long mask) {
  int shift = 0;
  while (mask != 0 && (mask & 1) == 0) {
    mask >>= 1;
    ++shift;
  }
  return shift;
}

uint8_t channel(unsigned long pixel, unsigned long mask, int shift) {
  const unsigned long max = mask >> shift;
  if (max == 0) return 0;
  return static_cast<uint8_t>(((pixel & mask) >> shift) * 255 / max);
}

// Reads the pixels straight from a 32-bit image and falls back to XGetPixel otherwise.
std::string rgba_of(XImage* image) {
  std::string rgba(static_cast<std::size_t>(image->width) * image->height * 4, '\0');
  const int rs = mask_shift(image->red_mask), gs = mask_shift(image->green_mask),
            bs = mask_shift(image->blue_mask);
  const bool direct = image->bits_per_pixel == 32 && image->byte_order == LSBFirst;
  auto* out = reinterpret_cast<uint8_t*>(rgba.data());
  for (int y = 0; y < image->height; ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(image->data + static_cast<std::size_t>(y) * image->bytes_per_line);
    for (int x = 0; x < image->width; ++x, out += 4) {
      const unsigned long pixel = direct ? row[x] : XGetPixel(image, x, y);
      out[0] = channel(pixel, image->red_mask, rs);
      out[1] = channel(pixel, image->green_mask, gs);
      out[2] = channel(pixel, image->blue_mask, bs);
      out[3] = 255;
    }
  }
  return rgba;
}

}  // namespace

Result<std::vector<norvane::Display>> LinuxPlatform::list_displays() {
  ::Display* x = x_display();
  if (x == nullptr) return Error{"Screen capture needs an X11 display"};
  int count = 0;
  XRRMonitorInfo* monitors = XRRGetMonitors(x, DefaultRootWindow(x), True, &count);
  if (monitors == nullptr) return Error{"Could not list the displays"};
  std::vector<norvane::Display> displays;
  for (int i = 0; i < count; ++i) {
    char* name = monitors[i].name != None ? XGetAtomName(x, monitors[i].name) : nullptr;
    displays.push_back({name != nullptr ? name : "",
                        {monitors[i].x, monitors[i].y, monitors[i].width, monitors[i].height}});
    if (name != nullptr) XFree(name);
  }
  XRRFreeMonitors(monitors);
  return displays;
}

Result<RgbaImage> LinuxPlatform::capture_display(const norvane::Display& display) {
  ::Display* x = x_display();
  if (x == nullptr) return Error{"Screen capture needs an X11 display"};
  GdkDisplay* gdk_display = gdk_display_get_default();
  gdk_x11_display_error_trap_push(gdk_display);
  XImage* image = XGetImage(x, DefaultRootWindow(x), display.bounds.x, display.bounds.y,
                            static_cast<unsigned>(display.bounds.width),
                            static_cast<unsigned>(display.bounds.height), AllPlanes, ZPixmap);
  const int error = gdk_x11_display_error_trap_pop(gdk_display);
  if (image == nullptr || error != 0) {
    if (image != nullptr) XDestroyImage(image);
    return Error{"Could not capture the display"};
  }
  RgbaImage result{static_cast<uint32_t>(image->width), static_cast<uint32_t>(image->height),
                   rgba_of(image)};
  XDestroyImage(image);
  return result;
}

}  // namespace norvane::linux_shell
