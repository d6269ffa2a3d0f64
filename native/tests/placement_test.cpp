// The corner margin and the bottom-right position, in physical pixels.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app/placement.hpp"

namespace norvane {
namespace {

// The margin is 16 × scale truncated toward zero, so 1.1 gives 17.6 and then 17. NaN gives 0, and
// results outside int32 clamp to its limits.
TEST(CornerMargin, IsSixteenLogicalPixelsTruncatedAndClamped) {
  struct Case {
    double scale;
    int32_t margin;
  };
  const Case cases[] = {
      {1.0, 16},
      {1.25, 20},
      {1.5, 24},
      {1.75, 28},
      {1.1, 17},  // 17.6 truncates toward zero
      {2.0, 32},
      {0.0, 0},
      {std::nan(""), 0},
      {std::numeric_limits<double>::infinity(), std::numeric_limits<int32_t>::max()},
      {-1e12, std::numeric_limits<int32_t>::min()},
  };
  for (const auto& c : cases) EXPECT_EQ(corner_margin(c.scale), c.margin) << "scale " << c.scale;
}

// x = 1920 − 360 − 16 = 1544, and y uses the work area's bottom: 1040 − 726 − 16 = 298.
TEST(BottomRightPosition, UsesTheWorkAreaWhenKnown) {
  // A 1920×1080 monitor with a 40 px panel at the bottom.
  const Monitor monitor{{0, 0, 1920, 1080}, Rect{0, 0, 1920, 1040}, 1.0};
  EXPECT_EQ(bottom_right_position(monitor, {360, 726}), (Point{1920 - 360 - 16, 1040 - 726 - 16}));
}

// Without a work area the full monitor height is used: y = 1080 − 726 − 16 = 338.
TEST(BottomRightPosition, FallsBackToTheMonitorWithoutAWorkArea) {
  const Monitor monitor{{0, 0, 1920, 1080}, std::nullopt, 1.0};
  EXPECT_EQ(bottom_right_position(monitor, {360, 726}), (Point{1544, 338}));
}

// Rects read as x, y, width, height: the right edge is 1920 + 2880 and the bottom is 30 + 1590.
TEST(BottomRightPosition, ScalesTheMarginAndHonoursTheAreaOrigin) {
  // A second monitor to the right at 150 %: margin 24 physical pixels.
  const Monitor monitor{{1920, 0, 2880, 1620}, Rect{1920, 30, 2880, 1590}, 1.5};
  EXPECT_EQ(bottom_right_position(monitor, {540, 1089}),
            (Point{1920 + 2880 - 540 - 24, 30 + 1590 - 1089 - 24}));
}

// The position is not clamped: y = 728 − 900 − 16 = −188, above the area's top.
TEST(BottomRightPosition, LetsATallWindowStartAboveTheArea) {
  const Monitor monitor{{0, 0, 1366, 768}, Rect{0, 0, 1366, 728}, 1.0};
  const Point p = bottom_right_position(monitor, {360, 900});
  EXPECT_EQ(p.y, 728 - 900 - 16);
  EXPECT_LT(p.y, 0);
}

// A NaN scale gives margin 0, so x = 1920 − 360 = 1560 and y = 1080 − 700 = 380.
TEST(BottomRightPosition, NanScaleMeansNoMargin) {
  const Monitor monitor{{0, 0, 1920, 1080}, std::nullopt, std::nan("")};
  EXPECT_EQ(bottom_right_position(monitor, {360, 700}), (Point{1560, 380}));
}

}  // namespace
}  // namespace norvane
