// The command table. Every name not listed here is refused with "Unknown command".
#include "app/commands.hpp"

namespace norvane {
namespace {

nlohmann::json current_deep_link(const ShellState& state) {
  if (state.starting_links.empty()) return nullptr;
  return state.starting_links;
}

}  // namespace

Result<nlohmann::json> invoke_command(Platform& platform, ShellState& state,
                                      std::string_view caller, std::string_view command,
                                      const nlohmann::json& args) {
  (void)platform;
  (void)caller;
  (void)args;
  if (command == "plugin:deep-link|get_current") return current_deep_link(state);
  return Error{"Unknown command"};
}

}  // namespace norvane
