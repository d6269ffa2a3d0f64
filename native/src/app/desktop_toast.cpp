// Keys are built the same way in both directions and compared whole, so an argument text
// that happens to contain the separator cannot be mistaken for another button.
#include "app/desktop_toast.hpp"

namespace norvane {
namespace {

struct KeyedAction {
  DesktopAction action;
  ToastActivation activation;
};

// Both desktop_actions and activation_for_key rebuild this list from the same toast, so their keys
// agree. A button linked to the toast's input becomes one entry per selection. For example,
// arguments "reply" with choices "yes" and "no" give keys "reply:yes" and "reply:no". With no
// selections, such a button yields no entry.
std::vector<KeyedAction> keyed_actions(const ToastContent& toast) {
  std::vector<KeyedAction> keyed;
  for (const auto& action : toast.actions) {
    const bool has_choices = action.hint_input_id && toast.input && toast.input->id == *action.hint_input_id;
    if (!has_choices) {
      keyed.push_back({{action.arguments, action.content}, {action.arguments, toast.tag, {}}});
      continue;
    }
    for (const auto& choice : toast.selections) {
      keyed.push_back({{action.arguments + ":" + choice.id, choice.content},
                       {action.arguments, toast.tag, {{*action.hint_input_id, choice.id}}}});
    }
  }
  return keyed;
}

}  // namespace

std::vector<DesktopAction> desktop_actions(const ToastContent& toast, bool has_handler) {
  std::vector<DesktopAction> actions;
  if (has_handler) actions.push_back({std::string(body_click_key), ""});
  for (auto& keyed : keyed_actions(toast)) actions.push_back(std::move(keyed.action));
  return actions;
}

std::optional<ToastActivation> activation_for_key(const ToastContent& toast, std::string_view key) {
  // A body click carries empty arguments and no chosen inputs, only the toast's tag.
  if (key == body_click_key) return ToastActivation{"", toast.tag, {}};
  for (auto& keyed : keyed_actions(toast)) {
    // The first action whose key equals the reported key wins.
    if (keyed.action.key == key) return std::move(keyed.activation);
  }
  return std::nullopt;
}

std::string escape_body_markup(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (char c : text) {
    if (c == '&') {
      escaped += "&amp;";
    } else if (c == '<') {
      escaped += "&lt;";
    } else if (c == '>') {
      escaped += "&gt;";
    } else {
      escaped += c;
    }
  }
  return escaped;
}

}  // namespace norvane
