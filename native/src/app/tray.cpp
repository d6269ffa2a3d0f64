// Errors of the window sequences started from the tray are dropped: the tray stays usable
// whatever happened to the window.
#include "app/tray.hpp"

#include "app/windows.hpp"

namespace norvane {

TrayModel tray_model(const Identity& identity) {
  return {identity.product_name,
          {{"open", "Open quick add"}, {"hide", "Hide"}, {"", ""}, {"quit", "Quit"}}};
}

void on_tray_menu(Platform& platform, std::string_view entry_id) {
  if (entry_id == "open") {
    (void)show_main_window(platform, true);
  } else if (entry_id == "hide") {
    if (platform.has_window(main_label)) (void)platform.hide(main_label);
  } else if (entry_id == "quit") {
    platform.quit(0);
  }
}

void on_tray_event(Platform& platform, const TrayEvent& event) {
  if (event.kind == TrayEventKind::click && event.button == MouseButton::left && event.released) {
    (void)show_main_window(platform, true);
  }
}

Result<void> build_tray(Platform& platform, const Identity& identity) {
  return platform.create_tray(
      tray_model(identity), [&platform](std::string_view id) { on_tray_menu(platform, id); },
      [&platform](const TrayEvent& event) { on_tray_event(platform, event); });
}

}  // namespace norvane
