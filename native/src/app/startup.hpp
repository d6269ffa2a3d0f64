// Start-up of the shell once its windows exist, and what a second launch does.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/config.hpp"
#include "app/platform.hpp"
#include "app/result.hpp"

namespace norvane {

inline constexpr std::string_view deep_link_urls_event = "deep-link-urls";
inline constexpr std::string_view deep_link_new_url_event = "deep-link://new-url";
inline constexpr std::string_view fatal_start_message = "error while running Norvane desktop";

// Arguments that are links of the application's scheme with something after "<scheme>://",
// in the order given.
std::vector<std::string> filter_deep_links(std::span<const std::string> arguments,
                                           std::string_view scheme);

// Runs once the windows exist and before events are dispatched; an error ends start-up.
Result<void> run_setup(Platform& platform, const AppConfig& config);

// Writes the icon files the desktop shows for the application and its notifications.
Result<void> register_notification_identity(Platform& platform, const Identity& identity);

// Called in the running instance with a later launch's arguments.
void on_second_instance(Platform& platform, const Identity& identity,
                        std::span<const std::string> arguments);

}  // namespace norvane
