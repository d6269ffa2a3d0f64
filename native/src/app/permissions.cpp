// Keys beginning with "_" are comments; every other key is a group whose list names its
// granted operations.
#include "app/permissions.hpp"

#include <nlohmann/json.hpp>

#include "app/config.hpp"

namespace norvane {

// Parsing does not throw (third argument false): malformed text yields a discarded value, which
// fails the object check. Each listed operation is granted as "plugin:<group>|<operation>". For
// example, group "window" listing "title" grants "plugin:window|title", and a repeated entry
// collapses in the set.
Result<PermissionSet> PermissionSet::parse(std::string_view json_text) {
  const auto j = nlohmann::json::parse(json_text, nullptr, false);
  if (!j.is_object()) return Error{"invalid permission set: not a JSON object"};
  PermissionSet set;
  for (const auto& [group, operations] : j.items()) {
    if (group.starts_with("_")) continue;
    if (!operations.is_array()) return Error{"invalid permission set: group " + group};
    for (const auto& operation : operations) {
      if (!operation.is_string()) return Error{"invalid permission set: group " + group};
      set.granted_.insert("plugin:" + group + "|" + operation.get<std::string>());
    }
  }
  return set;
}

// A missing embedded resource returns its error and nothing is parsed.
Result<PermissionSet> PermissionSet::load_embedded() {
  auto text = find_resource(resource_files(), "/permissions.json");
  if (!text) return text.error();
  return parse(*text);
}

}  // namespace norvane
