// Filter, select and order syntax → SQL fragment or error, as a table of cases.
#include "errors.hpp"
#include "query_parse.hpp"
#include "sql_build.hpp"

#include <gtest/gtest.h>

using namespace norvane;

namespace {

// Every column is typed "text" and the list holds only the names the cases use, so "nope" tests an
// unknown column.
TableInfo tasks_table() {
  TableInfo t;
  t.name = "tasks";
  for (const char* c : {"id", "user_id", "title", "due_date", "deleted_at", "status", "sort_order",
                        "created_at", "owner_id", "invited_user_id", "last_message_at"}) {
    t.columns.push_back({c, "text"});
  }
  t.primary_key = {"id"};
  return t;
}

// One query parameter (key, value) and the WHERE fragment and bound values it must produce, in $n
// order.
struct Case {
  std::string key, value, sql;
  std::vector<std::string> params;
};

}  // namespace

TEST(FilterToSql, TranslatesEveryOperatorTheClientSends) {
  // Every value, including the injection string, must become a bound $n and never appear in the
  // SQL. "in.()" becomes the literal false, '*' in like becomes '%', a quoted "c,d" keeps its
  // comma, and a repeated value in an or gets a new number each time.
  const std::vector<Case> cases = {
      {"id", "eq.5", R"(_t."id" = $1)", {"5"}},
      {"status", "neq.done", R"(_t."status" <> $1)", {"done"}},
      {"due_date", "gte.2026-01-01", R"(_t."due_date" >= $1)", {"2026-01-01"}},
      {"due_date", "lt.2026-01-08", R"(_t."due_date" < $1)", {"2026-01-08"}},
      {"deleted_at", "is.null", R"(_t."deleted_at" IS NULL)", {}},
      {"deleted_at", "not.is.null", R"(NOT (_t."deleted_at" IS NULL))", {}},
      {"id", "in.(a,b,\"c,d\")", R"(_t."id" IN ($1, $2, $3))", {"a", "b", "c,d"}},
      {"id", "in.()", "false", {}},
      {"title", "ilike.%call mom%", R"(_t."title"::text ILIKE $1)", {"%call mom%"}},
      {"title", "like.*x*", R"(_t."title"::text LIKE $1)", {"%x%"}},
      {"title", "eq.x'); DROP TABLE tasks; --", R"(_t."title" = $1)", {"x'); DROP TABLE tasks; --"}},
      {"or", "(owner_id.eq.U,invited_user_id.eq.U)",
       R"((_t."owner_id" = $1 OR _t."invited_user_id" = $2))", {"U", "U"}},
      {"or", "(status.eq.open,and(due_date.gte.1,due_date.lte.2))",
       R"((_t."status" = $1 OR (_t."due_date" >= $2 AND _t."due_date" <= $3)))", {"open", "1", "2"}},
      {"not.or", "(title.eq.\"a,b\",id.in.(1,2))", R"(NOT (_t."title" = $1 OR _t."id" IN ($2, $3)))",
       {"a,b", "1", "2"}},
  };
  const TableInfo t = tasks_table();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key + "=" + c.value);
    // Each case parses a single pair, so shape.filters holds only that filter.
    ReadShape shape = parse_query_params({{c.key, c.value}});
    // Starts empty so that parameter numbering starts at $1.
    std::vector<std::string> params;
    EXPECT_EQ(build_where(t, shape.filters, params), c.sql);
    EXPECT_EQ(params, c.params);
  }
}

// Each input must raise ApiError with status 400, either while parsing or while building SQL
// (unknown columns). If nothing throws, the case is recorded as "accepted"; any other exception
// type escapes and fails the test.
TEST(FilterToSql, RefusesMalformedFiltersAndUnknownColumns) {
  const std::vector<std::pair<std::string, std::string>> bad = {
      {"id", "zz.5"},          {"id", "5"},                {"deleted_at", "is.maybe"},
      {"id", "in.1,2"},        {"or", "owner_id.eq.1"},    {"or", "(owner_id.eq.1"},
      {"or", "()"},            {"or", "(owner_id)"},       {"nope", "eq.1"},
      {"ti\"tle", "eq.1"},     {"title->x", "eq.1"},       {"limit", "-1"},
      {"limit", "ten"},        {"order", "title.sideways"}, {"order", "nope.asc"},
      {"select", "id,project(*)"}, {"select", "id::text"}, {"select", "nope"},
      {"or", "(title.eq.\"open)"},
  };
  const TableInfo t = tasks_table();
  for (const auto& [k, v] : bad) {
    SCOPED_TRACE(k + "=" + v);
    try {
      ReadShape shape = parse_query_params({{k, v}});
      build_select(t, shape, {});
      ADD_FAILURE() << "accepted";
    } catch (const ApiError& e) {
      EXPECT_EQ(e.status, 400);
    }
  }
}

TEST(SelectToSql, BuildsOrderedLimitedReads) {
  // Expects "name:title" to become an alias, a sort key without a direction to become ASC, and the
  // limit to be written into the SQL while the filter value is bound.
  ReadShape shape = parse_query_params({{"select", "id,name:title"},
                                        {"user_id", "eq.U"},
                                        {"order", "last_message_at.desc.nullslast,sort_order"},
                                        {"limit", "20"}});
  Statement s = build_select(tasks_table(), shape, {});
  // json_agg over the inner rows, with coalesce to '[]', yields an array even when no rows match,
  // plus the row count.
  EXPECT_EQ(s.sql,
            "SELECT coalesce(json_agg(_r), '[]')::text, count(*) FROM (SELECT _t.\"id\", _t.\"title\" AS "
            "\"name\" FROM \"public\".\"tasks\" AS _t WHERE _t.\"user_id\" = $1 ORDER BY "
            "_t.\"last_message_at\" DESC NULLS LAST, _t.\"sort_order\" ASC LIMIT 20) _r");
  EXPECT_EQ(s.params, std::vector<std::string>{"U"});
}

TEST(WriteToSql, InsertResolvesDuplicatesOnTheKey) {
  // With on_conflict=id and ignore_duplicates, a duplicate key must do nothing.
  ReadShape shape = parse_query_params({{"on_conflict", "id"}});
  Statement s = build_insert(tasks_table(), shape, "[{\"id\":\"1\",\"title\":\"t\"}]", {"id", "title"},
                             Resolution::ignore_duplicates, {true, false});
  EXPECT_NE(s.sql.find("ON CONFLICT (\"id\") DO NOTHING"), std::string::npos);
  // Without on_conflict, the merge expects the conflict target to be the table's primary key and
  // only the non-key column "title" to be updated.
  Statement m = build_insert(tasks_table(), {}, "[{\"id\":\"1\",\"title\":\"t\"}]", {"id", "title"},
                             Resolution::merge_duplicates, {false, false});
  EXPECT_NE(m.sql.find("ON CONFLICT (\"id\") DO UPDATE SET \"title\" = EXCLUDED.\"title\""), std::string::npos);
  EXPECT_FALSE(m.returns_rows);
  // An insert naming an unknown column must throw.
  EXPECT_THROW(build_insert(tasks_table(), {}, "[]", {"nope"}, Resolution::none, {}), ApiError);
}
