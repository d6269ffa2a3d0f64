// Argument errors name the command and the key so the page's developer can see what was
// wrong without the shell echoing the (possibly huge) value back.
#include "app/arguments.hpp"

namespace norvane {
namespace {

bool has_type(const nlohmann::json& value, ArgType type) {
  switch (type) {
    case ArgType::string: return value.is_string();
    case ArgType::boolean: return value.is_boolean();
    case ArgType::string_or_null: return value.is_string() || value.is_null();
    case ArgType::any: return true;
  }
  return false;
}

const char* type_name(ArgType type) {
  switch (type) {
    case ArgType::string: return "a string";
    case ArgType::boolean: return "a boolean";
    case ArgType::string_or_null: return "a string or null";
    case ArgType::any: return "a value";
  }
  return "a value";
}

}  // namespace

Result<void> check_arguments(std::string_view command, const std::vector<ArgSpec>& specs,
                             const nlohmann::json& args) {
  const std::string where = " of command " + std::string(command);
  if (!args.is_null() && !args.is_object()) return Error{"Arguments" + where + " must be an object"};
  for (const auto& spec : specs) {
    if (args.is_null() || !args.contains(spec.name)) {
      if (spec.required) return Error{"Missing argument '" + spec.name + "'" + where};
      continue;
    }
    if (!has_type(args[spec.name], spec.type)) {
      return Error{"Argument '" + spec.name + "'" + where + " must be " + type_name(spec.type)};
    }
  }
  return success();
}

}  // namespace norvane
