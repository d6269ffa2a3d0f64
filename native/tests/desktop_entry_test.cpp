// The desktop entry (created once, never rewritten), Exec quoting, and the default URL
// handler in mimeapps.list.
#include <gtest/gtest.h>

#include "app/desktop_entry.hpp"
#include "fake_platform.hpp"

namespace norvane {
namespace {

using testing::FakePlatform;

// Drives ensure_desktop_entry, quote_exec_argument, with_default_handler and register_url_scheme
// against a FakePlatform whose env_vars, files, unwritable_paths and executable fields play the
// system. Each test arranges those fields, makes a call and then inspects the files map, because
// ensure_desktop_entry reports nothing back. The identity built here supplies every expected file
// name, MimeType and handler line.
Identity identity() {
  Identity id;
  id.product_name = "Norvane";
  id.identifier = "com.corvale.desktop";
  id.app_user_model_id = "com.corvale.desktop.fTask";
  id.description = "Norvane desktop tray app";
  id.deep_link_scheme = "corvale";
  return id;
}

// With XDG_DATA_HOME set to /data, the entry is the data home plus "applications/", the app user
// model id and ".desktop".
constexpr const char* entry_path = "/data/applications/com.corvale.desktop.fTask.desktop";

TEST(DesktopEntry, IsCreatedOnceAndNeverRewritten) {
  FakePlatform platform;
  platform.env_vars = {{"XDG_DATA_HOME", "/data"}, {"HOME", "/home/u"}};
  ensure_desktop_entry(platform, identity());
  ASSERT_TRUE(platform.files.contains(entry_path));
  const std::string first = platform.files[entry_path];
  EXPECT_NE(first.find("Exec=\"/opt/norvane/norvane\" %u\n"), std::string::npos);
  EXPECT_NE(first.find("MimeType=x-scheme-handler/corvale;\n"), std::string::npos);
  // The icon is looked for in a folder named by the identifier directly under the data home, not
  // under applications.
  EXPECT_NE(first.find("Icon=/data/com.corvale.desktop/icon-256.png\n"), std::string::npos);
  EXPECT_EQ(first.rfind("[Desktop Entry]\n", 0), 0u);

  // A later run from elsewhere leaves the existing entry as it is.
  platform.executable = "/elsewhere/norvane";
  ensure_desktop_entry(platform, identity());
  // The second run sees a different executable, so an unchanged file proves the entry was not
  // regenerated.
  EXPECT_EQ(platform.files[entry_path], first);
}

TEST(DesktopEntry, FallsBackToHomeAndIgnoresARelativeDataHome) {
  FakePlatform platform;
  platform.env_vars = {{"XDG_DATA_HOME", "relative/share"}, {"HOME", "/home/u"}};
  // A relative XDG_DATA_HOME is treated as unset, so the entry falls back to HOME plus
  // ".local/share".
  ensure_desktop_entry(platform, identity());
  EXPECT_TRUE(platform.files.contains(
      "/home/u/.local/share/applications/com.corvale.desktop.fTask.desktop"));
}

TEST(DesktopEntry, IsSkippedSilentlyWhenItCannotBeWritten) {
  FakePlatform no_folder;  // neither XDG_DATA_HOME nor HOME
  // Each case leaves files empty, because the fake stores nothing on a refused write and the call
  // has no result to check.
  ensure_desktop_entry(no_folder, identity());
  EXPECT_TRUE(no_folder.files.empty());

  FakePlatform read_only;
  read_only.env_vars = {{"XDG_DATA_HOME", "/data"}};
  read_only.unwritable_paths = {entry_path};
  ensure_desktop_entry(read_only, identity());
  EXPECT_TRUE(read_only.files.empty());

  FakePlatform odd_path;
  odd_path.env_vars = {{"XDG_DATA_HOME", "/data"}};
  odd_path.executable = "/opt/x\nExec=/bin/evil";
  // A path holding a line break is refused outright rather than quoted, so no file is written at
  // all.
  ensure_desktop_entry(odd_path, identity());
  EXPECT_TRUE(odd_path.files.empty()) << "a line break would add entries of its own";

  FakePlatform no_executable;
  no_executable.env_vars = {{"XDG_DATA_HOME", "/data"}};
  // With no executable, executable_path returns an error, which also leaves the entry unwritten.
  no_executable.executable.reset();
  ensure_desktop_entry(no_executable, identity());
  EXPECT_TRUE(no_executable.files.empty());
}

TEST(QuoteExecArgument, EscapesWhatTheExecLineWouldOtherwiseInterpret) {
  struct Case {
    const char* argument;
    const char* quoted;
  };
  const Case cases[] = {
      {"/opt/norvane/norvane", R"("/opt/norvane/norvane")"},
      {"/home/a b/norvane", R"("/home/a b/norvane")"},
      {R"(/x/"q"/n)", R"("/x/\\"q\\"/n")"},
      {"/x/$HOME/`id`", R"("/x/\\$HOME/\\`id\\`")"},
      {R"(/x\y)", R"("/x\\\\y")"},
      {"/x/100%/n", R"("/x/100%%/n")"},
  };
  // Quoting wraps the path in double quotes and backslash-escapes ", $, ` and \. Every backslash
  // is then doubled for the file's own escaping, so a quote becomes \\" and a backslash becomes
  // \\\\. A % doubles to %%, and a space needs nothing inside the quotes.
  for (const auto& c : cases) EXPECT_EQ(quote_exec_argument(c.argument), c.quoted);
}

TEST(DefaultHandler, AddsReplacesOrLeavesTheSchemeEntry) {
  // with_default_handler returns the new text, or nullopt when the entry already names this id and
  // nothing needs writing.
  const std::string mime = "x-scheme-handler/corvale";
  const std::string id = "com.corvale.desktop.fTask.desktop";
  struct Case {
    const char* name;
    std::string before;
    std::optional<std::string> after;
  };
  const Case cases[] = {
      {"empty file", "", "[Default Applications]\n" + mime + "=" + id + ";\n"},
      {"other sections kept", "[Added Associations]\ntext/plain=ed.desktop;\n",
       "[Added Associations]\ntext/plain=ed.desktop;\n\n[Default Applications]\n" + mime + "=" +
           id + ";\n"},
      {"added to the section",
       "[Default Applications]\ntext/html=web.desktop;\n[Added Associations]\na=b;\n",
       "[Default Applications]\n" + mime + "=" + id +
           ";\ntext/html=web.desktop;\n[Added Associations]\na=b;\n"},
      {"another handler replaced", "[Default Applications]\n" + mime + "=old.desktop;\n",
       "[Default Applications]\n" + mime + "=" + id + ";\n"},
      {"already ours", "[Default Applications]\n" + mime + "=" + id + ";\n", std::nullopt},
      {"a longer key is not ours", "[Default Applications]\n" + mime + "x=y;\n",
       "[Default Applications]\n" + mime + "=" + id + ";\n" + mime + "x=y;\n"},
  };
  for (const auto& c : cases) {
    // The cases cover several outcomes. A new section is appended after a blank line, or created
    // in an empty file. The line is inserted right after an existing section header. An entry for
    // the same key is replaced. A key that merely begins with the MIME type counts as a different
    // key.
    EXPECT_EQ(with_default_handler(c.before, mime, id), c.after) << c.name;
  }
}

TEST(RegisterUrlScheme, LeavesAnUpToDateFileAloneAndFailsWithoutAFolder) {
  FakePlatform platform;
  platform.env_vars = {{"XDG_CONFIG_HOME", "/cfg"}};
  const std::string path = "/cfg/mimeapps.list";
  platform.files[path] =
      "[Default Applications]\nx-scheme-handler/corvale=com.corvale.desktop.fTask.desktop;\n";
  platform.unwritable_paths = {path};  // would fail if it were written again
  // Success while the path is unwritable shows that an up-to-date file is not written again.
  EXPECT_TRUE(register_url_scheme(platform, identity()));

  FakePlatform nowhere;
  // With no environment variables there is no folder for mimeapps.list, so registration reports
  // failure.
  EXPECT_FALSE(register_url_scheme(nowhere, identity()));
}

}  // namespace
}  // namespace norvane
