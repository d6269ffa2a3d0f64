// Schema cache with rate-limited reloads, so a newly migrated column is found at once
// while a stream of requests for a misspelt table does not hammer the catalog.
#include "schema_cache.hpp"

namespace norvane {

const char* kSchemaQuery = R"SQL(
SELECT c.relname, a.attname, format_type(a.atttypid, a.atttypmod),
       coalesce(a.attnum = ANY (i.indkey::int2[]), false) AS is_pk
FROM pg_class c
JOIN pg_namespace n ON n.oid = c.relnamespace
JOIN pg_attribute a ON a.attrelid = c.oid AND a.attnum > 0 AND NOT a.attisdropped
LEFT JOIN pg_index i ON i.indrelid = c.oid AND i.indisprimary
WHERE n.nspname = 'public' AND c.relkind IN ('r', 'v', 'p', 'm', 'f')
ORDER BY c.relname, a.attnum
)SQL";

bool TableInfo::has_column(const std::string& c) const {
  for (const auto& col : columns) {
    if (col.name == c) return true;
  }
  return false;
}

const TableInfo* Schema::find(const std::string& name) const {
  auto it = tables.find(name);
  return it == tables.end() ? nullptr : &it->second;
}

std::shared_ptr<const Schema> SchemaCache::get() {
  {
    std::lock_guard lock(mutex_);
    if (schema_) return schema_;
  }
  return refresh();
}

std::shared_ptr<const Schema> SchemaCache::refresh() {
  std::lock_guard lock(mutex_);
  auto now = std::chrono::steady_clock::now();
  if (schema_ && now - loaded_at_ < std::chrono::seconds(1)) return schema_;
  schema_ = std::make_shared<const Schema>(loader_());
  loaded_at_ = now;
  return schema_;
}

}  // namespace norvane
