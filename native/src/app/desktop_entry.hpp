// The application's desktop entry (its menu shortcut and identity on the desktop) and the
// registration of the "corvale" URL scheme as the user's default handler.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/config.hpp"
#include "app/platform.hpp"
#include "app/result.hpp"

namespace norvane {

// $XDG_DATA_HOME / $XDG_CONFIG_HOME when set to an absolute path, else their defaults under
// $HOME; none when neither can be determined.
std::optional<std::string> xdg_data_home(const Platform& platform);
std::optional<std::string> xdg_config_home(const Platform& platform);

// Per-user data folder named after the application identifier; holds the icon files.
std::optional<std::string> app_data_folder(const Platform& platform, const Identity& identity);

std::string desktop_file_id(const Identity& identity);
std::string icon_file_path(const std::string& app_data_folder, int size);

// One argument of an Exec line, quoted so that spaces, quotes, "$", "`", "\" and "%" in the
// executable's path reach the program unchanged.
std::string quote_exec_argument(std::string_view argument);

std::string desktop_entry_text(const Identity& identity, const std::string& executable,
                               const std::optional<std::string>& icon_path);

// Creates the desktop entry when there is none; an existing entry is never rewritten.
// Every failure skips the step silently: the program works without it.
void ensure_desktop_entry(Platform& platform, const Identity& identity);

// mimeapps.list text with `desktop_id` as the default handler of `mime_type`; none when the
// text already says so (so an up-to-date file is not rewritten).
std::optional<std::string> with_default_handler(std::string_view mimeapps_text,
                                                std::string_view mime_type,
                                                std::string_view desktop_id);

// Makes this program the default handler of "<scheme>://" links.
Result<void> register_url_scheme(Platform& platform, const Identity& identity);

}  // namespace norvane
