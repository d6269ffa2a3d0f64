// Reads config/app.json: a malformed file is a build mistake, reported as an error rather
// than a crash so start-up can end with its usual fatal message.
#include "app/config.hpp"

#include <nlohmann/json.hpp>

namespace norvane {
namespace {

using nlohmann::json;

Result<Identity> parse_identity(const json& j) {
  Identity id;
  id.product_name = j.at("productName").get<std::string>();
  id.version = j.at("version").get<std::string>();
  id.identifier = j.at("identifier").get<std::string>();
  id.app_user_model_id = j.at("appUserModelId").get<std::string>();
  id.description = j.at("description").get<std::string>();
  id.package_name = j.at("packageName").get<std::string>();
  id.deep_link_scheme = j.at("deepLinkScheme").get<std::string>();
  return id;
}

WindowDef parse_window(const json& j) {
  WindowDef w;
  w.label = j.at("label").get<std::string>();
  w.title = j.at("title").get<std::string>();
  w.url = j.at("url").get<std::string>();
  w.width = j.at("width").get<int>();
  w.height = j.at("height").get<int>();
  w.min_width = j.at("minWidth").get<int>();
  w.min_height = j.at("minHeight").get<int>();
  w.visible = j.value("visible", false);
  return w;
}

}  // namespace

const WindowDef* AppConfig::window(std::string_view label) const {
  for (const auto& w : windows) {
    if (w.label == label) return &w;
  }
  return nullptr;
}

Result<AppConfig> parse_app_config(std::string_view json_text) {
  // nlohmann reports missing keys and wrong types by exception; none may escape from here.
  try {
    const json j = json::parse(json_text);
    AppConfig config;
    auto identity = parse_identity(j.at("identity"));
    if (!identity) return identity.error();
    config.identity = std::move(*identity);
    for (const auto& w : j.at("windows")) config.windows.push_back(parse_window(w));
    return config;
  } catch (const std::exception& e) {
    return Error{std::string("invalid application configuration: ") + e.what()};
  }
}

Result<std::string_view> find_resource(std::span<const EmbeddedFile> files, std::string_view path) {
  for (const auto& f : files) {
    if (f.path == path && !f.compressed) return f.data;
  }
  return Error{"missing embedded resource " + std::string(path)};
}

Result<AppConfig> load_embedded_config() {
  auto text = find_resource(resource_files(), "/app.json");
  if (!text) return text.error();
  return parse_app_config(*text);
}

}  // namespace norvane
