// Contents and handlers of the program's notifications. Handlers are called on the UI
// thread by the platform's notification service, once per activation.
#include "app/toasts.hpp"

#include <nlohmann/json.hpp>

#include "app/windows.hpp"

namespace norvane {
namespace {

using nlohmann::json;

// The same id names the selection box, the Postpone action's hint_input_id and the key that
// on_reminder_activation looks up in user_input. If it changes in only one of these places, every
// postpone reaches the handler without a choice and is dropped.
constexpr std::string_view snooze_input = "snooze";

// An absent key and a JSON null both give nullopt. A value of any other non-string type makes
// get<std::string>() throw.
std::optional<std::string> optional_string(const json& args, const char* key) {
  if (!args.contains(key) || args[key].is_null()) return std::nullopt;
  return args[key].get<std::string>();
}

// Resolves once the notification service accepted the notification.
void show(Platform& platform, const ToastContent& content, ToastHandler handler, JsonDone done) {
  // done is moved into the completion callback. The page gets the service's error on failure, or
  // JSON null once the notification was accepted, not when it is activated.
  platform.show_toast(content, std::move(handler), [done = std::move(done)](Result<void> shown) {
    if (!shown) return done(shown.error());
    done(json(nullptr));
  });
}

}  // namespace

ToastContent reminder_toast(const std::string& task_id, const std::string& title,
                            const std::optional<std::string>& body) {
  // The task id travels as the tag, because the activation hands the tag back and
  // on_reminder_activation reads the task from it.
  ToastContent toast{.text1 = title, .text2 = body, .tag = task_id};
  // The default "15m" is the id of the first entry in selections, so the box opens on "In 15
  // minutes".
  toast.input = SelectionInput{std::string(snooze_input), "Postpone", "15m"};
  toast.selections = {{"15m", "In 15 minutes"}, {"1h", "In 1 hour"}, {"1d", "In 1 day"},
                      {"1w", "In 1 week"}};
  // The arguments "postpone" and "done" are the exact strings on_reminder_activation compares
  // against. Only Postpone names the snooze input, so only its activation carries the chosen
  // option.
  toast.actions = {{"Postpone", "postpone", "", std::string(snooze_input)},
                   {"Done", "done", "", std::nullopt}};
  return toast;
}

ToastContent chat_toast(const std::string& team_member_id, const std::string& title,
                        const std::string& body) {
  // The tag carries the team member id, which on_chat_activation sends back to the page.
  return ToastContent{.text1 = title, .text2 = body, .tag = team_member_id};
}

ToastContent plain_toast(const std::string& title, const std::optional<std::string>& body) {
  return ToastContent{.text1 = title, .text2 = body};
}

void on_reminder_activation(Platform& platform, const ToastActivation& activation) {
  // A reminder without a tag still emits its events, with an empty taskId.
  const std::string task_id = activation.tag.value_or("");
  if (activation.arguments == "done") {
    (void)platform.emit(EventTarget::main_window, reminder_done_event, {{"taskId", task_id}});
    return;
  }
  // A body click has empty arguments and ends here.
  if (activation.arguments != "postpone") return;
  auto choice = activation.user_input.find(std::string(snooze_input));
  // Postpone without an entry for the snooze input in user_input emits nothing.
  if (choice == activation.user_input.end()) return;
  (void)platform.emit(EventTarget::main_window, reminder_postponed_event,
                      {{"taskId", task_id}, {"option", choice->second}});
}

void on_chat_activation(Platform& platform, const ToastActivation& activation) {
  if (!activation.tag) return;
  (void)bring_main_to_front(platform);
  (void)platform.emit(EventTarget::main_window, chat_clicked_event,
                      {{"teamMemberId", *activation.tag}});
}

void add_notification_commands(CommandMap& commands) {
  commands["show_task_reminder"] = {
      {{"taskId", ArgType::string}, {"title", ArgType::string},
       {"body", ArgType::string_or_null, false}},
      [](CommandContext& c, const json& args, JsonDone done) {
        // The activation handler captures the Platform by reference. The Platform must therefore
        // stay alive for as long as the notification can be activated.
        Platform& platform = c.platform;
        auto toast = reminder_toast(args["taskId"].get<std::string>(),
                                    args["title"].get<std::string>(), optional_string(args, "body"));
        show(platform, toast,
             [&platform](const ToastActivation& a) { on_reminder_activation(platform, a); },
             std::move(done));
      }};
  commands["show_chat_message"] = {
      {{"teamMemberId", ArgType::string}, {"title", ArgType::string}, {"body", ArgType::string}},
      [](CommandContext& c, const json& args, JsonDone done) {
        Platform& platform = c.platform;
        auto toast = chat_toast(args["teamMemberId"].get<std::string>(),
                                args["title"].get<std::string>(), args["body"].get<std::string>());
        show(platform, toast,
             [&platform](const ToastActivation& a) { on_chat_activation(platform, a); },
             std::move(done));
      }};
  commands["show_simple_toast"] = {
      {{"title", ArgType::string}, {"body", ArgType::string_or_null, false}},
      [](CommandContext& c, const json& args, JsonDone done) {
        // A null handler is passed, so activating a plain notice triggers nothing here.
        show(c.platform, plain_toast(args["title"].get<std::string>(), optional_string(args, "body")),
             nullptr, std::move(done));
      }};
}

}  // namespace norvane
