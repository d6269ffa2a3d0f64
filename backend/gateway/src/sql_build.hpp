// Plan + SQL stage: a parsed request checked against the schema and turned into one
// parameterised statement. Identifiers come only from the schema and are quoted; every
// value from the request is a bound parameter.
#pragma once
#include "query_parse.hpp"
#include "schema_cache.hpp"

#include <string>
#include <vector>

namespace norvane {

struct Statement {
  std::string sql;  // returns one row: (json array text, row count)
  std::vector<std::string> params;
  bool returns_rows = true;  // false: a bare write whose count is the command's
};

std::string quote_ident(const std::string& name);

// WHERE clause body for the filters, columns qualified by `_t`; params appended.
std::string build_where(const TableInfo& t, const std::vector<FilterNode>& filters,
                        std::vector<std::string>& params);

struct Representation {
  bool wanted = true;     // return=representation (or a read)
  bool strip_nulls = false;
};

Statement build_select(const TableInfo& t, const ReadShape& shape, const Representation& rep);

enum class Resolution { none, ignore_duplicates, merge_duplicates };

// `rows` is the JSON array text of the objects to insert; `body_columns` their keys.
Statement build_insert(const TableInfo& t, const ReadShape& shape, const std::string& rows,
                       const std::vector<std::string>& body_columns, Resolution resolution,
                       const Representation& rep);
Statement build_update(const TableInfo& t, const ReadShape& shape, const std::string& object,
                       const std::vector<std::string>& body_columns, const Representation& rep);
Statement build_delete(const TableInfo& t, const ReadShape& shape, const Representation& rep);

}  // namespace norvane
