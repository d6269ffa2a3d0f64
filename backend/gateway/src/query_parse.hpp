// Parse stage of the REST pipeline: the PostgREST query syntax that the client library
// sends, turned into a typed request. Pure: no schema, no SQL. Errors are ApiError 400.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace norvane {

enum class FilterOp { eq, neq, gt, gte, lt, lte, like, ilike, is, in };

// "due_date=gte.2026-01-01" → {column "due_date", op gte, values {"2026-01-01"}}
// "deleted_at=not.is.null" → {column "deleted_at", negated, op is, values {"null"}}
// "id=in.(a,\"b,c\")"      → {op in, values {"a", "b,c"}}
struct Condition {
  std::string column;
  FilterOp op = FilterOp::eq;
  bool negated = false;
  std::vector<std::string> values;
};

// "or=(owner_id.eq.U,invited_user_id.eq.U)" → {is_or, children: two conditions}
struct FilterNode {
  std::optional<Condition> condition;  // a leaf when set
  bool is_or = false;
  bool negated = false;
  std::vector<FilterNode> children;
};

struct SelectItem {
  std::string column;  // "*" for every column
  std::string alias;   // empty when none
};

struct OrderTerm {
  std::string column;
  bool descending = false;
  std::optional<bool> nulls_first;
};

struct ReadShape {
  std::vector<SelectItem> select;  // "*" when absent
  std::vector<FilterNode> filters; // all must hold (AND)
  std::vector<OrderTerm> order;
  std::optional<std::int64_t> limit;
  std::optional<std::int64_t> offset;
  std::vector<std::string> on_conflict;
  std::optional<std::vector<std::string>> columns;
};

// The whole query string of a /rest/v1/<table> request (already split into pairs).
ReadShape parse_query_params(const std::vector<std::pair<std::string, std::string>>& params);

// Pieces, exposed for tests.
Condition parse_condition(const std::string& column, const std::string& text);
FilterNode parse_logic(const std::string& key, const std::string& text);
std::vector<SelectItem> parse_select(const std::string& text);
std::vector<OrderTerm> parse_order(const std::string& text);
std::vector<std::string> parse_column_list(const std::string& text);

}  // namespace norvane
