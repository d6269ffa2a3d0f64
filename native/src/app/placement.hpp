// Where the main window goes: the bottom-right corner of its monitor's work area.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/geometry.hpp"

namespace norvane {

struct Monitor {
  Rect bounds;                    // the whole monitor
  std::optional<Rect> work_area;  // the monitor minus panels, when the desktop reports it
  double scale = 1.0;
  std::string name;
};

// 16 logical pixels at the monitor's scale, truncated toward zero and clamped to 32 bits;
// a scale that is not a number gives no margin at all.
int32_t corner_margin(double scale);

// Outer top-left position that puts a window of `outer` size at the bottom-right corner.
// A window larger than the area gets a negative offset: it is not clamped, so its bottom
// edge (with the margin) stays visible.
Point bottom_right_position(const Monitor& monitor, Size outer);

}  // namespace norvane
