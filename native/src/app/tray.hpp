// The tray icon's menu and what its entries and clicks do.
#pragma once

#include <string_view>

#include "app/config.hpp"
#include "app/platform.hpp"
#include "app/result.hpp"

namespace norvane {

TrayModel tray_model(const Identity& identity);

// "open" raises the main window with quick add, "hide" hides it, "quit" ends the process
// with code 0; any other id does nothing.
void on_tray_menu(Platform& platform, std::string_view entry_id);

// Only a released left click raises the main window.
void on_tray_event(Platform& platform, const TrayEvent& event);

Result<void> build_tray(Platform& platform, const Identity& identity);

}  // namespace norvane
