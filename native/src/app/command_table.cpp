// Dispatch: name check, then argument check, then the body. A body that throws (a JSON
// access gone wrong) becomes an error answer instead of unwinding into the event loop.
#include "app/command_table.hpp"

namespace norvane {
namespace {

// Names come from the page; only a bounded prefix is repeated in error texts.
std::string shown_name(std::string_view name) {
  constexpr std::size_t limit = 80;
  if (name.size() <= limit) return std::string(name);
  return std::string(name.substr(0, limit)) + "…";
}

}  // namespace

CommandBody answer_now(std::function<JsonResult(CommandContext&, const nlohmann::json&)> body) {
  return [body = std::move(body)](CommandContext& context, const nlohmann::json& args,
                                  JsonDone done) { done(body(context, args)); };
}

CommandTable::CommandTable(const PermissionSet& permissions) {
  add_window_commands(commands_);
  add_service_commands(commands_);
  add_notification_commands(commands_);
  add_framework_operations(commands_, permissions);
}

void CommandTable::invoke(CommandContext& context, std::string_view name,
                          const nlohmann::json& args, JsonDone done) const {
  auto it = commands_.find(name);
  if (it == commands_.end()) {
    if (name.starts_with("plugin:")) return done(Error{"Not allowed: " + shown_name(name)});
    return done(Error{"Unknown command: " + shown_name(name)});
  }
  if (auto checked = check_arguments(it->first, it->second.args, args); !checked) {
    return done(checked.error());
  }
  try {
    it->second.body(context, args, done);
  } catch (const std::exception& e) {
    done(Error{"Internal error in " + it->first + ": " + e.what()});
  }
}

}  // namespace norvane
