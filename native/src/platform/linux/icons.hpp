// The application icon, drawn rather than shipped as artwork: a rounded indigo tile with a
// white check mark, at any pixel size.
#pragma once

#include <string>

#include "app/result.hpp"

namespace norvane::linux_shell {

inline constexpr int icon_sizes[] = {32, 16, 24, 48, 64, 256};

// Writes "icon-<size>.png" for every size into `folder`, replacing older files.
Result<void> write_icon_pngs(const std::string& folder);

// Makes the icon the default of every window of the program.
void install_default_window_icon();

}  // namespace norvane::linux_shell

namespace norvane::linux_shell {

// The icon as straight (not premultiplied) A R G B bytes, rows top to bottom, the pixel
// layout of tray icons on the session bus.
std::string icon_argb(int size);

}  // namespace norvane::linux_shell
