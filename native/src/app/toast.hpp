// The platform-neutral description of a desktop notification and of what its activation
// reports. The platform layer maps both onto its notification service.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace norvane {

// A choice box on the notification ("Postpone": 15 minutes … 1 week).
struct SelectionInput {
  std::string id;
  std::string title;
  std::string default_choice;
  bool operator==(const SelectionInput&) const = default;
};

struct ToastSelection {
  std::string id;
  std::string content;
  bool operator==(const ToastSelection&) const = default;
};

struct ToastAction {
  std::string content;
  std::string arguments;
  std::string type;  // always written empty
  std::optional<std::string> hint_input_id;
  bool operator==(const ToastAction&) const = default;
};

struct ToastContent {
  std::string text1;
  std::optional<std::string> text2;
  std::optional<std::string> tag;
  std::optional<SelectionInput> input;
  std::vector<ToastSelection> selections;
  std::vector<ToastAction> actions;
  bool operator==(const ToastContent&) const = default;
};

// Arguments are empty when the notification's body was clicked.
struct ToastActivation {
  std::string arguments;
  std::optional<std::string> tag;
  std::map<std::string, std::string> user_input;
};

using ToastHandler = std::function<void(const ToastActivation&)>;

}  // namespace norvane
