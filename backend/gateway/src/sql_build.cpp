// Builds the statements. Examples (table tasks, qualifier _t):
//   id=eq.5                → _t."id" = $1
//   deleted_at=not.is.null → NOT (_t."deleted_at" IS NULL)
//   id=in.(a,b)            → _t."id" IN ($1, $2)
//   or=(a.eq.1,b.is.null)  → (_t."a" = $1 OR _t."b" IS NULL)
#include "sql_build.hpp"

#include "errors.hpp"

namespace norvane {

// Embedded quotes are doubled, so a"b becomes "a""b". Table names, column names and aliases are
// wrapped by this.
std::string quote_ident(const std::string& name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out += "\"\"";
    else out.push_back(c);
  }
  return out + "\"";
}

namespace {

// Only columns of the cached table are accepted. An unknown one throws 42703, which handle_rest
// answers with one schema reload and a retry.
std::string column_ref(const TableInfo& t, const std::string& column) {
  if (!t.has_column(column)) {
    throw ApiError(400, "42703", "column " + t.name + "." + column + " does not exist");
  }
  return "_t." + quote_ident(column);
}

// The placeholder number is the parameter count after the push, so the first bind gives $1.
// Numbers follow call order, so $n matches params[n-1] wherever it appears in the text.
std::string bind(std::vector<std::string>& params, const std::string& value) {
  params.push_back(value);
  return "$" + std::to_string(params.size());
}

std::string condition_sql(const TableInfo& t, const Condition& c, std::vector<std::string>& params) {
  const std::string col = column_ref(t, c.column);
  std::string expr;
  switch (c.op) {
    // Each comparison value is a bound parameter and never part of the SQL text.
    case FilterOp::eq: expr = col + " = " + bind(params, c.values.at(0)); break;
    case FilterOp::neq: expr = col + " <> " + bind(params, c.values.at(0)); break;
    case FilterOp::gt: expr = col + " > " + bind(params, c.values.at(0)); break;
    case FilterOp::gte: expr = col + " >= " + bind(params, c.values.at(0)); break;
    case FilterOp::lt: expr = col + " < " + bind(params, c.values.at(0)); break;
    case FilterOp::lte: expr = col + " <= " + bind(params, c.values.at(0)); break;
    // The column is cast to text, so patterns apply to columns of any type.
    case FilterOp::like: expr = col + "::text LIKE " + bind(params, c.values.at(0)); break;
    case FilterOp::ilike: expr = col + "::text ILIKE " + bind(params, c.values.at(0)); break;
    case FilterOp::is: {
      const auto& v = c.values.at(0);
      // "null", "true" and "false" map to their IS tests, and any other word gives IS UNKNOWN. No
      // parameter is bound.
      expr = col + (v == "null" ? " IS NULL" : v == "true" ? " IS TRUE" : v == "false" ? " IS FALSE" : " IS UNKNOWN");
      break;
    }
    case FilterOp::in: {
      // in.() becomes "false", so it matches no rows. Its negated form, NOT (false), matches them
      // all.
      if (c.values.empty()) {
        expr = "false";
        break;
      }
      expr = col + " IN (";
      for (std::size_t i = 0; i < c.values.size(); ++i) {
        if (i) expr += ", ";
        expr += bind(params, c.values[i]);
      }
      expr += ")";
      break;
    }
  }
  // Negation wraps the whole expression, including the empty-list "false".
  return c.negated ? "NOT (" + expr + ")" : expr;
}

// A leaf holds one condition. A group joins its children with OR or AND inside parentheses. The
// recursion is depth-first, left to right, so parameters are bound in reading order.
std::string node_sql(const TableInfo& t, const FilterNode& n, std::vector<std::string>& params) {
  if (n.condition) return condition_sql(t, *n.condition, params);
  std::string expr = "(";
  for (std::size_t i = 0; i < n.children.size(); ++i) {
    if (i) expr += n.is_or ? " OR " : " AND ";
    expr += node_sql(t, n.children[i], params);
  }
  expr += ")";
  return n.negated ? "NOT " + expr : expr;
}

// "*" expands to every column of _t. Other items are checked against the schema and given an alias
// if one was asked for.
std::string select_list(const TableInfo& t, const std::vector<SelectItem>& items) {
  std::string out;
  for (const auto& item : items) {
    if (!out.empty()) out += ", ";
    if (item.column == "*") {
      out += "_t.*";
      continue;
    }
    out += column_ref(t, item.column);
    if (!item.alias.empty()) out += " AS " + quote_ident(item.alias);
  }
  return out;
}

// When nulls_first is unset no NULLS clause is written, leaving PostgreSQL's default: last for
// ASC, first for DESC.
std::string order_clause(const TableInfo& t, const std::vector<OrderTerm>& order) {
  if (order.empty()) return "";
  std::string out = " ORDER BY ";
  for (std::size_t i = 0; i < order.size(); ++i) {
    if (i) out += ", ";
    out += column_ref(t, order[i].column) + (order[i].descending ? " DESC" : " ASC");
    if (order[i].nulls_first) out += *order[i].nulls_first ? " NULLS FIRST" : " NULLS LAST";
  }
  return out;
}

// Tables are always qualified with schema public, the only schema kSchemaQuery reads.
std::string table_ref(const TableInfo& t) { return "\"public\"." + quote_ident(t.name); }

// Wraps a row source (a CTE named _t) into the one-row JSON answer.
std::string render(const TableInfo& t, const ReadShape& shape, const Representation& rep,
                   const std::string& source) {
  // json_agg yields NULL over zero rows, and coalesce turns that into '[]'. Being an aggregate,
  // the query returns exactly one row even when nothing matched.
  std::string agg = "coalesce(json_agg(_r), '[]')";
  if (rep.strip_nulls) agg = "json_strip_nulls(" + agg + ")";
  return "SELECT " + agg + "::text, count(*) FROM (SELECT " + select_list(t, shape.select) +
         " FROM " + source + ") _r";
}

// Writes take neither paging nor ordering; any of limit, offset or order is refused.
void no_limits_on_writes(const ReadShape& shape) {
  if (shape.limit || shape.offset || !shape.order.empty()) {
    throw parse_error("limit, offset and order are not available on writes");
  }
}

}  // namespace

// Top-level filters are joined with AND. With no filters the result is "", and callers then leave
// WHERE out.
std::string build_where(const TableInfo& t, const std::vector<FilterNode>& filters,
                        std::vector<std::string>& params) {
  std::string out;
  for (const auto& f : filters) {
    if (!out.empty()) out += " AND ";
    out += node_sql(t, f, params);
  }
  return out;
}

Statement build_select(const TableInfo& t, const ReadShape& shape, const Representation& rep) {
  Statement s;
  std::string where = build_where(t, shape.filters, s.params);
  // The alias _t matches the qualifier that column_ref puts on every column.
  std::string inner = "SELECT " + select_list(t, shape.select) + " FROM " + table_ref(t) + " AS _t";
  if (!where.empty()) inner += " WHERE " + where;
  inner += order_clause(t, shape.order);
  // limit and offset are already numbers, so they are formatted into the text rather than bound.
  if (shape.limit) inner += " LIMIT " + std::to_string(*shape.limit);
  if (shape.offset) inner += " OFFSET " + std::to_string(*shape.offset);
  std::string agg = "coalesce(json_agg(_r), '[]')";
  if (rep.strip_nulls) agg = "json_strip_nulls(" + agg + ")";
  // count(*) counts the rows left after LIMIT and OFFSET, so it gives the size of the page, not of
  // the table.
  s.sql = "SELECT " + agg + "::text, count(*) FROM (" + inner + ") _r";
  return s;
}

namespace {

// A write answers nothing, or the rows it wrote (`written` is the write's alias for its
// table) shaped like a read.
Statement finish_write(Statement s, const std::string& write, const char* written, const TableInfo& t,
                       const ReadShape& shape, const Representation& rep) {
  // Without representation the statement is the write alone. returns_rows false tells handle_rest
  // not to read a result row.
  if (!rep.wanted) {
    s.sql = write;
    s.returns_rows = false;
    return s;
  }
  // The written rows become the CTE _t, so render's select list and its _t qualifier apply to
  // them. Example: WITH _t AS (DELETE ... RETURNING _t.*) SELECT coalesce(json_agg(_r),
  // '[]')::text, count(*) ...
  s.sql = "WITH _t AS (" + write + " RETURNING " + written + ".*) " + render(t, shape, rep, "_t");
  return s;
}

}  // namespace

Statement build_insert(const TableInfo& t, const ReadShape& shape, const std::string& rows,
                       const std::vector<std::string>& body_columns, Resolution resolution,
                       const Representation& rep) {
  no_limits_on_writes(shape);
  if (!shape.filters.empty()) throw parse_error("Filters are not available on inserts");
  Statement s;
  // A columns= list in the query overrides the body's keys. Body keys outside that list are not
  // selected. A listed column missing from an object arrives as NULL from json_populate_recordset.
  std::vector<std::string> cols = shape.columns ? *shape.columns : body_columns;
  for (const auto& c : cols) {
    if (!t.has_column(c)) throw unknown_column(t.name, c);
  }
  std::string list;
  for (const auto& c : cols) list += (list.empty() ? "" : ", ") + quote_ident(c);
  std::string insert = "INSERT INTO " + table_ref(t) + " AS _ins ";
  // With no columns, as for a body of {}, one row of defaults is inserted.
  if (cols.empty()) {
    insert += "DEFAULT VALUES";
  } else {
    // The whole array is one bound parameter cast to json. NULL::table makes
    // json_populate_recordset type each field with the table's row type.
    insert += "(" + list + ") SELECT " + list + " FROM json_populate_recordset(NULL::" +
              table_ref(t) + ", " + bind(s.params, rows) + "::json)";
  }
  if (resolution != Resolution::none) {
    // The conflict target is on_conflict if given, else the primary key. If neither exists, the
    // request is refused.
    std::vector<std::string> target = shape.on_conflict.empty() ? t.primary_key : shape.on_conflict;
    if (target.empty()) throw parse_error("There is no key to resolve duplicates on");
    std::string tlist;
    for (const auto& c : target) {
      if (!t.has_column(c)) throw unknown_column(t.name, c);
      tlist += (tlist.empty() ? "" : ", ") + quote_ident(c);
    }
    std::string sets;
    // Example: columns id, title with target id gives SET "title" = EXCLUDED."title".
    if (resolution == Resolution::merge_duplicates) {
      for (const auto& c : cols) {
        bool is_target = false;
        for (const auto& k : target) is_target = is_target || k == c;
        if (!is_target) sets += (sets.empty() ? "" : ", ") + quote_ident(c) + " = EXCLUDED." + quote_ident(c);
      }
    }
    // ignore_duplicates, or merge_duplicates where every column is a target, leaves sets empty and
    // so gives DO NOTHING.
    insert += " ON CONFLICT (" + tlist + ") DO " + (sets.empty() ? "NOTHING" : "UPDATE SET " + sets);
  }
  return finish_write(std::move(s), insert, "_ins", t, shape, rep);
}

// body_columns must not be empty, or SET would have no items; handle_rest plans nothing for PATCH
// {}.
Statement build_update(const TableInfo& t, const ReadShape& shape, const std::string& object,
                       const std::vector<std::string>& body_columns, const Representation& rep) {
  no_limits_on_writes(shape);
  Statement s;
  std::string sets;
  for (const auto& c : body_columns) {
    if (!t.has_column(c)) throw unknown_column(t.name, c);
    sets += (sets.empty() ? "" : ", ") + quote_ident(c) + " = _p." + quote_ident(c);
  }
  // The object is bound before the filter values and becomes $1. _p is the object read as a row of
  // the table.
  std::string update = "UPDATE " + table_ref(t) + " AS _t SET " + sets +
                       " FROM json_populate_record(NULL::" + table_ref(t) + ", " +
                       bind(s.params, object) + "::json) AS _p";
  // With no filters there is no WHERE, so the update reaches every row the role's policies allow.
  std::string where = build_where(t, shape.filters, s.params);
  if (!where.empty()) update += " WHERE " + where;
  return finish_write(std::move(s), update, "_t", t, shape, rep);
}

Statement build_delete(const TableInfo& t, const ReadShape& shape, const Representation& rep) {
  no_limits_on_writes(shape);
  Statement s;
  std::string del = "DELETE FROM " + table_ref(t) + " AS _t";
  std::string where = build_where(t, shape.filters, s.params);
  if (!where.empty()) del += " WHERE " + where;
  // As with update, a delete without filters has no WHERE clause.
  return finish_write(std::move(s), del, "_t", t, shape, rep);
}

}  // namespace norvane
