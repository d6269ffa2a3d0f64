// Second-launch filtering and forwarding, and the order of the set-up steps.
#include <gtest/gtest.h>

#include "app/startup.hpp"
#include "fake_platform.hpp"

namespace norvane {
namespace {

using testing::FakePlatform;

AppConfig test_config() {
  auto config = load_embedded_config();
  EXPECT_TRUE(config) << (config ? "" : config.error().message);
  return *config;
}

TEST(FilterDeepLinks, KeepsOnlyLinksWithSomethingAfterTheScheme) {
  struct Case {
    std::vector<std::string> arguments;
    std::vector<std::string> kept;
  };
  const Case cases[] = {
      {{"/usr/bin/norvane", "corvale://auth-callback#x", "--flag"}, {"corvale://auth-callback#x"}},
      {{"corvale://"}, {}},                  // the bare prefix, 10 characters
      {{"corvale://a"}, {"corvale://a"}},    // 11 characters
      {{"CORVALE://a", "xcorvale://a", "corvale:/a", "https://corvale://a"}, {}},
      {{"corvale://b", "--x", "corvale://a"}, {"corvale://b", "corvale://a"}},  // order kept
      {{}, {}},
  };
  // The whole vector is compared, so this checks both which links survive and their order, and
  // that an empty argument list gives an empty result.
  for (const auto& c : cases) {
    EXPECT_EQ(filter_deep_links(c.arguments, "corvale"), c.kept);
  }
}

// The link event is sent at once, while any window change is only queued on platform.posted and
// happens when run_posted drains it.
TEST(OnSecondInstance, DeliversOnlyTheLinksToEveryWindowThenShowsWithQuickAdd) {
  FakePlatform platform;
  const std::vector<std::string> arguments = {"norvane", "corvale://auth-callback#x", "--flag"};
  on_second_instance(platform, test_config().identity, arguments);

  ASSERT_EQ(platform.emitted.size(), 1u);
  EXPECT_EQ(platform.emitted[0].target, EventTarget::every_window);
  EXPECT_EQ(platform.emitted[0].event, "deep-link-urls");
  // The payload is a JSON array holding only the surviving link; the program path and "--flag" are
  // dropped.
  EXPECT_EQ(platform.emitted[0].payload, nlohmann::json::array({"corvale://auth-callback#x"}));
  // Windows are only touched from the posted work, never directly.
  EXPECT_FALSE(platform.windows["main"].visible);
  ASSERT_EQ(platform.posted.size(), 1u);

  // Running the one queued job shows "main" and then sends quick-add to the main window alone,
  // giving the second event.
  platform.run_posted();
  EXPECT_TRUE(platform.windows["main"].visible);
  ASSERT_EQ(platform.emitted.size(), 2u);
  EXPECT_EQ(platform.emitted[1].event, "shortcut:quick-add");
  EXPECT_EQ(platform.emitted[1].target, EventTarget::main_window);
}

TEST(OnSecondInstance, WithoutLinksOnlyBringsTheWindowForward) {
  FakePlatform platform;
  const std::vector<std::string> arguments = {"norvane", "corvale://"};
  on_second_instance(platform, test_config().identity, arguments);
  platform.run_posted();
  ASSERT_EQ(platform.emitted.size(), 1u);
  EXPECT_EQ(platform.emitted[0].event, "shortcut:quick-add");
  EXPECT_TRUE(platform.windows["main"].visible);
}

TEST(RunSetup, RegistersTheSchemeGuardsTaskThenMainAndShowsMainLast) {
  FakePlatform platform;
  // HOME is the root of both written paths: "/home/u" plus "/.config/mimeapps.list" for the scheme
  // file and "/.local/share/com.corvale.desktop" for the icon folder.
  platform.env_vars = {{"HOME", "/home/u"}};
  ASSERT_TRUE(run_setup(platform, test_config()));

  EXPECT_EQ(platform.files["/home/u/.config/mimeapps.list"],
            "[Default Applications]\nx-scheme-handler/corvale=com.corvale.desktop.fTask.desktop;\n");
  // Shortcuts in table order (Space, S, M, L), then the tray, before the window comes up.
  const std::vector<std::string> first_steps = {
      "titlebar task", "guard task", "titlebar main", "guard main", "icons", "hot_key 0",
      "hot_key 1",     "hot_key 2",  "hot_key 3",     "tray",       "monitor main"};
  // Only the leading calls are compared because the rest comes from the main window show sequence;
  // its final step, dropping always-on-top, must be the last call.
  ASSERT_GE(platform.calls.size(), first_steps.size());
  EXPECT_EQ(std::vector<std::string>(platform.calls.begin(), platform.calls.begin() + first_steps.size()),
            first_steps);
  EXPECT_EQ(platform.calls.back(), "not_on_top main");
  EXPECT_EQ(platform.icon_folders, std::vector<std::string>{"/home/u/.local/share/com.corvale.desktop"});
  EXPECT_EQ(*platform.windows["main"].titlebar, (TitlebarColors{"#FAFAFC", "#151221"}));
  EXPECT_TRUE(platform.windows["main"].visible);
  EXPECT_FALSE(platform.windows["task"].visible);
  // Start-up shows the main window without the quick-add flag, so no event is sent.
  EXPECT_TRUE(platform.emitted.empty()) << "start-up does not ask for quick add";

  // The attached guard turns a close into a hide.
  EXPECT_TRUE(platform.windows["main"].handler(WindowEvent::close_requested));
  EXPECT_FALSE(platform.windows["main"].visible);
}

// The scheme file is written before any window step: its write error, containing "permission
// denied", is returned and platform.calls stays empty.
TEST(RunSetup, ASchemeRegistrationFailureAbortsBeforeAnyWindowIsTouched) {
  FakePlatform platform;
  platform.env_vars = {{"HOME", "/home/u"}};
  platform.unwritable_paths = {"/home/u/.config/mimeapps.list"};
  auto result = run_setup(platform, test_config());
  ASSERT_FALSE(result);
  EXPECT_NE(result.error().message.find("permission denied"), std::string::npos);
  EXPECT_TRUE(platform.calls.empty());
}

// The tray's error text is passed through unchanged, and since the tray is built before "monitor
// main" the main window never becomes visible.
TEST(RunSetup, ATrayThatCannotBeBuiltAbortsBeforeTheWindowIsShown) {
  FakePlatform platform;
  platform.env_vars = {{"HOME", "/home/u"}};
  platform.tray_error = "cannot export the tray item";
  auto result = run_setup(platform, test_config());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "cannot export the tray item");
  EXPECT_FALSE(platform.windows["main"].visible);
}

// A taken key is not fatal: one diagnostic line names the shortcut, its keys and the platform's
// reason, the other three keys stay registered and the tray is still built.
TEST(RunSetup, AShortcutTakenByAnotherProgramIsReportedAndTheOthersStillWork) {
  FakePlatform platform;
  platform.env_vars = {{"HOME", "/home/u"}};
  platform.taken_keys[PhysicalKey::m] = "BadAccess (attempt to access private resource denied)";
  ASSERT_TRUE(run_setup(platform, test_config()));
  EXPECT_EQ(platform.diagnostics,
            "Failed to register dictate shortcut (Ctrl+Shift+M): BadAccess (attempt to access "
            "private resource denied)\n");
  EXPECT_EQ(platform.hot_keys.size(), 3u);
  EXPECT_FALSE(platform.hot_keys.contains(PhysicalKey::m));
  EXPECT_TRUE(platform.tray.has_value());
}

// A failure to show the main window at the end of set-up is dropped, so run_setup still succeeds.
TEST(RunSetup, IgnoresAFailingShowOfTheMainWindow) {
  FakePlatform platform;
  platform.env_vars = {{"HOME", "/home/u"}};
  platform.failing["show main"] = "cannot show";
  EXPECT_TRUE(run_setup(platform, test_config()));
}

}  // namespace
}  // namespace norvane
