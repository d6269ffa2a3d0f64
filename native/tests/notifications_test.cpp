// The three notifications' contents, what their activations emit, the commands that show
// them, and how a notification maps onto freedesktop actions and back.
#include <gtest/gtest.h>

#include "app/command_table.hpp"
#include "app/desktop_toast.hpp"
#include "app/toasts.hpp"
#include "fake_platform.hpp"

namespace norvane {
namespace {

using nlohmann::json;
using testing::FakePlatform;

// With no body the toast has only its title line. The choice box has id "snooze", the label
// Postpone and the default 15m, and offers four choices. Postpone carries "snooze" as its last
// field, while Done carries nullopt.
TEST(ToastContents, ReminderHasTheChoiceBoxAndBothButtons) {
  const auto toast = reminder_toast("t-1", "Call Ann", std::nullopt);
  EXPECT_EQ(toast.text1, "Call Ann");
  EXPECT_FALSE(toast.text2.has_value()) << "no body means only the title line";
  EXPECT_EQ(toast.tag, "t-1");
  EXPECT_EQ(toast.input, (SelectionInput{"snooze", "Postpone", "15m"}));
  EXPECT_EQ(toast.selections, (std::vector<ToastSelection>{{"15m", "In 15 minutes"},
                                                           {"1h", "In 1 hour"},
                                                           {"1d", "In 1 day"},
                                                           {"1w", "In 1 week"}}));
  EXPECT_EQ(toast.actions, (std::vector<ToastAction>{{"Postpone", "postpone", "", "snooze"},
                                                     {"Done", "done", "", std::nullopt}}));
}

// Chat and plain toasts keep their body exactly as given, "<b>" included, and have no input,
// choices or buttons. A plain toast also has no tag.
TEST(ToastContents, ChatAndPlainCarryNoInputOrButtons) {
  EXPECT_EQ(chat_toast("m-7", "Ann", "Hi <b>"),
            (ToastContent{.text1 = "Ann", .text2 = "Hi <b>", .tag = "m-7"}));
  EXPECT_EQ(plain_toast("Saved", "Task added"), (ToastContent{.text1 = "Saved", .text2 = "Task added"}));
  EXPECT_EQ(plain_toast("Saved", std::nullopt), (ToastContent{.text1 = "Saved"}));
}

// Each case uses a fresh platform. Arguments must be exactly "done" or "postpone", and postpone
// needs a snooze value. "Done", an empty string and a postpone without a choice therefore emit
// nothing. A missing tag still emits done, with an empty taskId.
TEST(ReminderActivation, EmitsDoneOrThePostponeChoiceAndNothingElse) {
  struct Case {
    ToastActivation activation;
    std::vector<std::pair<std::string, json>> expected;
  };
  const Case cases[] = {
      {{"done", "t-1", {}}, {{"reminder-done", {{"taskId", "t-1"}}}}},
      {{"postpone", "t-1", {{"snooze", "15m"}}}, {{"reminder-postponed", {{"taskId", "t-1"}, {"option", "15m"}}}}},
      {{"postpone", "t-1", {{"snooze", "1h"}}}, {{"reminder-postponed", {{"taskId", "t-1"}, {"option", "1h"}}}}},
      {{"postpone", "t-1", {{"snooze", "1d"}}}, {{"reminder-postponed", {{"taskId", "t-1"}, {"option", "1d"}}}}},
      {{"postpone", "t-1", {{"snooze", "1w"}}}, {{"reminder-postponed", {{"taskId", "t-1"}, {"option", "1w"}}}}},
      {{"done", std::nullopt, {}}, {{"reminder-done", {{"taskId", ""}}}}},  // no tag: empty id
      {{"postpone", "t-1", {}}, {}},                                        // no choice
      {{"", "t-1", {}}, {}},                                                // body click
      {{"Done", "t-1", {}}, {}},                                            // arguments are exact
  };
  for (const auto& c : cases) {
    FakePlatform platform;
    on_reminder_activation(platform, c.activation);
    std::vector<std::pair<std::string, json>> seen;
    for (const auto& e : platform.emitted) {
      EXPECT_EQ(e.target, EventTarget::main_window);
      seen.emplace_back(e.event, e.payload);
    }
    EXPECT_EQ(seen, c.expected) << "arguments: " << c.activation.arguments;
    // Every recorded call must be an emit, so a reminder activation never shows, moves or raises a
    // window.
    for (const auto& call : platform.calls) {
      EXPECT_TRUE(call.starts_with("emit ")) << "a reminder never touches a window: " << call;
    }
  }
}

// Order matters: the first call shows main and the last one emits. The page is therefore told only
// after its window is visible, and the payload carries the tag as teamMemberId.
TEST(ChatActivation, RaisesTheMainWindowBeforeTellingThePage) {
  FakePlatform platform;
  on_chat_activation(platform, {"", "m-7", {}});
  ASSERT_FALSE(platform.calls.empty());
  EXPECT_EQ(platform.calls.front(), "show main");
  EXPECT_EQ(platform.calls.back(), "emit chat-message-clicked");
  EXPECT_TRUE(platform.windows["main"].visible);
  ASSERT_EQ(platform.emitted.size(), 1u);
  EXPECT_EQ(platform.emitted[0].payload, (json{{"teamMemberId", "m-7"}}));
}

// Without a tag there is no member to report. Nothing is shown or emitted at all.
TEST(ChatActivation, WithoutATagDoesNothing) {
  FakePlatform platform;
  on_chat_activation(platform, {"", std::nullopt, {}});
  EXPECT_TRUE(platform.calls.empty());
}

// Runs one command through a fresh CommandTable with an empty PermissionSet, a fresh ShellState
// and the calling window "main". The EXPECT requires the callback to have run before invoke
// returns; the dereference relies on that.
JsonResult run(FakePlatform& platform, const std::string& command, const json& args) {
  ShellState state;
  CommandContext context{platform, state, "main"};
  CommandTable table(PermissionSet{});
  std::optional<JsonResult> answer;
  table.invoke(context, command, args, [&](JsonResult r) { answer.emplace(std::move(r)); });
  EXPECT_TRUE(answer.has_value());
  return *answer;
}

// Each command stores its toast together with an activation handler. Calling the stored handlers
// shows that the reminder and chat toasts were given their own routines, while the plain notice
// stores an empty handler.
TEST(NotificationCommands, ShowTheirToastWithTheRightHandler) {
  FakePlatform platform;
  EXPECT_TRUE(run(platform, "show_task_reminder", {{"taskId", "t-1"}, {"title", "T"}, {"body", nullptr}}));
  EXPECT_TRUE(run(platform, "show_chat_message", {{"teamMemberId", "m-7"}, {"title", "Ann"}, {"body", "Hi"}}));
  EXPECT_TRUE(run(platform, "show_simple_toast", {{"title", "Saved"}}));
  ASSERT_EQ(platform.toasts.size(), 3u);
  EXPECT_EQ(platform.toasts[0].content, reminder_toast("t-1", "T", std::nullopt));
  EXPECT_EQ(platform.toasts[1].content, chat_toast("m-7", "Ann", "Hi"));
  EXPECT_EQ(platform.toasts[2].content, plain_toast("Saved", std::nullopt));
  EXPECT_FALSE(platform.toasts[2].handler) << "a plain notice has no handler";

  platform.toasts[0].handler({"postpone", "t-1", {{"snooze", "1d"}}});
  platform.toasts[1].handler({"", "m-7", {}});
  ASSERT_EQ(platform.emitted.size(), 2u);
  EXPECT_EQ(platform.emitted[0].event, "reminder-postponed");
  EXPECT_EQ(platform.emitted[1].event, "chat-message-clicked");
}

// A platform toast_error is passed through verbatim as the command's message. A chat message
// without a body and a reminder with a numeric taskId are rejected as bad arguments. None of the
// three calls stores a toast.
TEST(NotificationCommands, RejectWithTheServiceErrorOrABadArgument) {
  FakePlatform platform;
  platform.toast_error = "The name org.freedesktop.Notifications was not provided by any .service files";
  auto refused = run(platform, "show_simple_toast", {{"title", "x"}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, *platform.toast_error);
  platform.toast_error.reset();
  EXPECT_FALSE(run(platform, "show_chat_message", {{"teamMemberId", "m"}, {"title", "t"}}));
  EXPECT_FALSE(run(platform, "show_task_reminder", {{"taskId", 5}, {"title", "t"}}));
  EXPECT_TRUE(platform.toasts.empty());
}

// A "default" key with an empty label comes first. The Postpone button then expands into one
// "postpone:<choice>" key per selection, labelled with the choice text, followed by Done. A chat
// toast yields only the default key, and a plain toast given false yields nothing.
TEST(DesktopActions, AChoiceButtonBecomesOneButtonPerChoice) {
  const auto reminder = reminder_toast("t-1", "T", "B");
  EXPECT_EQ(desktop_actions(reminder, true),
            (std::vector<DesktopAction>{{"default", ""},
                                        {"postpone:15m", "In 15 minutes"},
                                        {"postpone:1h", "In 1 hour"},
                                        {"postpone:1d", "In 1 day"},
                                        {"postpone:1w", "In 1 week"},
                                        {"done", "Done"}}));
  EXPECT_TRUE(desktop_actions(plain_toast("T", std::nullopt), false).empty());
  EXPECT_EQ(desktop_actions(chat_toast("m", "T", "B"), true), (std::vector<DesktopAction>{{"default", ""}}));
}

// This is the inverse of desktop_actions. "default" becomes a body click with empty arguments,
// "done" becomes done, and "postpone:<choice>" restores postpone with the snooze input. A bare
// postpone, an unknown choice such as 2w, or an empty key gives nullopt. Every activation carries
// the toast's tag.
TEST(DesktopActions, KeysComeBackAsTheActivationsTheHandlersExpect) {
  const auto reminder = reminder_toast("t-1", "T", "B");
  struct Case {
    std::string key;
    std::optional<std::pair<std::string, std::map<std::string, std::string>>> expected;
  };
  const Case cases[] = {
      {"default", {{"", {}}}},
      {"done", {{"done", {}}}},
      {"postpone:1h", {{"postpone", {{"snooze", "1h"}}}}},
      {"postpone:1w", {{"postpone", {{"snooze", "1w"}}}}},
      {"postpone", std::nullopt},
      {"postpone:2w", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    auto activation = activation_for_key(reminder, c.key);
    ASSERT_EQ(activation.has_value(), c.expected.has_value()) << c.key;
    if (!activation) continue;
    EXPECT_EQ(activation->arguments, c.expected->first) << c.key;
    EXPECT_EQ(activation->user_input, c.expected->second) << c.key;
    EXPECT_EQ(activation->tag, "t-1");
  }
}

// Only <, > and & are escaped. An existing entity is escaped again, so "&amp;" becomes
// "&amp;amp;", and quotes pass through unchanged.
TEST(DesktopActions, MarkupCharactersAreEscapedForMarkupServers) {
  EXPECT_EQ(escape_body_markup("a < b && c > d"), "a &lt; b &amp;&amp; c &gt; d");
  EXPECT_EQ(escape_body_markup("<b>&amp;</b>"), "&lt;b&gt;&amp;amp;&lt;/b&gt;");
  EXPECT_EQ(escape_body_markup("plain \"quoted\" 'text'"), "plain \"quoted\" 'text'");
}

}  // namespace
}  // namespace norvane
