// The application's identity and window table, read from the configuration compiled in.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/embedded.hpp"
#include "app/result.hpp"

namespace norvane {

struct Identity {
  std::string product_name;
  std::string version;
  std::string identifier;         // names the per-user data folder
  std::string app_user_model_id;  // application id everywhere the identity is named
  std::string description;
  std::string package_name;
  std::string deep_link_scheme;
};

struct WindowDef {
  std::string label;
  std::string title;
  std::string url;
  int width = 0;
  int height = 0;
  int min_width = 0;
  int min_height = 0;
  bool visible = false;
};

struct AppConfig {
  Identity identity;
  std::vector<WindowDef> windows;

  const WindowDef* window(std::string_view label) const;
};

Result<AppConfig> parse_app_config(std::string_view json_text);

// The text of one embedded resource ("/app.json", "/bridge.js", …).
Result<std::string_view> find_resource(std::span<const EmbeddedFile> files, std::string_view path);

// The configuration compiled into this executable.
Result<AppConfig> load_embedded_config();

}  // namespace norvane
