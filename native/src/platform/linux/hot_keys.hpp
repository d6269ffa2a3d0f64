// System-wide shortcuts as passive key grabs on the X root window. Keys are found by their
// physical position (the XKB key name of the US-layout key), so Ctrl+Shift+S is the same
// key under any layout.
#pragma once

#include <gdk/gdk.h>

#include <vector>

#include "app/platform.hpp"

namespace norvane::linux_shell {

class HotKeys {
 public:
  HotKeys() = default;
  ~HotKeys();
  HotKeys(const HotKeys&) = delete;
  HotKeys& operator=(const HotKeys&) = delete;

  // Grabs the combination with every Caps Lock / Num Lock state; an X error (another
  // client holds the combination) ungrabs what was taken and is returned as its text.
  Result<void> grab(const HotKey& hot_key, HotKeyHandler handler);

 private:
  struct Grab {
    unsigned keycode;
    unsigned modifiers;
    HotKeyHandler handler;
  };

  static GdkFilterReturn filter_cb(GdkXEvent* xevent, GdkEvent*, gpointer self);

  std::vector<Grab> grabs_;
  bool filtering_ = false;
};

}  // namespace norvane::linux_shell
