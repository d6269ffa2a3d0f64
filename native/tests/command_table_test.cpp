// The bridge's command table against the fake platform: which names run, argument checks
// before any body, and the program's window and service commands.
#include <gtest/gtest.h>

#include "app/command_table.hpp"
#include "app/encoding.hpp"
#include "fake_platform.hpp"

namespace norvane {
namespace {

using nlohmann::json;
using testing::FakePlatform;

class Commands : public ::testing::Test {
 protected:
  Commands() {
    // The config and the permission set both come from embedded data, and the dereferences assume
    // they load. state_ keeps a pointer to config_, so config_ must outlive it.
    config_ = *load_embedded_config();
    state_.config = &config_;
  }

  // Invokes from `caller` and returns the answer, running timers and background work.
  JsonResult call(const std::string& name, const json& args = json::object(),
                  const std::string& caller = "main") {
    std::optional<JsonResult> answer;
    CommandContext context{platform_, state_, caller};
    table_.invoke(context, name, args, [&](JsonResult r) { answer.emplace(std::move(r)); });
    // Timers and background work run before the check, so commands that answer later still answer
    // inside one call.
    platform_.run_timers();
    platform_.run_background();
    EXPECT_TRUE(answer.has_value()) << name << " never answered";
    return answer ? std::move(*answer) : JsonResult(Error{"no answer"});
  }

  AppConfig config_;
  ShellState state_;
  FakePlatform platform_;
  CommandTable table_{*PermissionSet::load_embedded()};
};

TEST_F(Commands, RunOnlyTheProgramsCommandsAndGrantedOperations) {
  const char* allowed[] = {"show_quick_add_window_command", "plugin:window|current_monitor",
                           "plugin:window|is_maximized", "plugin:window|inner_size",
                           "plugin:app|version", "plugin:deep-link|get_current",
                           "plugin:window|title"};
  // Every allowed name must succeed against the fake with no arguments.
  for (const char* name : allowed) EXPECT_TRUE(call(name)) << name;

  struct Refused {
    const char* name;
    const char* message;
  };
  // Plugin operations outside the permission set fail with "Not allowed". Names missing from the
  // table fail with "Unknown command", even an empty name.
  const Refused refused[] = {
      {"plugin:window|set_size", "Not allowed: plugin:window|set_size"},
      {"plugin:window|set_position", "Not allowed: plugin:window|set_position"},
      {"plugin:window|show", "Not allowed: plugin:window|show"},
      {"plugin:window|hide", "Not allowed: plugin:window|hide"},
      {"plugin:window|set_focus", "Not allowed: plugin:window|set_focus"},
      {"plugin:shell|execute", "Not allowed: plugin:shell|execute"},
      {"run_anything", "Unknown command: run_anything"},
      {"", "Unknown command: "},
  };
  for (const auto& r : refused) {
    platform_.calls.clear();
    auto answer = call(r.name);
    ASSERT_FALSE(answer) << r.name;
    EXPECT_EQ(answer.error().message, r.message);
    // A refused name never reaches the platform.
    EXPECT_TRUE(platform_.calls.empty()) << r.name << " touched the platform";
  }
  // A 500-character name is cut to 80 characters plus three more in the message, so the text is
  // the prefix length plus 83.
  EXPECT_EQ(call(std::string(500, 'x')).error().message.size(), std::string("Unknown command: ").size() + 80 + 3);
}

TEST_F(Commands, CheckArgumentTypesBeforeTheBodyRuns) {
  struct Case {
    const char* name;
    json args;
    const char* message;
  };
  // Each message names the argument and the command. A missing key, a wrong type and arguments
  // that are not an object are all refused before the body calls the platform.
  const Case cases[] = {
      {"open_task_window", json::object(), "Missing argument 'taskId' of command open_task_window"},
      {"open_task_window", {{"taskId", 5}}, "Argument 'taskId' of command open_task_window must be a string"},
      {"open_task_window", json::array({"a"}), "Arguments of command open_task_window must be an object"},
      {"set_titlebar_theme", {{"dark", "yes"}}, "Argument 'dark' of command set_titlebar_theme must be a boolean"},
      {"set_ai_key", {{"userId", "u"}, {"key", 1}}, "Argument 'key' of command set_ai_key must be a string or null"},
      {"set_ai_key", {{"userId", "u"}}, "Missing argument 'key' of command set_ai_key"},
      {"plugin:event|emit", {{"payload", 1}}, "Missing argument 'event' of command plugin:event|emit"},
  };
  for (const auto& c : cases) {
    platform_.calls.clear();
    auto answer = call(c.name, c.args);
    ASSERT_FALSE(answer) << c.name;
    EXPECT_EQ(answer.error().message, c.message);
    EXPECT_TRUE(platform_.calls.empty());
  }
  // Unknown keys are ignored, and null arguments mean none.
  EXPECT_TRUE(call("set_titlebar_theme", {{"dark", true}, {"extra", 1}}));
  // A null argument value is treated as no arguments.
  EXPECT_TRUE(call("show_quick_add_window_command", nullptr));
}

TEST_F(Commands, OpenTaskWindowChecksTheIdAndNavigatesShowsFocuses) {
  // Letters, digits, hyphens and the empty id are accepted here. An underscore, a space, non-ASCII
  // letters, '#', '/', '.' and '%' each make the id invalid.
  const std::pair<const char*, bool> ids[] = {
      {"3f1c-42AB-9", true}, {"", true},          {"a_b", false},    {"a b", false},
      {"zadača", false},     {"x#taskId=y", false}, {"../x", false}, {"a%20b", false},
  };
  for (const auto& [id, valid] : ids) {
    platform_.calls.clear();
    auto answer = call("open_task_window", {{"taskId", id}});
    if (!valid) {
      ASSERT_FALSE(answer) << id;
      EXPECT_EQ(answer.error().message, "Invalid task id");
      EXPECT_TRUE(platform_.calls.empty()) << "the task window is not touched for " << id;
      continue;
    }
    ASSERT_TRUE(answer) << id;
    // The URL carries the id and the fake clock's milliseconds as t. The window is then navigated,
    // shown and focused, in that order.
    EXPECT_EQ(platform_.windows["task"].url,
              "norvane://localhost/index.html#taskId=" + std::string(id) + "&t=1700000000000");
    EXPECT_EQ(platform_.calls, (std::vector<std::string>{"url task", "navigate task", "show task",
                                                         "focus task"}));
  }
  // Advancing the clock by 5 ms changes t, so reopening a task yields a different URL.
  platform_.clock_ms += 5;
  ASSERT_TRUE(call("open_task_window", {{"taskId", "abc"}}));
  EXPECT_EQ(platform_.windows["task"].url, "norvane://localhost/index.html#taskId=abc&t=1700000000005");

  platform_.windows.erase("task");
  // Without a task window the command fails with its own text.
  EXPECT_EQ(call("open_task_window", {{"taskId", "abc"}}).error().message, "Task window is not available");
}

TEST_F(Commands, SetTitlebarThemeColoursTheCallingWindow) {
  // Only the calling window gets colours. dark true gives a dark caption with light text, and main
  // gets none.
  ASSERT_TRUE(call("set_titlebar_theme", {{"dark", true}}, "task"));
  EXPECT_EQ(*platform_.windows["task"].titlebar, (TitlebarColors{"#1C1A2B", "#F1EEF9"}));
  EXPECT_FALSE(platform_.windows["main"].titlebar.has_value());
  ASSERT_TRUE(call("set_titlebar_theme", {{"dark", false}}, "task"));
  EXPECT_EQ(*platform_.windows["task"].titlebar, (TitlebarColors{"#FAFAFC", "#151221"}));
}

TEST_F(Commands, OpenUrlOpensOnlyWebMailAndPhoneAddresses) {
  // Scheme matching ignores case. A scheme without "//", an empty host, a control character, a
  // bare host and any other scheme are all refused.
  const std::pair<const char*, bool> urls[] = {
      {"https://example.com/a?b=c", true}, {"http://example.com", true}, {"HTTPS://EXAMPLE.COM", true},
      {"mailto:a@example.com", true},      {"tel:+4912345", true},       {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},      {"corvale://auth", false},    {"https:example.com", false},
      {"https://", false},                 {"example.com", false},       {"https://a\nb", false},
      {"", false},
  };
  for (const auto& [url, ok] : urls) {
    auto answer = call("plugin:opener|open_url", {{"url", url}});
    EXPECT_EQ(static_cast<bool>(answer), ok) << url;
  }
  // Exactly the five accepted addresses reached the platform.
  EXPECT_EQ(platform_.opened_urls.size(), 5u);
  EXPECT_EQ(call("plugin:opener|open_url", {{"url", "ftp://x"}}).error().message,
            "Refused to open this address: only http, https, mailto and tel are allowed");
}

TEST_F(Commands, EventsGoToEveryWindowOrToANamedOne) {
  // emit without a target goes to every window. emit_to names one window, defaults a missing
  // payload to null and rejects unknown labels.
  ASSERT_TRUE(call("plugin:event|emit", {{"event", "task-changed"}, {"payload", {{"id", "1"}}}}));
  ASSERT_EQ(platform_.emitted.size(), 1u);
  EXPECT_EQ(platform_.emitted[0].target, EventTarget::every_window);
  EXPECT_EQ(platform_.emitted[0].payload, (json{{"id", "1"}}));
  ASSERT_TRUE(call("plugin:event|emit_to", {{"target", "task"}, {"event", "x"}}));
  EXPECT_EQ(platform_.calls.back(), "emit_to task x");
  EXPECT_TRUE(platform_.emitted.back().payload.is_null());
  EXPECT_EQ(call("plugin:event|emit_to", {{"target", "other"}, {"event", "x"}}).error().message,
            "Unknown window: other");
}

TEST_F(Commands, WindowQueriesAndChangesActOnTheCallingWindow) {
  // Queries act on the caller: the fake reports the task window's monitor as 1920 by 1080, and a
  // title set on task leaves main's title empty.
  auto monitor = call("plugin:window|current_monitor", json::object(), "task");
  ASSERT_TRUE(monitor);
  EXPECT_EQ((*monitor)["size"], (json{{"width", 1920}, {"height", 1080}}));
  ASSERT_TRUE(call("plugin:window|set_title", {{"title", "Buy milk"}}, "task"));
  EXPECT_EQ(*call("plugin:window|title", json::object(), "task"), "Buy milk");
  EXPECT_EQ(platform_.windows["main"].title, "");
  EXPECT_EQ(*call("plugin:window|is_maximized"), false);
  ASSERT_TRUE(call("plugin:window|toggle_maximize"));
  EXPECT_EQ(*call("plugin:window|is_maximized"), true);
  // get_current answers null while there are no starting links, and the list of links otherwise.
  EXPECT_EQ(*call("plugin:deep-link|get_current"), nullptr);
  state_.starting_links = {"corvale://a"};
  EXPECT_EQ(*call("plugin:deep-link|get_current"), json::array({"corvale://a"}));
}

TEST_F(Commands, AiKeyRoundTripAndRemoval) {
  // Keys are stored per user id. u2 sees nothing, a null key removes u1's key, removing it again
  // still succeeds, and an empty user id is refused.
  EXPECT_EQ(*call("get_ai_key", {{"userId", "u1"}}), nullptr);
  ASSERT_TRUE(call("set_ai_key", {{"userId", "u1"}, {"key", "sk-secret"}}));
  EXPECT_EQ(*call("get_ai_key", {{"userId", "u1"}}), "sk-secret");
  EXPECT_EQ(*call("get_ai_key", {{"userId", "u2"}}), nullptr);
  ASSERT_TRUE(call("set_ai_key", {{"userId", "u1"}, {"key", nullptr}}));
  EXPECT_EQ(*call("get_ai_key", {{"userId", "u1"}}), nullptr);
  EXPECT_TRUE(call("set_ai_key", {{"userId", "u1"}, {"key", nullptr}})) << "removing nothing succeeds";
  EXPECT_EQ(call("get_ai_key", {{"userId", ""}}).error().message, "Invalid user id");
}

TEST_F(Commands, PickAttachmentFilesReadsAllOrNothing) {
  // With no files chosen, the answer is an empty array.
  EXPECT_EQ(*call("pick_attachment_files"), json::array()) << "cancelled";

  // Each file comes back as its last path component plus its Base64 content. An empty file gives
  // empty Base64, and a name that is not valid UTF-8 becomes "file".
  platform_.files = {{"/d/a.txt", "hello"}, {"/d/empty", ""}, {"/d/\xff\xfe.bin", "x"}};
  platform_.chosen_files = std::vector<std::string>{"/d/a.txt", "/d/empty", "/d/\xff\xfe.bin"};
  auto picked = call("pick_attachment_files");
  ASSERT_TRUE(picked);
  EXPECT_EQ(*picked, json::parse(R"([{"name":"a.txt","base64":"aGVsbG8="},
                                     {"name":"empty","base64":""},
                                     {"name":"file","base64":"eA=="}])"));

  // One unreadable file fails the whole pick with the platform's error text, so no partial list is
  // returned.
  platform_.chosen_files = std::vector<std::string>{"/d/a.txt", "/d/locked"};
  auto failed = call("pick_attachment_files");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "no such file: /d/locked");
}

TEST_F(Commands, RecognizeTextDecodesRunsInTheBackgroundAndTrims) {
  // The Base64 argument is decoded before recognition. Malformed Base64 and an empty image fail
  // with separate texts.
  EXPECT_EQ(*call("recognize_text", {{"pngBase64", base64_encode("png bytes")}}), "text");
  EXPECT_EQ(call("recognize_text", {{"pngBase64", "not base64!"}}).error().message,
            "Invalid Base64 data");
  EXPECT_EQ(call("recognize_text", {{"pngBase64", ""}}).error().message, "empty image");
}

TEST(AttachmentName, IsTheLastComponentOrFile) {
  // A non-ASCII name is kept whole. A trailing slash, or invalid UTF-8 in the last component,
  // falls back to "file".
  EXPECT_EQ(attachment_name("/a/b/report.pdf"), "report.pdf");
  EXPECT_EQ(attachment_name("/a/b/отчёт.pdf"), "отчёт.pdf");
  EXPECT_EQ(attachment_name("/a/b/"), "file");
  EXPECT_EQ(attachment_name("/a/\xC0\xAF"), "file");  // overlong encoding
  EXPECT_EQ(attachment_name("/a/\xED\xA0\x80"), "file");  // a lone surrogate
}

}  // namespace
}  // namespace norvane
