// The capture sequence against the fake platform: saved geometry, the overlay, the
// restore, and the failure paths that leave the window for end_screen_capture to restore.
#include <gtest/gtest.h>

#include "app/capture.hpp"
#include "app/encoding.hpp"
#include "fake_platform.hpp"

namespace norvane {
namespace {

using testing::FakePlatform;

class Capture : public ::testing::Test {
 protected:
  // The task window sits on the right monitor at scale 1.5, whose work area is 40 px shorter than
  // its 1620 px height. Both displays are listed so the capture can match the monitor to one of
  // them.
  Capture() {
    auto& task = platform_.windows["task"];
    task.position = {100, 200};
    task.outer = {430, 676};
    task.visible = true;
    task.monitor = Monitor{{1920, 0, 2880, 1620}, Rect{1920, 0, 2880, 1580}, 1.5, "right"};
    platform_.displays = {{"left", {0, 0, 1920, 1080}}, {"right", {1920, 0, 2880, 1620}}};
  }

  JsonResult begin(const std::string& label = "task") {
    std::optional<JsonResult> answer;
    // The answer arrives only after the settle delay. It is checked once before and once after the
    // fake's timers run, and no answer at all becomes an error result.
    begin_screen_capture(platform_, state_, label, [&](JsonResult r) { answer.emplace(std::move(r)); });
    answered_before_delay_ = answer.has_value();
    platform_.run_timers();
    return answer ? std::move(*answer) : JsonResult(Error{"no answer"});
  }

  FakePlatform platform_;
  CaptureState state_;
  bool answered_before_delay_ = false;
};

TEST_F(Capture, CapturesTheWindowsMonitorAndCoversItWithTheHiddenWindow) {
  auto result = begin();
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_FALSE(answered_before_delay_) << "the picture is taken only after the settle delay";
  EXPECT_EQ((*result)["width"], 2);
  EXPECT_EQ((*result)["height"], 1);
  auto png = base64_decode((*result)["png_base64"].get<std::string>());
  ASSERT_TRUE(png);
  // The decoded data begins with the eight-byte PNG file signature.
  EXPECT_EQ(png->substr(0, 8), "\x89PNG\r\n\x1a\n");

  const auto& task = platform_.windows["task"];
  // Capture leaves the window hidden, undecorated and on top, stretched over the whole monitor at
  // {1920, 0} with size 2880 by 1620.
  EXPECT_FALSE(task.visible) << "shown only by show_capture_window";
  EXPECT_FALSE(task.decorated);
  EXPECT_TRUE(task.always_on_top);
  EXPECT_EQ(task.position, (Point{1920, 0}));
  EXPECT_EQ(task.outer, (Size{2880, 1620}));
  EXPECT_NE(std::find(platform_.calls.begin(), platform_.calls.end(), "capture right"),
            platform_.calls.end());
  EXPECT_NE(std::find(platform_.calls.begin(), platform_.calls.end(), "wait 180"),
            platform_.calls.end());
}

TEST_F(Capture, EndRestoresTheSavedGeometryThenASecondEndPlacesBottomRight) {
  ASSERT_TRUE(begin());
  ASSERT_TRUE(show_capture_window(platform_, "task"));
  EXPECT_TRUE(platform_.windows["task"].visible);

  // The first end restores the position, size, decoration, visibility and top state, and applies
  // the light title-bar colours.
  ASSERT_TRUE(end_screen_capture(platform_, state_, "task"));
  auto& task = platform_.windows["task"];
  EXPECT_EQ(task.position, (Point{100, 200}));
  EXPECT_EQ(task.outer, (Size{430, 676}));
  EXPECT_TRUE(task.decorated);
  EXPECT_TRUE(task.visible);
  EXPECT_FALSE(task.always_on_top);
  EXPECT_EQ(*task.titlebar, (TitlebarColors{"#FAFAFC", "#151221"}));

  // The second end places the window instead of restoring it: x = 1920 + 2880 - 430 - 24 = 4346
  // and y = 1580 - 676 - 24 = 880.
  ASSERT_TRUE(end_screen_capture(platform_, state_, "task"));
  // 150 %: a 24 px margin inside the work area of the right monitor.
  EXPECT_EQ(task.position, (Point{1920 + 2880 - 430 - 24, 1580 - 676 - 24}));
}

TEST_F(Capture, FailuresRejectWithTheirTextsAndEndStillRestores) {
  platform_.windows["task"].monitor.reset();
  // Without a monitor the call fails before the window is touched.
  EXPECT_EQ(begin().error().message, "No monitor detected");
  EXPECT_TRUE(platform_.windows["task"].visible) << "nothing changed before the monitor was known";

  platform_.windows["task"].monitor = Monitor{{5, 0, 100, 100}, std::nullopt, 1.0};
  // A monitor at {5, 0} matches neither listed display. The window is already hidden by then, and
  // the following end still restores it.
  EXPECT_EQ(begin().error().message, "Could not match the display for capture");
  EXPECT_FALSE(platform_.windows["task"].visible);

  ASSERT_TRUE(end_screen_capture(platform_, state_, "task"));
  EXPECT_EQ(platform_.windows["task"].position, (Point{100, 200}));
  EXPECT_TRUE(platform_.windows["task"].visible);

  platform_.failing["list_displays"] = "RandR unavailable";
  // A failing display listing is reported with the platform's own text.
  EXPECT_EQ(begin().error().message, "RandR unavailable");
}

TEST_F(Capture, TheMainWindowsEntryIsSeparateFromTheTaskWindows) {
  // main and task keep separate saved geometry, so ending one restores only its own position.
  platform_.windows["main"].position = {7, 8};
  platform_.windows["main"].monitor = platform_.windows["task"].monitor;
  ASSERT_TRUE(begin("main"));
  ASSERT_TRUE(begin("task"));
  ASSERT_TRUE(end_screen_capture(platform_, state_, "main"));
  EXPECT_EQ(platform_.windows["main"].position, (Point{7, 8}));
  ASSERT_TRUE(end_screen_capture(platform_, state_, "task"));
  EXPECT_EQ(platform_.windows["task"].position, (Point{100, 200}));
}

}  // namespace
}  // namespace norvane
