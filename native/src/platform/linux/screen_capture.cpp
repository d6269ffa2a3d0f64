// Screen capture on X11: RandR monitors as the displays, XGetImage of the root window for
// the pixels, converted to RGBA by the visual's colour masks.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xrandr.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <gdk/gdkx.h>

#include <cstring>
#include <memory>

#include "platform/linux/linux_platform.hpp"

namespace norvane::linux_shell {
namespace {

::Display* x_display() {
  // Null when GDK has no default display or the display is not an X11 one; both public entry
  // points turn that into an error.
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) return nullptr;
  return gdk_x11_display_get_xdisplay(display);
}

// Counts the mask's trailing zero bits: 0xFF00 gives 8. A zero mask gives 0 instead of looping
// forever.
int mask_shift(unsigned long mask) {
  int shift = 0;
  while (mask != 0 && (mask & 1) == 0) {
    mask >>= 1;
    ++shift;
  }
  return shift;
}

uint8_t channel(unsigned long pixel, unsigned long mask, int shift) {
  // max is the channel's largest raw value, and scaling by 255/max widens narrow channels: in a
  // 5-bit channel, 31 gives 255 and 16 gives 16*255/31 = 131.
  const unsigned long max = mask >> shift;
  if (max == 0) return 0;
  return static_cast<uint8_t>(((pixel & mask) >> shift) * 255 / max);
}

// Most screens store 32-bit pixels as B, G, R, X bytes (little-endian 0xXXRRGGBB); a word
// swap of red and blue with alpha set gives R, G, B, A. Written so the compiler vectorises it.
void convert_bgrx_row(const char* row, char* out, int width) {
  for (int x = 0; x < width; ++x) {
    uint32_t p;
    std::memcpy(&p, row + x * 4, 4);
    // For example, p = 0xFF112233 (B 0x33, G 0x22, R 0x11) gives q = 0xFF332211, stored as the
    // bytes 11 22 33 FF, that is R, G, B, A.
    const uint32_t q = (p & 0x0000FF00u) | ((p >> 16) & 0xFFu) | ((p & 0xFFu) << 16) | 0xFF000000u;
    std::memcpy(out + x * 4, &q, 4);
  }
}

// Any other layout goes through the visual's masks pixel by pixel.
void convert_row_by_masks(XImage* image, int y, uint8_t* out) {
  // The shifts depend only on the masks, so they are computed once per row instead of once per
  // pixel.
  const int rs = mask_shift(image->red_mask), gs = mask_shift(image->green_mask),
            bs = mask_shift(image->blue_mask);
  for (int x = 0; x < image->width; ++x, out += 4) {
    // XGetPixel decodes any depth and byte order, which makes this path slower than the word swap.
    const unsigned long pixel = XGetPixel(image, x, y);
    out[0] = channel(pixel, image->red_mask, rs);
    out[1] = channel(pixel, image->green_mask, gs);
    out[2] = channel(pixel, image->blue_mask, bs);
    out[3] = 255;
  }
}


std::string rgba_of(XImage* image) {
  // Output rows are packed at width*4 bytes, while source rows below advance by bytes_per_line,
  // which can include padding.
  std::string rgba(static_cast<std::size_t>(image->width) * image->height * 4, '\0');
  // The word-swap path is used only for this exact layout; every other layout goes through the
  // masks.
  const bool bgrx = image->bits_per_pixel == 32 && image->byte_order == LSBFirst &&
                    image->red_mask == 0xFF0000 && image->green_mask == 0xFF00 &&
                    image->blue_mask == 0xFF;
  for (int y = 0; y < image->height; ++y) {
    const char* row = image->data + static_cast<std::size_t>(y) * image->bytes_per_line;
    char* out = rgba.data() + static_cast<std::size_t>(y) * image->width * 4;
    if (bgrx) {
      convert_bgrx_row(row, out, image->width);
    } else {
      convert_row_by_masks(image, y, reinterpret_cast<uint8_t*>(out));
    }
  }
  return rgba;
}

// The pixels through shared memory (MIT-SHM): several times faster than XGetImage, which
// copies them through the X connection. Null when the server cannot share memory.
RgbaImage* capture_shared(::Display* x, const Rect& area) {
  if (!XShmQueryExtension(x)) return nullptr;
  const int screen = DefaultScreen(x);
  XShmSegmentInfo segment{};
  // The image is created without a buffer, so the segment can be sized from the row stride that it
  // picks.
  XImage* image = XShmCreateImage(x, DefaultVisual(x, screen), DefaultDepth(x, screen), ZPixmap,
                                  nullptr, &segment, area.width, area.height);
  if (image == nullptr) return nullptr;
  // IPC_PRIVATE with mode 0600 creates a new segment that only this user can access.
  segment.shmid = shmget(IPC_PRIVATE, static_cast<std::size_t>(image->bytes_per_line) * image->height,
                         IPC_CREAT | 0600);
  RgbaImage* result = nullptr;
  if (segment.shmid >= 0) {
    // shmat signals failure with (void*)-1, which is tested before attaching and again before
    // detaching.
    segment.shmaddr = image->data = static_cast<char*>(shmat(segment.shmid, nullptr, 0));
    segment.readOnly = False;
    GdkDisplay* gdk_display = gdk_display_get_default();
    // X errors arrive asynchronously; the XSync inside the trap flushes them so that the pop
    // reports them.
    gdk_x11_display_error_trap_push(gdk_display);
    const bool attached = image->data != reinterpret_cast<char*>(-1) && XShmAttach(x, &segment);
    const bool got = attached && XShmGetImage(x, DefaultRootWindow(x), image, area.x, area.y, AllPlanes);
    XSync(x, False);
    // The server is detached whenever it attached, even when the capture failed, before the
    // segment is removed.
    if (attached) XShmDetach(x, &segment);
    const bool failed = gdk_x11_display_error_trap_pop(gdk_display) != 0;
    if (got && !failed) {
      result = new RgbaImage{static_cast<uint32_t>(image->width), static_cast<uint32_t>(image->height),
                             rgba_of(image)};
    }
    if (image->data != reinterpret_cast<char*>(-1)) shmdt(segment.shmaddr);
    // IPC_RMID marks the segment for removal; it is freed once nothing is attached to it.
    shmctl(segment.shmid, IPC_RMID, nullptr);
  }
  // Clearing data stops XDestroyImage from freeing the shared buffer, which it did not allocate.
  image->data = nullptr;
  XDestroyImage(image);
  return result;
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
    // Monitors without a name atom get an empty name.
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
  // Shared memory is tried first; the unique_ptr owns the heap image, and a null result falls back
  // to XGetImage.
  if (std::unique_ptr<RgbaImage> shared{capture_shared(x, display.bounds)}) {
    return std::move(*shared);
  }
  GdkDisplay* gdk_display = gdk_display_get_default();
  gdk_x11_display_error_trap_push(gdk_display);
  XImage* image = XGetImage(x, DefaultRootWindow(x), display.bounds.x, display.bounds.y,
                            static_cast<unsigned>(display.bounds.width),
                            static_cast<unsigned>(display.bounds.height), AllPlanes, ZPixmap);
  const int error = gdk_x11_display_error_trap_pop(gdk_display);
  // An area outside the root window, for example, is caught by the error trap; a null image or any
  // trapped error gives the same failure.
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
