// The program's own origin: a URI scheme whose answers come from the embedded web UI.
#pragma once

#include <webkit2/webkit2.h>

#include <string_view>

namespace norvane::linux_shell {

inline constexpr std::string_view asset_scheme = "norvane";
inline constexpr std::string_view app_origin = "norvane://localhost";

// Registers the scheme on `context` as secure and CORS-enabled, so the pages get a secure
// origin of their own and share web storage.
void register_asset_scheme(WebKitWebContext* context);

// The address of a page of the embedded web UI ("index.html" → "norvane://localhost/index.html").
std::string page_address(std::string_view page);

// Whether an address belongs to the program's own origin.
bool is_app_address(std::string_view uri);

}  // namespace norvane::linux_shell
