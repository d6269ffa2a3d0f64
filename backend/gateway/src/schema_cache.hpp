// The live schema the planner checks identifiers against: tables of schema "public",
// their columns (in order, with types) and primary keys. Reloaded when a name is unknown.
#pragma once
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace norvane {

struct ColumnInfo {
  std::string name;
  std::string type;
};

struct TableInfo {
  std::string name;
  std::vector<ColumnInfo> columns;
  std::vector<std::string> primary_key;
  bool has_column(const std::string& c) const;
};

struct Schema {
  std::map<std::string, TableInfo> tables;
  const TableInfo* find(const std::string& name) const;
};

class SchemaCache {
 public:
  using Loader = std::function<Schema()>;
  explicit SchemaCache(Loader loader) : loader_(std::move(loader)) {}
  std::shared_ptr<const Schema> get();
  // Reloads unless a reload happened within the last second; returns the current schema.
  std::shared_ptr<const Schema> refresh();

 private:
  Loader loader_;
  std::mutex mutex_;
  std::shared_ptr<const Schema> schema_;
  std::chrono::steady_clock::time_point loaded_at_{};
};

// SQL that lists (table, column, type, is_primary_key) of schema "public".
extern const char* kSchemaQuery;

}  // namespace norvane
