// The names the page may invoke over the bridge: the program's commands and the granted
// framework operations, each with its argument checks. Every other name is refused before
// anything runs.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/arguments.hpp"
#include "app/capture.hpp"
#include "app/config.hpp"
#include "app/permissions.hpp"
#include "app/platform.hpp"

namespace norvane {

// Process-wide state the commands share.
struct ShellState {
  const AppConfig* config = nullptr;
  // The links of this program's scheme that the first launch was started with.
  std::vector<std::string> starting_links;
  std::string framework_version;
  CaptureState capture;
};

struct CommandContext {
  Platform& platform;
  ShellState& state;
  std::string caller;  // label of the window whose page invoked
};

// A command answers through `done` exactly once, now or later.
using CommandBody = std::function<void(CommandContext& context, const nlohmann::json& args,
                                       JsonDone done)>;

struct Command {
  std::vector<ArgSpec> args;
  CommandBody body;
};

using CommandMap = std::map<std::string, Command, std::less<>>;

// Wraps a body that answers at once.
CommandBody answer_now(std::function<JsonResult(CommandContext&, const nlohmann::json&)> body);

// The name shown for a picked file: its last path component, or "file" when that is
// missing or not valid UTF-8.
std::string attachment_name(std::string_view path);

void add_window_commands(CommandMap& commands);
void add_service_commands(CommandMap& commands);
void add_notification_commands(CommandMap& commands);
// Framework operations are added only when the permission set grants them.
void add_framework_operations(CommandMap& commands, const PermissionSet& permissions);

class CommandTable {
 public:
  explicit CommandTable(const PermissionSet& permissions);

  void invoke(CommandContext& context, std::string_view name, const nlohmann::json& args,
              JsonDone done) const;
  bool has(std::string_view name) const { return commands_.contains(name); }

 private:
  CommandMap commands_;
};

}  // namespace norvane
