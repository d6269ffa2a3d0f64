// The window sequences: showing, placing and raising the main window, the quick-add
// toggle, and closing that only hides.
#pragma once

#include <string_view>

#include "app/platform.hpp"
#include "app/result.hpp"

namespace norvane {

inline constexpr std::string_view main_label = "main";
inline constexpr std::string_view task_label = "task";

inline constexpr std::string_view quick_add_event = "shortcut:quick-add";

// The title-bar pairs the page's light and dark themes use.
const TitlebarColors& light_titlebar();
const TitlebarColors& dark_titlebar();

// Places the main window bottom-right and raises it; with `emit_quick_add` the page is then
// told to focus quick add. A missing main window is not an error.
Result<void> show_main_window(Platform& platform, bool emit_quick_add);

// Moves a window to the bottom-right corner of its monitor's work area.
Result<void> place_bottom_right(Platform& platform, std::string_view label);

// Show, unminimize, then a brief keep-above so the window reaches the front even when
// another application has the focus.
Result<void> bring_main_to_front(Platform& platform);

// Hides a visible main window, otherwise shows it with the quick-add event.
Result<void> toggle_quick_add(Platform& platform);

// Close requests hide the window instead; returns whether the close must be cancelled.
bool hide_on_close(Platform& platform, std::string_view label, WindowEvent event);

}  // namespace norvane
