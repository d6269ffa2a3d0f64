// The one table from failures to HTTP status and code, and the error body renderer.
#include "errors.hpp"

#include <nlohmann/json.hpp>

namespace norvane {

ApiError parse_error(const std::string& message, const std::string& details) {
  return ApiError(400, "PGRST100", message, details);
}

ApiError unknown_table(const std::string& table) {
  return ApiError(404, "PGRST205",
                  "Could not find the table 'public." + table + "' in the schema cache");
}

ApiError unknown_column(const std::string& table, const std::string& column) {
  return ApiError(400, "PGRST204",
                  "Could not find the '" + column + "' column of '" + table + "' in the schema cache");
}

// Exact SQLSTATEs are tested before their classes, so the order decides the result. "23505" gives
// 409 before the class rule for "23" would give 400, and "42501" gives 401 or 403 rather than the
// 400 of class "42". Anything that is not five characters long, an empty string for example, gives
// 500.
int status_for_sqlstate(const std::string& s, bool anonymous) {
  if (s.size() != 5) return 500;
  const std::string cls = s.substr(0, 2);
  if (s == "23505" || s == "23503") return 409;        // unique / foreign key
  if (s == "42501") return anonymous ? 401 : 403;      // insufficient privilege, row security
  if (s == "42883" || s == "42P01") return 404;        // undefined function / table
  if (s == "40001" || s == "40P01") return 409;        // serialization / deadlock
  if (s == "57014") return 504;                        // statement timeout
  if (s == "25006") return 405;                        // read-only transaction
  if (s == "53400") return 500;
  if (s == "P0001") return 400;                        // raised by a function
  if (cls == "08") return 503;                         // connection
  if (cls == "09" || cls == "0L" || cls == "0P") return 403;
  if (cls == "22" || cls == "23" || cls == "42") return 400;  // data, integrity, syntax
  if (cls == "53" || cls == "54") return 503;          // resources, limits
  return 500;
}

ApiError database_error(const std::string& sqlstate, const std::string& message,
                        const std::string& details, const std::string& hint, bool anonymous) {
  std::optional<std::string> h;
  // An empty hint becomes an absent one, which render_error_json writes as null, as it does for
  // empty details.
  if (!hint.empty()) h = hint;
  return ApiError(status_for_sqlstate(sqlstate, anonymous), sqlstate, message, details, h);
}

std::string render_error_json(const ApiError& e) {
  nlohmann::json j;
  j["code"] = e.code;
  j["details"] = e.details.empty() ? nlohmann::json(nullptr) : nlohmann::json(e.details);
  j["hint"] = e.hint ? nlohmann::json(*e.hint) : nlohmann::json(nullptr);
  j["message"] = e.what();
  // nlohmann::json keeps object keys sorted, so the text reads code, details, hint, message. The
  // replace handler turns invalid UTF-8, for example inside a database message, into replacement
  // characters instead of throwing.
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace norvane
