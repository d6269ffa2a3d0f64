// Parser for the query syntax: filters, logic trees, select lists, order terms, limits.
#include "query_parse.hpp"

#include "errors.hpp"
#include "util.hpp"

#include <cctype>

namespace norvane {

namespace {

// Turns the query-string pairs of a REST table request into a ReadShape. parse_query_params routes
// each key to the select, order, limit/offset, column-list or logic parser, and treats any other
// key as a column filter. split_top_level is the shared tokenizer: it cuts at commas outside
// quotes and parentheses, so nested logic trees and quoted list items stay whole, and unquote
// later strips the quotes and backslash escapes. Logic trees recurse through parse_logic_body and
// parse_logic_item down to parse_condition leaves. Every failure throws parse_error, and nothing
// here consults a schema.
std::optional<FilterOp> op_from(const std::string& s) {
  if (s == "eq") return FilterOp::eq;
  if (s == "neq") return FilterOp::neq;
  if (s == "gt") return FilterOp::gt;
  if (s == "gte") return FilterOp::gte;
  if (s == "lt") return FilterOp::lt;
  if (s == "lte") return FilterOp::lte;
  if (s == "like") return FilterOp::like;
  if (s == "ilike") return FilterOp::ilike;
  if (s == "is") return FilterOp::is;
  if (s == "in") return FilterOp::in;
  return std::nullopt;
}

// Splits at commas outside double quotes and parentheses: "a,b(c,d),\"e,f\"".
std::vector<std::string> split_top_level(const std::string& s, bool keep_quotes) {
  // With keep_quotes, quotes and escaping backslashes stay in the pieces so a later unquote can
  // tell quoted items apart: "a,b(c,d),\"e,f\"" gives {"a", "b(c,d)", "\"e,f\""}. Without
  // keep_quotes the last piece is e,f. Empty input gives one empty piece {""}, and "a," gives
  // {"a", ""}.
  std::vector<std::string> out;
  std::string cur;
  int depth = 0;
  bool quoted = false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (quoted) {
      // Inside quotes a backslash takes the next character literally, so an escaped quote does not
      // end the quoted run and an escaped comma does not split.
      if (c == '\\' && i + 1 < s.size()) {
        if (keep_quotes) cur.push_back(c);
        cur.push_back(s[++i]);
        continue;
      }
      if (c == '"') {
        quoted = false;
        if (keep_quotes) cur.push_back(c);
        continue;
      }
      cur.push_back(c);
      continue;
    }
    if (c == '"') {
      quoted = true;
      if (keep_quotes) cur.push_back(c);
      continue;
    }
    if (c == '(') ++depth;
    if (c == ')') {
      // A ')' with no open '(' fails at once. An unclosed '(' or quote is caught only after the
      // loop.
      if (--depth < 0) throw parse_error("Unbalanced parentheses", s);
    }
    if (c == ',' && depth == 0) {
      out.push_back(cur);
      cur.clear();
      continue;
    }
    cur.push_back(c);
  }
  if (quoted || depth != 0) throw parse_error("Unbalanced quotes or parentheses", s);
  // The last piece is pushed even when empty, so callers see trailing commas as empty items.
  out.push_back(cur);
  return out;
}

// Only a string both starting and ending with a double quote is changed. Inside it, a backslash is
// dropped and the next character kept, except when that next character is the closing quote:
// "\"a\\\"b\"" gives a"b, and "\"a\\\"" gives a\. Anything else is returned as is.
std::string unquote(const std::string& s) {
  if (s.size() >= 2 && s.front() == '"' && s.back() == '"') {
    std::string out;
    for (std::size_t i = 1; i + 1 < s.size(); ++i) {
      if (s[i] == '\\' && i + 2 < s.size()) ++i;
      out.push_back(s[i]);
    }
    return out;
  }
  return s;
}

// context only goes into the error message. Bytes at or above 0x80, dots and '*' all pass this
// check.
void check_identifier(const std::string& name, const std::string& context) {
  if (name.empty()) throw parse_error("Empty column name", context);
  for (unsigned char c : name) {
    // Identifiers are looked up in the schema later; this only keeps out what can
    // never be a plain column name (JSON paths, casts, embedded resources).
    if (c < 0x20 || c == '(' || c == ')' || c == ',' || c == ':' || c == '>' || c == '"') {
      throw parse_error("Unsupported column reference", context);
    }
  }
}

std::int64_t parse_count(const std::string& key, const std::string& text) {
  // One to twelve ASCII digits, so there are no signs, spaces or exponents, and twelve digits stay
  // far below the int64 range, which keeps stoll from overflowing. "0" passes; "", "-1" and "1e3"
  // throw with the key named.
  if (text.empty() || text.size() > 12) throw parse_error("Invalid " + key, text);
  for (char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) throw parse_error("Invalid " + key, text);
  }
  return std::stoll(text);
}

}  // namespace

// "eq.5" → eq {"5"}; "not.is.null" → negated is {"null"}; "in.(1,2)" → in {"1","2"};
// "zz.5" → error "unknown operator"; "is.maybe" → error.
Condition parse_condition(const std::string& column, const std::string& text) {
  // The column name is also passed as the error context.
  check_identifier(column, column);
  Condition c;
  c.column = column;
  std::string rest = text;
  // Only one leading "not." is stripped. In "not.not.eq.1" the second "not" is then read as the
  // operator and rejected.
  if (rest.rfind("not.", 0) == 0) {
    c.negated = true;
    rest = rest.substr(4);
  }
  // The operator runs up to the first dot and the operand is everything after it, so "eq.1.5"
  // gives operand "1.5" and "eq." gives an empty operand.
  auto dot = rest.find('.');
  if (dot == std::string::npos) throw parse_error("\"failed to parse filter (" + text + ")\"", text);
  auto op = op_from(rest.substr(0, dot));
  if (!op) throw parse_error("\"failed to parse filter (" + text + ")\" (unknown operator)", text);
  c.op = *op;
  std::string operand = rest.substr(dot + 1);
  switch (c.op) {
    case FilterOp::is: {
      // Only the operand is lowercased, so "is.NULL" is stored as {"null"}, while the operator
      // itself must be lowercase.
      std::string v = to_lower(operand);
      if (v != "null" && v != "true" && v != "false" && v != "unknown") {
        throw parse_error("\"failed to parse filter (" + text + ")\" (is accepts null, true, false, unknown)", text);
      }
      c.values = {v};
      break;
    }
    case FilterOp::in: {
      // "in.()" passes and leaves values empty. "in.(a,\"b,c\")" is split with quotes kept, then
      // each item is unquoted to {"a", "b,c"}.
      if (operand.size() < 2 || operand.front() != '(' || operand.back() != ')') {
        throw parse_error("\"failed to parse filter (" + text + ")\" (in needs a list in parentheses)", text);
      }
      std::string inner = operand.substr(1, operand.size() - 2);
      if (!inner.empty()) {
        for (auto& item : split_top_level(inner, true)) c.values.push_back(unquote(item));
      }
      break;
    }
    case FilterOp::like:
    case FilterOp::ilike: {
      // PostgREST lets '*' stand for '%' so that patterns survive URL handling.
      for (auto& ch : operand) {
        if (ch == '*') ch = '%';
      }
      c.values = {operand};
      break;
    }
    default:
      // All other operators keep the operand verbatim, with no unquoting.
      c.values = {operand};
  }
  return c;
}

namespace {

FilterNode parse_logic_body(bool is_or, bool negated, const std::string& body);

// One element of a logic list: "a.eq.1", "not.and(…)", "or(…)".
FilterNode parse_logic_item(const std::string& item) {
  // Each pattern is a prefix test, so "and(" never matches "not.and(…)". is_or is true for "or("
  // and "not.or(".
  for (const char* prefix : {"and(", "or(", "not.and(", "not.or("}) {
    std::string p(prefix);
    if (item.rfind(p, 0) == 0) {
      // Only the last character is checked here. Balance inside the body is enforced by
      // split_top_level when the body is split.
      if (item.back() != ')') throw parse_error("Unbalanced parentheses", item);
      bool neg = p.rfind("not.", 0) == 0;
      bool is_or = p.find("or(") != std::string::npos;
      // The body is the text between the prefix and the final ')': "not.or(a.eq.1,b.eq.2)" becomes
      // a negated OR over "a.eq.1,b.eq.2".
      return parse_logic_body(is_or, neg, item.substr(p.size(), item.size() - p.size() - 1));
    }
  }
  auto dot = item.find('.');
  if (dot == std::string::npos) throw parse_error("\"failed to parse logic tree (" + item + ")\"", item);
  std::string column = item.substr(0, dot);
  std::string rest = item.substr(dot + 1);
  // Values in a logic list may be double-quoted to carry commas and parentheses.
  auto last_dot = rest.find('.', rest.rfind("not.", 0) == 0 ? 4 : 0);
  if (last_dot != std::string::npos) {
    std::string value = rest.substr(last_dot + 1);
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
      rest = rest.substr(0, last_dot + 1) + unquote(value);
    }
  }
  FilterNode leaf;
  leaf.condition = parse_condition(column, rest);
  return leaf;
}

FilterNode parse_logic_body(bool is_or, bool negated, const std::string& body) {
  FilterNode node;
  node.is_or = is_or;
  node.negated = negated;
  // Empty bodies such as "or()" are rejected, and so is any empty item, e.g. from
  // "a.eq.1,,b.eq.2".
  if (body.empty()) throw parse_error("\"failed to parse logic tree ()\" (empty)", body);
  for (auto& item : split_top_level(body, true)) {
    if (item.empty()) throw parse_error("\"failed to parse logic tree (" + body + ")\"", body);
    node.children.push_back(parse_logic_item(item));
  }
  return node;
}

}  // namespace

// key "or", "(a.eq.1,b.is.null)" → OR of two leaves; key "not.and" negates an AND.
FilterNode parse_logic(const std::string& key, const std::string& text) {
  // Any key other than "or" or "not.or" builds an AND. parse_query_params only passes the four
  // logic keys.
  bool negated = key.rfind("not.", 0) == 0;
  bool is_or = (negated ? key.substr(4) : key) == "or";
  if (text.size() < 2 || text.front() != '(' || text.back() != ')') {
    throw parse_error("\"failed to parse logic tree (" + text + ")\"", text);
  }
  return parse_logic_body(is_or, negated, text.substr(1, text.size() - 2));
}

// "id,title" → two items; "*" → all; "name:title" → alias; "project(*)" → error.
std::vector<SelectItem> parse_select(const std::string& text) {
  std::vector<SelectItem> out;
  // An absent or empty select means every column, the same default parse_query_params sets.
  if (text.empty()) return {{"*", ""}};
  for (auto& raw : split_top_level(text, true)) {
    if (raw.empty()) throw parse_error("\"failed to parse select parameter (" + text + ")\"", text);
    // Any '(' anywhere in an item rejects it, including one inside a quoted name.
    if (raw.find('(') != std::string::npos) {
      throw parse_error("\"failed to parse select parameter (" + text + ")\" (embedded resources are not available)", text);
    }
    SelectItem item;
    std::string col = raw;
    auto colon = raw.find(':');
    if (colon != std::string::npos) {
      // "::" is refused as a cast. Otherwise the item is split at its first colon: "name:title"
      // gives alias "name" and column "title".
      if (raw.compare(colon, 2, "::") == 0) {
        throw parse_error("\"failed to parse select parameter (" + text + ")\" (casts are not available)", text);
      }
      item.alias = unquote(raw.substr(0, colon));
      col = raw.substr(colon + 1);
      check_identifier(item.alias, text);
    }
    item.column = unquote(col);
    // "*" is exempt from the identifier check, so "x:*" is accepted with an alias on the star.
    if (item.column != "*") check_identifier(item.column, text);
    out.push_back(item);
  }
  return out;
}

// "sort_order.asc,created_at" → two ascending terms;
// "last_message_at.desc.nullslast" → descending, nulls last; "x.sideways" → error.
std::vector<OrderTerm> parse_order(const std::string& text) {
  std::vector<OrderTerm> out;
  // Quotes are removed by the split itself, so "\"a\".desc" gives a column named a.
  for (auto& raw : split_top_level(text, false)) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    // The term is split at every dot: "a.desc.nullslast" gives {"a", "desc", "nullslast"}, while
    // "a..desc" yields an empty part that is rejected below.
    while (true) {
      auto dot = raw.find('.', start);
      parts.push_back(raw.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
      if (dot == std::string::npos) break;
      start = dot + 1;
    }
    OrderTerm t;
    t.column = parts[0];
    // An empty order text gives one empty term, which fails here as an empty column name.
    check_identifier(t.column, text);
    bool seen_dir = false, seen_nulls = false;
    for (std::size_t i = 1; i < parts.size(); ++i) {
      const auto& p = parts[i];
      // A direction may appear once and only before a nulls modifier. "a.nullslast.desc" and
      // "a.asc.asc" both throw.
      if ((p == "asc" || p == "desc") && !seen_dir && !seen_nulls) {
        t.descending = p == "desc";
        seen_dir = true;
      } else if ((p == "nullsfirst" || p == "nullslast") && !seen_nulls) {
        // nulls_first stays unset when no modifier is given.
        t.nulls_first = p == "nullsfirst";
        seen_nulls = true;
      } else {
        throw parse_error("\"failed to parse order (" + text + ")\"", text);
      }
    }
    out.push_back(t);
  }
  return out;
}

// "\"id\",\"title\"" or "id,title" → {"id","title"}.
std::vector<std::string> parse_column_list(const std::string& text) {
  std::vector<std::string> out;
  for (auto& raw : split_top_level(text, true)) {
    // Quoting is optional and removed before the check. An empty list, or an empty item, fails as
    // an empty column name.
    std::string c = unquote(raw);
    check_identifier(c, text);
    out.push_back(c);
  }
  return out;
}

ReadShape parse_query_params(const std::vector<std::pair<std::string, std::string>>& params) {
  ReadShape shape;
  shape.select = {{"*", ""}};
  // A repeated select, order, limit, offset, on_conflict or columns key replaces the earlier
  // value, while filters accumulate in query order.
  for (const auto& [key, value] : params) {
    if (key == "select") {
      shape.select = parse_select(value);
    } else if (key == "order") {
      shape.order = parse_order(value);
    } else if (key == "limit") {
      shape.limit = parse_count("limit", value);
    } else if (key == "offset") {
      shape.offset = parse_count("offset", value);
    } else if (key == "on_conflict") {
      shape.on_conflict = parse_column_list(value);
    } else if (key == "columns") {
      shape.columns = parse_column_list(value);
    } else if (key == "or" || key == "and" || key == "not.or" || key == "not.and") {
      shape.filters.push_back(parse_logic(key, value));
    } else {
      // Any unrecognised key becomes a column filter, so a stray parameter name is checked as a
      // column and its value as a filter.
      FilterNode leaf;
      leaf.condition = parse_condition(key, value);
      shape.filters.push_back(std::move(leaf));
    }
  }
  return shape;
}

}  // namespace norvane
