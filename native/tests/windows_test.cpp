// The window sequences against the fake platform: order of steps, stop at the first error,
// the quick-add event only after the window is up, and close-to-hide.
#include <gtest/gtest.h>

#include "app/windows.hpp"
#include "fake_platform.hpp"

namespace norvane {
namespace {

using testing::FakePlatform;

// The eight platform calls a full show makes, in order: read the monitor, read the outer size,
// move, show, unminimize, put on top, focus, then drop on-top.
const std::vector<std::string> full_show_sequence = {
    "monitor main", "outer_size main", "move main", "show main",
    "unminimize main", "on_top main", "focus main", "not_on_top main"};

TEST(ShowMainWindow, PlacesThenRaisesThenEmitsQuickAdd) {
  FakePlatform platform;
  ASSERT_TRUE(show_main_window(platform, true));
  auto expected = full_show_sequence;
  // The quick-add emit is recorded as a call after every window step.
  expected.push_back("emit shortcut:quick-add");
  EXPECT_EQ(platform.calls, expected);
  // The window sits 16 pixels from the bottom-right corner: x = 1920 - 360 - 16 = 1544 and y =
  // 1040 - 726 - 16 = 298, from the fake monitor and outer size.
  EXPECT_EQ(platform.windows["main"].position, (Point{1920 - 360 - 16, 1040 - 726 - 16}));
  EXPECT_TRUE(platform.windows["main"].visible);
  EXPECT_FALSE(platform.windows["main"].always_on_top);
  ASSERT_EQ(platform.emitted.size(), 1u);
  EXPECT_EQ(platform.emitted[0].target, EventTarget::main_window);
  EXPECT_TRUE(platform.emitted[0].payload.is_null());
}

TEST(ShowMainWindow, WithoutTheFlagEmitsNothing) {
  FakePlatform platform;
  ASSERT_TRUE(show_main_window(platform, false));
  EXPECT_EQ(platform.calls, full_show_sequence);
  EXPECT_TRUE(platform.emitted.empty());
}

TEST(ShowMainWindow, StopsAtTheFirstFailingStepWithItsError) {
  // Each step is made to fail in turn; failing + 1 recorded calls means the failing step itself
  // ran and nothing after it, and no event is sent on any failure.
  for (std::size_t failing = 0; failing < full_show_sequence.size(); ++failing) {
    FakePlatform platform;
    platform.failing[full_show_sequence[failing]] = "boom " + std::to_string(failing);
    auto result = show_main_window(platform, true);
    ASSERT_FALSE(result) << full_show_sequence[failing];
    EXPECT_EQ(result.error().message, "boom " + std::to_string(failing));
    EXPECT_EQ(platform.calls.size(), failing + 1) << "steps after the failure must not run";
    EXPECT_TRUE(platform.emitted.empty());
  }
}

// With no monitor, outer_size and move are skipped, so "show main" follows "monitor main"
// directly.
TEST(ShowMainWindow, WithoutAMonitorSkipsPlacementButStillRaises) {
  FakePlatform platform;
  platform.windows["main"].monitor.reset();
  ASSERT_TRUE(show_main_window(platform, false));
  EXPECT_EQ(platform.calls.front(), "monitor main");
  EXPECT_EQ(platform.calls[1], "show main");
}

// With no "main" window the show returns success without a single platform call.
TEST(ShowMainWindow, AMissingMainWindowIsNotAnError) {
  FakePlatform platform;
  platform.windows.erase("main");
  EXPECT_TRUE(show_main_window(platform, false));
  EXPECT_TRUE(platform.calls.empty());
}

TEST(ToggleQuickAdd, HidesAVisibleWindowAndShowsAHiddenOne) {
  FakePlatform platform;
  // The fake window starts hidden, so the first toggle shows it and sends quick-add, and the
  // second hides it.
  ASSERT_TRUE(toggle_quick_add(platform));
  EXPECT_TRUE(platform.windows["main"].visible);
  ASSERT_EQ(platform.emitted.size(), 1u);
  EXPECT_EQ(platform.emitted[0].event, "shortcut:quick-add");

  ASSERT_TRUE(toggle_quick_add(platform));
  EXPECT_FALSE(platform.windows["main"].visible);
  EXPECT_EQ(platform.emitted.size(), 1u) << "hiding emits nothing";
}

// A failed visibility query is returned at once, with no show or hide attempted.
TEST(ToggleQuickAdd, AFailedVisibilityQueryEndsWithItsError) {
  FakePlatform platform;
  platform.failing["is_visible main"] = "no answer";
  auto result = toggle_quick_add(platform);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "no answer");
  EXPECT_EQ(platform.calls, std::vector<std::string>{"is_visible main"});
}

TEST(HideOnClose, CancelsTheCloseAndHidesOnlyOnCloseRequests) {
  FakePlatform platform;
  platform.windows["task"].visible = true;
  // Events other than close_requested return false, letting the event proceed and leaving the
  // window as it was.
  EXPECT_FALSE(hide_on_close(platform, "task", WindowEvent::other));
  EXPECT_TRUE(platform.windows["task"].visible);
  EXPECT_TRUE(hide_on_close(platform, "task", WindowEvent::close_requested));
  EXPECT_FALSE(platform.windows["task"].visible);

  // A hiding error is dropped: the close is still cancelled.
  platform.failing["hide task"] = "cannot hide";
  EXPECT_TRUE(hide_on_close(platform, "task", WindowEvent::close_requested));
}

}  // namespace
}  // namespace norvane
