// Desktop entry and URL-scheme registration. The entry is the user's, once written: a
// user may have edited it, so it is created once and never touched again.
#include "app/desktop_entry.hpp"

#include <algorithm>
#include <sstream>
#include <vector>

namespace norvane {
namespace {

// Matched only against whole lines, so a header line with extra characters around it is not found
// as this section.
constexpr std::string_view default_apps_header = "[Default Applications]";

// The variable counts only when it is non-empty and starts with "/". Otherwise HOME plus the
// fallback is used, for example HOME=/home/u gives "/home/u/.local/share". The result is none when
// HOME is unset or empty.
std::optional<std::string> xdg_dir(const Platform& platform, std::string_view variable,
                                   std::string_view fallback_under_home) {
  // Relative values are to be ignored, as the base-directory rules say.
  if (auto value = platform.env(variable); value && !value->empty() && value->front() == '/') {
    return *value;
  }
  auto home = platform.env("HOME");
  if (!home || home->empty()) return std::nullopt;
  return *home + "/" + std::string(fallback_under_home);
}

// getline drops each line's "\n" and yields no empty last line for a trailing newline, so "a\nb\n"
// becomes {"a","b"}. join_lines then writes it back as "a\nb\n".
std::vector<std::string> split_lines(std::string_view text) {
  std::vector<std::string> lines;
  std::istringstream in{std::string(text)};
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Any line starting with "[" ends the scan of the default-applications section.
bool is_section_header(const std::string& line) {
  return !line.empty() && line.front() == '[';
}

std::string join_lines(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& line : lines) out += line + "\n";
  return out;
}

}  // namespace

std::optional<std::string> xdg_data_home(const Platform& platform) {
  return xdg_dir(platform, "XDG_DATA_HOME", ".local/share");
}

std::optional<std::string> xdg_config_home(const Platform& platform) {
  return xdg_dir(platform, "XDG_CONFIG_HOME", ".config");
}

std::optional<std::string> app_data_folder(const Platform& platform, const Identity& identity) {
  auto base = xdg_data_home(platform);
  if (!base) return std::nullopt;
  return *base + "/" + identity.identifier;
}

std::string desktop_file_id(const Identity& identity) {
  return identity.app_user_model_id + ".desktop";
}

std::string icon_file_path(const std::string& folder, int size) {
  return folder + "/icon-" + std::to_string(size) + ".png";
}

// Example: a path containing $ becomes \\$ here. Desktop-file unescaping turns that into \$, which
// Exec quoting reads as a literal $. A lone backslash needs four, and spaces are kept by the
// surrounding quotes.
std::string quote_exec_argument(std::string_view argument) {
  // Two layers: the Exec quoting rules escape " ` $ \ inside double quotes, then the
  // desktop-file string rules double every backslash again; "%" is a field code unless
  // doubled.
  std::string quoted = "\"";
  for (char c : argument) {
    if (c == '"' || c == '`' || c == '$') {
      quoted += "\\\\";
      quoted += c;
    } else if (c == '\\') {
      quoted += "\\\\\\\\";
    } else if (c == '%') {
      quoted += "%%";
    } else {
      quoted += c;
    }
  }
  return quoted + "\"";
}

// The " %u" after the executable lets the launcher pass the opened link. The MimeType line ties
// the entry to the same x-scheme-handler type that register_url_scheme names.
std::string desktop_entry_text(const Identity& identity, const std::string& executable,
                               const std::optional<std::string>& icon_path) {
  std::string text = "[Desktop Entry]\nType=Application\n";
  text += "Name=" + identity.product_name + "\n";
  text += "Comment=" + identity.description + "\n";
  text += "Exec=" + quote_exec_argument(executable) + " %u\n";
  if (icon_path) text += "Icon=" + *icon_path + "\n";
  text += "Terminal=false\nCategories=Office;ProjectManagement;\n";
  text += "MimeType=x-scheme-handler/" + identity.deep_link_scheme + ";\n";
  text += "StartupWMClass=" + identity.app_user_model_id + "\n";
  text += "X-GNOME-UsesNotifications=true\n";
  return text;
}

void ensure_desktop_entry(Platform& platform, const Identity& identity) {
  auto data_home = xdg_data_home(platform);
  if (!data_home) return;
  // The entry file is named <data home>/applications/<appUserModelId>.desktop.
  const std::string path = *data_home + "/applications/" + desktop_file_id(identity);
  if (platform.file_exists(path)) return;
  auto executable = platform.executable_path();
  // A control character (a line break above all) would end the Exec line and let the rest
  // of the path become entries of its own.
  if (!executable || std::any_of(executable->begin(), executable->end(),
                                 [](unsigned char c) { return c < 0x20 || c == 0x7F; })) {
    return;
  }
  // The Icon line is left out only when the data folder cannot be found. The path is written
  // whether or not that file exists.
  auto folder = app_data_folder(platform, identity);
  std::optional<std::string> icon;
  if (folder) icon = icon_file_path(*folder, 256);
  (void)platform.write_file(path, desktop_entry_text(identity, *executable, icon));
}

// There are three cases. With no section, one is appended. With a line in the section starting
// "<mime>=", that line is replaced whole, which drops any other handlers listed on it. Otherwise
// the line goes right after the header.
std::optional<std::string> with_default_handler(std::string_view mimeapps_text,
                                                std::string_view mime_type,
                                                std::string_view desktop_id) {
  const std::string key = std::string(mime_type) + "=";
  const std::string wanted = key + std::string(desktop_id) + ";";
  auto lines = split_lines(mimeapps_text);
  auto section = std::find(lines.begin(), lines.end(), default_apps_header);
  if (section == lines.end()) {
    // A blank line separates the new section, unless the text already ends with one or is empty.
    if (!lines.empty() && !lines.back().empty()) lines.emplace_back();
    lines.emplace_back(default_apps_header);
    lines.push_back(wanted);
    return join_lines(lines);
  }
  auto it = section + 1;
  for (; it != lines.end() && !is_section_header(*it); ++it) {
    // A prefix test on "<mime>=". The "=" keeps "x-scheme-handler/ab" from matching a line for
    // "x-scheme-handler/abc".
    if (it->rfind(key, 0) != 0) continue;
    // Only an exact match leaves the file alone. "<mime>=ours.desktop;other.desktop;" is rewritten
    // to list ours alone.
    if (*it == wanted) return std::nullopt;
    *it = wanted;
    return join_lines(lines);
  }
  lines.insert(section + 1, wanted);
  return join_lines(lines);
}

// A missing file counts as empty text and becomes "[Default Applications]\n<mime>=<id>;\n". A read
// failure returns before anything is written.
Result<void> register_url_scheme(Platform& platform, const Identity& identity) {
  auto config_home = xdg_config_home(platform);
  if (!config_home) return Error{"cannot determine the user's configuration folder"};
  const std::string path = *config_home + "/mimeapps.list";
  std::string current;
  if (platform.file_exists(path)) {
    auto text = platform.read_file(path);
    if (!text) return text.error();
    current = std::move(*text);
  }
  const auto updated = with_default_handler(
      current, "x-scheme-handler/" + identity.deep_link_scheme, desktop_file_id(identity));
  if (!updated) return success();
  return platform.write_file(path, *updated);
}

}  // namespace norvane
