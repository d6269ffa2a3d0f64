// The embedded configuration, and that a broken one is an error rather than a crash.
#include <gtest/gtest.h>

#include "app/config.hpp"
#include "app/permissions.hpp"

namespace norvane {
namespace {

// Checks that the configuration built into the program loads with the expected identity and two
// hidden windows. It checks that parse_app_config turns malformed text into an error whose message
// starts with a fixed prefix, and that the bridge script resource carries both placeholders. It
// also checks that PermissionSet grants only listed operations. Results are tested for truth on
// success, and error().message is read only after a failure.
TEST(EmbeddedConfig, DescribesTheIdentityAndBothHiddenWindows) {
  auto config = load_embedded_config();
  ASSERT_TRUE(config) << config.error().message;
  EXPECT_EQ(config->identity.app_user_model_id, "com.corvale.desktop.fTask");
  EXPECT_EQ(config->identity.identifier, "com.corvale.desktop");
  EXPECT_EQ(config->identity.deep_link_scheme, "corvale");

  const auto* main = config->window("main");
  const auto* task = config->window("task");
  ASSERT_NE(main, nullptr);
  ASSERT_NE(task, nullptr);
  EXPECT_EQ(main->title, "Norvane");
  EXPECT_EQ(task->title, "Task");
  EXPECT_EQ((std::array{main->width, main->height, main->min_width, main->min_height}),
            (std::array{360, 680, 360, 480}));
  EXPECT_EQ((std::array{task->width, task->height, task->min_width, task->min_height}),
            (std::array{420, 620, 360, 420}));
  EXPECT_FALSE(main->visible);
  EXPECT_FALSE(task->visible);
  // An unknown label yields a null pointer rather than an error, so callers must check before
  // dereferencing.
  EXPECT_EQ(config->window("other"), nullptr);
}

TEST(ParseAppConfig, RejectsMalformedInputWithAMessage) {
  const char* cases[] = {
      "",
      "{",
      "[]",
      R"({"windows": []})",
      R"({"identity": {"productName": 5}, "windows": []})",
  };
  for (const char* text : cases) {
    auto config = parse_app_config(text);
    ASSERT_FALSE(config) << text;
    // rfind starting at position 0 can only match at the very start, so this checks the message
    // begins with the prefix whatever detail follows it.
    EXPECT_EQ(config.error().message.rfind("invalid application configuration", 0), 0u);
  }
}

TEST(EmbeddedResources, IncludeTheBridgeScriptWithItsPlaceholders) {
  auto script = find_resource(resource_files(), "/bridge.js");
  ASSERT_TRUE(script);
  EXPECT_NE(script->find("__NORVANE_LABEL__"), std::string_view::npos);
  EXPECT_NE(script->find("__NORVANE_BRIDGE__"), std::string_view::npos);
  // A name absent from the resource table gives a false result rather than an empty script.
  EXPECT_FALSE(find_resource(resource_files(), "/missing.json"));
}

}  // namespace
}  // namespace norvane

namespace norvane {
namespace {

TEST(PermissionSet, GrantsListedOperationsAndRejectsMalformedFiles) {
  auto set = PermissionSet::parse(R"({"_comment": ["x"], "window": ["close"], "event": []})");
  ASSERT_TRUE(set);
  EXPECT_TRUE(set->allows("plugin:window|close"));
  EXPECT_FALSE(set->allows("plugin:window|set_size"));
  // The "_comment" list is parsed without error yet grants nothing, so "x" under it stays refused.
  EXPECT_FALSE(set->allows("plugin:_comment|x"));
  // Each field must be an array of strings: a bare string, a numeric element, empty text or a
  // top-level array rejects the whole file.
  for (const char* bad : {"", "[]", R"({"window": "close"})", R"({"window": [1]})"}) {
    EXPECT_FALSE(PermissionSet::parse(bad)) << bad;
  }
  auto embedded = PermissionSet::load_embedded();
  ASSERT_TRUE(embedded);
  EXPECT_TRUE(embedded->allows("plugin:opener|open_url"));
  EXPECT_FALSE(embedded->allows("plugin:window|set_position"));
}

}  // namespace
}  // namespace norvane
