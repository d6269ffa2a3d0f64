// The tray menu's entries and what each entry and click does.
#include <gtest/gtest.h>

#include "app/tray.hpp"
#include "fake_platform.hpp"

namespace norvane {
namespace {

using testing::FakePlatform;

// Only product_name is filled in; it becomes the tray tooltip.
Identity identity() { return Identity{.product_name = "Norvane"}; }

TEST(Tray, HasTheTooltipAndTheFourEntriesInOrder) {
  FakePlatform platform;
  ASSERT_TRUE(build_tray(platform, identity()));
  ASSERT_TRUE(platform.tray.has_value());
  EXPECT_EQ(platform.tray->tooltip, "Norvane");
  std::vector<std::pair<std::string, std::string>> entries;
  // Entries are compared as (id, text) pairs in menu order; the separator is an entry whose id and
  // text are both empty.
  for (const auto& e : platform.tray->menu) entries.emplace_back(e.id, e.text);
  EXPECT_EQ(entries, (std::vector<std::pair<std::string, std::string>>{
                         {"open", "Open quick add"}, {"hide", "Hide"}, {"", ""}, {"quit", "Quit"}}));
}

TEST(Tray, OnlyAReleasedLeftClickRaisesTheWindowWithQuickAdd) {
  // Each ignored event differs from the accepted one in one field only: the kind, the button, or
  // the third field being false.
  const TrayEvent ignored[] = {{TrayEventKind::click, MouseButton::right, true},
                               {TrayEventKind::click, MouseButton::left, false},
                               {TrayEventKind::click, MouseButton::middle, true},
                               {TrayEventKind::double_click, MouseButton::left, true},
                               {TrayEventKind::enter, MouseButton::left, true},
                               {TrayEventKind::move, MouseButton::left, true},
                               {TrayEventKind::leave, MouseButton::left, true}};
  FakePlatform platform;
  ASSERT_TRUE(build_tray(platform, identity()));
  // Calls made while building the tray are cleared, so only calls caused by the events are
  // counted.
  platform.calls.clear();
  for (const auto& event : ignored) platform.tray_event(event);
  EXPECT_TRUE(platform.calls.empty());
  platform.tray_event({TrayEventKind::click, MouseButton::left, true});
  EXPECT_TRUE(platform.windows["main"].visible);
  ASSERT_EQ(platform.emitted.size(), 1u);
  EXPECT_EQ(platform.emitted[0].event, "shortcut:quick-add");
}

TEST(Tray, MenuEntriesOpenHideAndQuit) {
  FakePlatform platform;
  ASSERT_TRUE(build_tray(platform, identity()));
  platform.tray_menu("open");
  EXPECT_TRUE(platform.windows["main"].visible);
  EXPECT_EQ(platform.emitted.size(), 1u);
  platform.tray_menu("hide");
  EXPECT_FALSE(platform.windows["main"].visible);
  platform.tray_menu("hide");  // already hidden: nothing changes
  EXPECT_FALSE(platform.windows["main"].visible);
  // An unknown id is ignored: no quit code is set.
  platform.tray_menu("unknown");
  EXPECT_FALSE(platform.quit_code.has_value());
  platform.tray_menu("quit");
  // Quit ends with exit code 0.
  EXPECT_EQ(platform.quit_code, 0);
}

TEST(Tray, WindowErrorsLeaveTheTrayUsable) {
  FakePlatform platform;
  ASSERT_TRUE(build_tray(platform, identity()));
  // Neither the "open" entry nor a left click passes the show error on; once the failure is
  // cleared, "open" works again.
  platform.failing["show main"] = "cannot show";
  platform.tray_menu("open");
  platform.tray_event({TrayEventKind::click, MouseButton::left, true});
  platform.failing.clear();
  platform.tray_menu("open");
  EXPECT_TRUE(platform.windows["main"].visible);
}

}  // namespace
}  // namespace norvane
