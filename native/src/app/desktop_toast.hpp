// How a ToastContent becomes a freedesktop notification: buttons are (key, label) pairs and
// a choice box has no equivalent, so a button tied to a choice box becomes one button per
// choice. The key an activation reports is turned back into a ToastActivation.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/toast.hpp"

namespace norvane {

// The key a notification server reports for a click on the notification's body.
inline constexpr std::string_view body_click_key = "default";

struct DesktopAction {
  std::string key;
  std::string label;
  bool operator==(const DesktopAction&) const = default;
};

// The body-click action comes first, and only when someone listens for activations.
std::vector<DesktopAction> desktop_actions(const ToastContent& toast, bool has_handler);

// None when the key names no action of this toast.
std::optional<ToastActivation> activation_for_key(const ToastContent& toast, std::string_view key);

// For servers that read the body as markup: "&", "<" and ">" as entities, so the text shows
// literally.
std::string escape_body_markup(std::string_view text);

}  // namespace norvane
