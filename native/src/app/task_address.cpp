// The id lands in an address fragment the page parses, so only characters that need no
// escaping are accepted.
#include "app/task_address.hpp"

namespace norvane {

bool is_valid_task_id(std::string_view task_id) {
  for (char c : task_id) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '-';
    if (!ok) return false;
  }
  return true;
}

std::string task_page_address(std::string_view task_id, int64_t t) {
  return "index.html#taskId=" + std::string(task_id) + "&t=" + std::to_string(t);
}

Result<std::string> resolve_address(std::string_view base, std::string_view relative) {
  const auto scheme_end = base.find("://");
  if (scheme_end == std::string_view::npos || scheme_end == 0) {
    return Error{"relative URL without a base"};
  }
  // The base's query and fragment never carry over; its last path segment is replaced.
  std::string_view without_extras = base.substr(0, base.find_first_of("?#"));
  const auto path_start = without_extras.find('/', scheme_end + 3);
  if (path_start == std::string_view::npos) {
    return std::string(without_extras) + "/" + std::string(relative);
  }
  const auto last_slash = without_extras.rfind('/');
  return std::string(without_extras.substr(0, last_slash + 1)) + std::string(relative);
}

}  // namespace norvane
