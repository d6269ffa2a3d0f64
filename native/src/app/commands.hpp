// The names the page may invoke over the bridge, and what each one does.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/config.hpp"
#include "app/platform.hpp"
#include "app/result.hpp"

namespace norvane {

// Process-wide state the commands read.
struct ShellState {
  const AppConfig* config = nullptr;
  // The links of this program's own scheme that the first launch was started with.
  std::vector<std::string> starting_links;
};

// Runs one invocation from the window labelled `caller`. Unknown names are refused before
// anything runs.
Result<nlohmann::json> invoke_command(Platform& platform, ShellState& state,
                                      std::string_view caller, std::string_view command,
                                      const nlohmann::json& args);

}  // namespace norvane
