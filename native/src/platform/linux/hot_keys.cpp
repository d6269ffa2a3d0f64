// X errors of a grab arrive asynchronously; GDK's error trap synchronises after each grab,
// so an error is attributed to the combination that caused it.
#include "platform/linux/hot_keys.hpp"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>

#include <cstring>

namespace norvane::linux_shell {
namespace {

// Num Lock is Mod2 on every common X keymap.
constexpr unsigned num_lock_mask = Mod2Mask;
// X matches a passive grab's modifier state exactly, so each combination is grabbed four times,
// once per Caps Lock / Num Lock state, or Ctrl+Shift would not fire while a lock is on.
constexpr unsigned ignored_masks[] = {0, LockMask, num_lock_mask, LockMask | num_lock_mask};
// Only these modifiers are compared when a key event arrives. Lock and Mod2 are left out, so for
// example a press with Caps Lock on still matches the plain Ctrl+Shift grab.
constexpr unsigned relevant_masks = ShiftMask | ControlMask | Mod1Mask | Mod3Mask | Mod4Mask | Mod5Mask;

// The two ways a physical key is looked up: by XKB key name first, then by keysym.
struct KeyPosition {
  const char* xkb_name;  // the key's position in XKB terms
  KeySym us_keysym;      // what a US layout prints on it, if the keymap has no names
};

// The return after the switch covers a value outside the listed enumerators and falls back to the
// space bar.
KeyPosition position_of(PhysicalKey key) {
  switch (key) {
    case PhysicalKey::space: return {"SPCE", XK_space};
    case PhysicalKey::s: return {"AC02", XK_s};
    case PhysicalKey::m: return {"AB07", XK_m};
    case PhysicalKey::l: return {"AC09", XK_l};
  }
  return {"SPCE", XK_space};
}

// Returns 0 when neither lookup finds the key. X never uses keycode 0, so 0 doubles as "not
// found", which grab reports as a missing key.
unsigned keycode_of(::Display* display, PhysicalKey key) {
  const KeyPosition position = position_of(key);
  unsigned found = 0;
  if (XkbDescPtr xkb = XkbGetMap(display, 0, XkbUseCoreKbd)) {
    if (XkbGetNames(display, XkbKeyNamesMask, xkb) == Success && xkb->names != nullptr &&
        xkb->names->keys != nullptr) {
      // The `found == 0` condition stops the scan at the first key whose name matches. strncmp is
      // bounded by XkbKeyNameLength because a four-character XKB key name need not end in a NUL.
      for (int code = xkb->min_key_code; code <= xkb->max_key_code && found == 0; ++code) {
        if (std::strncmp(xkb->names->keys[code].name, position.xkb_name, XkbKeyNameLength) == 0) {
          found = static_cast<unsigned>(code);
        }
      }
    }
    // Passing True frees the whole description, including the names fetched into it.
    XkbFreeKeyboard(xkb, 0, True);
  }
  // This is reached when the keymap has no names or no key carries that name. This lookup depends
  // on the active layout, unlike the name lookup.
  if (found == 0) found = XKeysymToKeycode(display, position.us_keysym);
  return found;
}

// Turns an X error code, such as BadAccess, into the server's readable text; longer texts are cut
// at 255 characters.
std::string error_text(::Display* display, int code) {
  char text[256] = {};
  XGetErrorText(display, code, text, sizeof text);
  return text;
}

}  // namespace

// Without an X11 display grab never succeeds, so there is nothing to ungrab. The filter is removed
// before ungrabbing so that no event reaches an object being destroyed.
HotKeys::~HotKeys() {
  GdkDisplay* gdk_display = gdk_display_get_default();
  if (gdk_display == nullptr || !GDK_IS_X11_DISPLAY(gdk_display)) return;
  if (filtering_) gdk_window_remove_filter(gdk_get_default_root_window(), filter_cb, this);
  ::Display* display = GDK_DISPLAY_XDISPLAY(gdk_display);
  Window root = DefaultRootWindow(display);
  // Errors from ungrabbing, for example on keys already released by the server, are discarded.
  gdk_x11_display_error_trap_push(gdk_display);
  for (const auto& g : grabs_) XUngrabKey(display, g.keycode, g.modifiers, root);
  gdk_x11_display_error_trap_pop_ignored(gdk_display);
}

// Succeeds only if all four lock variants were grabbed. On the first X error the variants taken so
// far are ungrabbed and nothing is recorded in grabs_.
Result<void> HotKeys::grab(const HotKey& hot_key, HotKeyHandler handler) {
  GdkDisplay* gdk_display = gdk_display_get_default();
  if (gdk_display == nullptr || !GDK_IS_X11_DISPLAY(gdk_display)) {
    return Error{"global shortcuts need an X11 display"};
  }
  ::Display* display = GDK_DISPLAY_XDISPLAY(gdk_display);
  Window root = DefaultRootWindow(display);
  const unsigned keycode = keycode_of(display, hot_key.key);
  if (keycode == 0) return Error{"the key does not exist on this keyboard"};
  // Only Ctrl and Shift come from the HotKey. Ctrl+Shift gives ControlMask|ShiftMask, which the
  // loop below combines with 0, LockMask, Mod2Mask and both.
  const unsigned modifiers = (hot_key.ctrl ? ControlMask : 0) | (hot_key.shift ? ShiftMask : 0);

  std::vector<unsigned> taken;
  for (unsigned extra : ignored_masks) {
    gdk_x11_display_error_trap_push(gdk_display);
    XGrabKey(display, static_cast<int>(keycode), modifiers | extra, root, False, GrabModeAsync,
             GrabModeAsync);
    // Popping the trap synchronises with the server, so the returned code belongs to this very
    // grab.
    const int code = gdk_x11_display_error_trap_pop(gdk_display);
    if (code != 0) {
      // Half a shortcut would fire only with some lock states; give all of it back.
      gdk_x11_display_error_trap_push(gdk_display);
      for (unsigned m : taken) XUngrabKey(display, static_cast<int>(keycode), m, root);
      gdk_x11_display_error_trap_pop_ignored(gdk_display);
      return Error{error_text(display, code)};
    }
    // Recorded only after the server accepted it, so the rollback above ungrabs exactly what was
    // granted.
    taken.push_back(modifiers | extra);
  }
  // One entry per lock variant, each holding its own copy of the handler.
  for (unsigned m : taken) grabs_.push_back({keycode, m, handler});
  // A single filter serves all grabs. filtering_ tells the destructor that there is a filter to
  // remove.
  if (!filtering_) {
    gdk_window_add_filter(gdk_get_default_root_window(), filter_cb, this);
    filtering_ = true;
  }
  return success();
}

// Traced example: Ctrl+Shift+S with Num Lock on arrives with state ControlMask|ShiftMask|Mod2Mask.
// Masking leaves ControlMask|ShiftMask, which equals the first recorded variant, so the handler
// runs once and the loop stops.
GdkFilterReturn HotKeys::filter_cb(GdkXEvent* gdk_xevent, GdkEvent*, gpointer data) {
  auto* self = static_cast<HotKeys*>(data);
  auto* xevent = static_cast<XEvent*>(gdk_xevent);
  if (xevent->type != KeyPress && xevent->type != KeyRelease) return GDK_FILTER_CONTINUE;
  const unsigned state = xevent->xkey.state & relevant_masks;
  for (const auto& g : self->grabs_) {
    if (g.keycode != xevent->xkey.keycode || (g.modifiers & relevant_masks) != state) continue;
    // A copy: the handler may register or drop grabs.
    HotKeyHandler handler = g.handler;
    // The handler gets true for a press and false for a release.
    handler(xevent->type == KeyPress);
    // Removing the event keeps GDK from handling the grabbed key as ordinary input.
    return GDK_FILTER_REMOVE;
  }
  return GDK_FILTER_CONTINUE;
}

}  // namespace norvane::linux_shell
