// Checks of a command's JSON arguments before its body runs: required keys present, each
// of the declared JSON type. Keys nobody declared are ignored.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/result.hpp"

namespace norvane {

enum class ArgType { string, boolean, string_or_null, any };

struct ArgSpec {
  std::string name;
  ArgType type;
  bool required = true;
};

// Arguments must be a JSON object (null counts as no arguments).
Result<void> check_arguments(std::string_view command, const std::vector<ArgSpec>& specs,
                             const nlohmann::json& args);

}  // namespace norvane
