// Every sequence stops at its first failing step and hands that error to its caller, which
// decides whether the page sees it (commands) or it is dropped (tray, shortcuts, start-up).
#include "app/windows.hpp"

#include <nlohmann/json.hpp>

#include "app/placement.hpp"

namespace norvane {

const TitlebarColors& light_titlebar() {
  static const TitlebarColors pair{"#FAFAFC", "#151221"};
  return pair;
}

const TitlebarColors& dark_titlebar() {
  static const TitlebarColors pair{"#1C1A2B", "#F1EEF9"};
  return pair;
}

Result<void> place_bottom_right(Platform& platform, std::string_view label) {
  auto monitor = platform.current_monitor(label);
  if (!monitor) return monitor.error();
  // A window that stands on no monitor has no corner to go to; leaving it is not a fault.
  if (!monitor->has_value()) return success();
  auto outer = platform.outer_size(label);
  if (!outer) return outer.error();
  return platform.set_outer_position(label, bottom_right_position(**monitor, *outer));
}

Result<void> bring_main_to_front(Platform& platform) {
  if (!platform.has_window(main_label)) return success();
  if (auto r = platform.show(main_label); !r) return r;
  if (auto r = platform.unminimize(main_label); !r) return r;
  if (auto r = platform.set_always_on_top(main_label, true); !r) return r;
  if (auto r = platform.set_focus(main_label); !r) return r;
  return platform.set_always_on_top(main_label, false);
}

Result<void> show_main_window(Platform& platform, bool emit_quick_add) {
  if (platform.has_window(main_label)) {
    if (auto r = place_bottom_right(platform, main_label); !r) return r;
  }
  if (auto r = bring_main_to_front(platform); !r) return r;
  if (emit_quick_add) {
    // The page may not be listening yet; a lost event is harmless, the window is up.
    (void)platform.emit(EventTarget::main_window, quick_add_event, nullptr);
  }
  return success();
}

Result<void> toggle_quick_add(Platform& platform) {
  if (!platform.has_window(main_label)) return show_main_window(platform, true);
  auto visible = platform.is_visible(main_label);
  if (!visible) return visible.error();
  if (*visible) return platform.hide(main_label);
  return show_main_window(platform, true);
}

bool hide_on_close(Platform& platform, std::string_view label, WindowEvent event) {
  if (event != WindowEvent::close_requested) return false;
  (void)platform.hide(label);
  return true;
}

}  // namespace norvane
