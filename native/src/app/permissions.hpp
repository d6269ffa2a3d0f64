// The framework operations the pages may call, read from config/permissions.json.
#pragma once

#include <set>
#include <string>
#include <string_view>

#include "app/result.hpp"

namespace norvane {

class PermissionSet {
 public:
  static Result<PermissionSet> parse(std::string_view json_text);
  static Result<PermissionSet> load_embedded();

  // Whether "plugin:<group>|<operation>" is granted.
  bool allows(std::string_view command) const { return granted_.contains(std::string(command)); }
  const std::set<std::string>& granted() const { return granted_; }

 private:
  std::set<std::string> granted_;
};

}  // namespace norvane
