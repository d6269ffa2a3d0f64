// The selection rule, the clipboard procedure, and what each shortcut press does.
#include <gtest/gtest.h>

#include "app/shortcuts.hpp"
#include "fake_platform.hpp"

namespace norvane {
namespace {

using testing::FakePlatform;

// Must equal selection_sentinel(4242), which the first test checks. The clipboard logs below
// expect exactly this text.
const std::string sentinel = "__mirelle_sentinel_4242__";

// A copied text counts only when it is present, is not exactly the sentinel, and is not made only
// of white space, Unicode spaces included. A counted text is returned unchanged, not trimmed.
TEST(SelectionResult, OnlyARealTextCounts) {
  struct Case {
    std::optional<std::string> copied;
    std::optional<std::string> result;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt},                        // nothing on the clipboard
      {sentinel, std::nullopt},                            // the application copied nothing
      {"", std::nullopt},
      {" \t\r\n", std::nullopt},
      {"\u00A0\u2003\u3000\u2028", std::nullopt},          // Unicode spaces are blank too
      {"  Call Ann \n", "  Call Ann \n"},                  // kept as copied, not trimmed
      {"\u00A0x", "\u00A0x"},
      {"\u200B", "\u200B"},                                // zero width space is not white space
      {sentinel + " ", sentinel + " "},                    // only the exact sentinel is ignored
      {"\xFF", "\xFF"},                                    // a stray byte is not blank
  };
  for (const auto& c : cases) {
    EXPECT_EQ(selection_result(c.copied, sentinel), c.result) << (c.copied ? *c.copied : "<none>");
  }
  EXPECT_EQ(selection_sentinel(4242), sentinel);
}

// The required order is: read the old text, put the sentinel on the clipboard, send Ctrl+C, wait
// 150, read again, then restore the old text. If the second read still finds the sentinel, nothing
// was copied.
TEST(CaptureSelectedText, CopiesTheSelectionAndPutsThePreviousTextBack) {
  FakePlatform platform;
  platform.clipboard = "old text";
  platform.focused_selection = "Call Ann tomorrow";
  EXPECT_EQ(capture_selected_text(platform), "Call Ann tomorrow");
  EXPECT_EQ(platform.clipboard_log, (std::vector<std::string>{"read", "set " + sentinel, "ctrl+c",
                                                               "sleep 150", "read", "set old text"}));
  EXPECT_EQ(platform.clipboard, "old text");
}

// With nothing on the clipboard beforehand, restoring means clearing it. That way the sentinel is
// not left behind.
TEST(CaptureSelectedText, WithNothingSelectedAnEmptyClipboardIsClearedAgain) {
  FakePlatform platform;
  EXPECT_EQ(capture_selected_text(platform), std::nullopt);
  EXPECT_EQ(platform.clipboard_log.back(), "clear");
  EXPECT_FALSE(platform.clipboard.has_value()) << "the sentinel must not stay behind";
}

// A blank copy is discarded like no copy, and the previous text is still restored.
TEST(CaptureSelectedText, AWhitespaceSelectionIsNoSelection) {
  FakePlatform platform;
  platform.clipboard = "old";
  platform.focused_selection = " \n ";
  EXPECT_EQ(capture_selected_text(platform), std::nullopt);
  EXPECT_EQ(platform.clipboard, "old");
}

// The press only starts the capture on a worker. The worker's result is posted back, and the emit
// happens only when posted tasks run on the UI side, so each stage is checked separately.
TEST(QuickAddShortcut, ASelectionBecomesQuickCaptureWithoutTouchingTheWindow) {
  FakePlatform platform;
  register_shortcuts(platform);
  platform.focused_selection = "Buy milk";
  platform.hot_keys[PhysicalKey::space](true);
  EXPECT_TRUE(platform.emitted.empty()) << "the capture runs on its worker";
  platform.run_workers();
  EXPECT_TRUE(platform.emitted.empty()) << "events are emitted on the UI thread";
  platform.calls.clear();
  platform.run_posted();
  EXPECT_EQ(platform.calls, std::vector<std::string>{"emit shortcut:quick-capture"});
  EXPECT_EQ(platform.emitted.at(0).payload, "Buy milk");
  EXPECT_EQ(platform.emitted.at(0).target, EventTarget::main_window);
}

// With no selection, the first press shows main and emits quick-add. The second press hides the
// window and emits nothing.
TEST(QuickAddShortcut, WithoutASelectionTogglesTheMainWindow) {
  FakePlatform platform;
  register_shortcuts(platform);
  auto press = [&] {
    platform.hot_keys[PhysicalKey::space](true);
    platform.run_workers();
    platform.run_posted();
  };
  press();
  EXPECT_TRUE(platform.windows["main"].visible);
  ASSERT_EQ(platform.emitted.size(), 1u);
  EXPECT_EQ(platform.emitted[0].event, "shortcut:quick-add");
  press();
  EXPECT_FALSE(platform.windows["main"].visible);
  EXPECT_EQ(platform.emitted.size(), 1u) << "hiding emits nothing";
}

// A press places the main window on its monitor first, then shows it, then emits the key's event
// with a null payload. Releases of any key, space included, record no calls, even after the
// workers run.
TEST(ToolShortcuts, RaiseTheMainWindowThenEmitTheirEventAndIgnoreReleases) {
  const std::pair<PhysicalKey, std::string> cases[] = {{PhysicalKey::s, "shortcut:screenshot"},
                                                       {PhysicalKey::m, "shortcut:dictate"},
                                                       {PhysicalKey::l, "shortcut:client-ocr"}};
  for (const auto& [key, event] : cases) {
    FakePlatform platform;
    register_shortcuts(platform);
    platform.calls.clear();
    platform.hot_keys[key](false);
    platform.hot_keys[PhysicalKey::space](false);
    platform.run_workers();
    EXPECT_TRUE(platform.calls.empty()) << "a release does nothing";
    platform.hot_keys[key](true);
    ASSERT_EQ(platform.emitted.size(), 1u);
    EXPECT_EQ(platform.emitted[0].event, event);
    EXPECT_TRUE(platform.emitted[0].payload.is_null());
    EXPECT_TRUE(platform.windows["main"].visible);
    EXPECT_EQ(platform.calls.front(), "monitor main") << "placed before it is raised";
    EXPECT_EQ(platform.calls.back(), "emit " + event);
  }
}

// With no "main" window, a tool key press emits nothing.
TEST(ToolShortcuts, DoNothingWithoutAMainWindow) {
  FakePlatform platform;
  platform.windows.erase("main");
  register_shortcuts(platform);
  platform.hot_keys[PhysicalKey::s](true);
  EXPECT_TRUE(platform.emitted.empty());
}

}  // namespace
}  // namespace norvane
