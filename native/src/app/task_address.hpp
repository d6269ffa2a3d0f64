// The task window's address for one task: the id check and resolution of the relative
// address against the page the window shows.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "app/result.hpp"

namespace norvane {

// ASCII letters, digits and "-" only; the empty id passes.
bool is_valid_task_id(std::string_view task_id);

// "index.html#taskId=<id>&t=<t>"
std::string task_page_address(std::string_view task_id, int64_t t);

// Resolves a path-relative address (no scheme, no leading "/") against an absolute one.
Result<std::string> resolve_address(std::string_view base, std::string_view relative);

}  // namespace norvane
