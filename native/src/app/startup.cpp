// The set-up order matters: the scheme is registered before anything is shown, both windows
// are guarded before the first one appears, and the main window comes up last.
#include "app/startup.hpp"

#include <nlohmann/json.hpp>

#include "app/desktop_entry.hpp"
#include "app/shortcuts.hpp"
#include "app/tray.hpp"
#include "app/windows.hpp"

namespace norvane {

std::vector<std::string> filter_deep_links(std::span<const std::string> arguments,
                                           std::string_view scheme) {
  const std::string prefix = std::string(scheme) + "://";
  std::vector<std::string> links;
  for (const auto& argument : arguments) {
    // The bare prefix carries no link, so at least one character must follow it.
    if (argument.size() > prefix.size() && argument.starts_with(prefix)) {
      links.push_back(argument);
    }
  }
  return links;
}

Result<void> register_notification_identity(Platform& platform, const Identity& identity) {
  auto folder = app_data_folder(platform, identity);
  if (!folder) return Error{"cannot determine the user's data folder"};
  return platform.write_icon_files(*folder);
}

Result<void> run_setup(Platform& platform, const AppConfig& config) {
  if (auto r = register_url_scheme(platform, config.identity); !r) return r;
  for (std::string_view label : {task_label, main_label}) {
    if (!platform.has_window(label)) continue;
    platform.apply_titlebar_colors(label, light_titlebar());
    platform.on_window_event(label, [&platform, label](WindowEvent event) {
      return hide_on_close(platform, label, event);
    });
  }
  // Without icon files the desktop falls back to a generic icon; nothing else depends on it.
  (void)register_notification_identity(platform, config.identity);
  register_shortcuts(platform);
  if (auto r = build_tray(platform, config.identity); !r) return r;
  (void)show_main_window(platform, false);
  return success();
}

void on_second_instance(Platform& platform, const Identity& identity,
                        std::span<const std::string> arguments) {
  const auto links = filter_deep_links(arguments, identity.deep_link_scheme);
  if (!links.empty()) {
    (void)platform.emit(EventTarget::every_window, deep_link_urls_event, links);
  }
  // Windows are only touched from the UI thread, whichever thread delivered the launch.
  platform.post_to_ui([&platform] { (void)show_main_window(platform, true); });
}

}  // namespace norvane
