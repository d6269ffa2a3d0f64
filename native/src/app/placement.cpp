// Placement maths in 64-bit so that huge areas or sizes cannot overflow before clamping.
#include "app/placement.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace norvane {
namespace {

constexpr double margin_logical_px = 16.0;

// Clamps before the cast because converting a double outside the int32 range is undefined. NaN is
// excluded earlier, in corner_margin.
int32_t clamp_to_i32(double value) {
  constexpr double lo = std::numeric_limits<int32_t>::min();
  constexpr double hi = std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(std::clamp(value, lo, hi));
}

int32_t clamp_to_i32(int64_t value) {
  return static_cast<int32_t>(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

}  // namespace

// Worked values: scale 1.25 gives 20, scale 1.5 gives 24, and scale 0.9 gives 14 (14.4 truncated).
// A negative scale gives a negative margin.
int32_t corner_margin(double scale) {
  const double margin = std::trunc(scale * margin_logical_px);
  if (std::isnan(margin)) return 0;
  return clamp_to_i32(margin);
}

Point bottom_right_position(const Monitor& monitor, Size outer) {
  const Rect area = monitor.work_area.value_or(monitor.bounds);
  const int64_t margin = corner_margin(monitor.scale);
  // Sums in 64 bits before clamping. For example, with area x 0, width 1920, window width 400 and
  // scale 1.0, x is 0 + 1920 − 400 − 16 = 1504.
  const int64_t x = int64_t{area.x} + area.width - outer.width - margin;
  const int64_t y = int64_t{area.y} + area.height - outer.height - margin;
  return Point{clamp_to_i32(x), clamp_to_i32(y)};
}

}  // namespace norvane
