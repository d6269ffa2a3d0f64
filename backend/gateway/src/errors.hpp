// Every failure of a request, whatever stage raised it, is an ApiError: an HTTP status,
// a stable code and a message, rendered by one function in PostgREST's JSON shape.
#pragma once
#include <optional>
#include <stdexcept>
#include <string>

namespace norvane {

struct ApiError : std::runtime_error {
  int status;
  std::string code;
  std::string details;
  std::optional<std::string> hint;
  ApiError(int status, std::string code, const std::string& message, std::string details = {},
           std::optional<std::string> hint = std::nullopt)
      : std::runtime_error(message), status(status), code(std::move(code)),
        details(std::move(details)), hint(std::move(hint)) {}
};

// Request-shape errors (parse stage).
ApiError parse_error(const std::string& message, const std::string& details = {});
// Planning errors against the live schema.
ApiError unknown_table(const std::string& table);
ApiError unknown_column(const std::string& table, const std::string& column);
// A database error (SQLSTATE + texts) mapped to PostgREST's HTTP status.
ApiError database_error(const std::string& sqlstate, const std::string& message,
                        const std::string& details, const std::string& hint, bool anonymous);
// {"code","details","hint","message"} JSON text.
std::string render_error_json(const ApiError& e);
// Status for an SQLSTATE, as PostgREST maps it.
int status_for_sqlstate(const std::string& sqlstate, bool anonymous);

}  // namespace norvane
