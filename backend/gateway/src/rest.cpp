// /rest/v1/<table>: parse → plan against the live schema → one parameterised statement
// run as the caller → render in PostgREST's shapes.
#include "app.hpp"
#include "query_parse.hpp"
#include "sql_build.hpp"
#include "util.hpp"

namespace norvane {

namespace {

// Options taken from Prefer. Without return=representation a write answers no rows, and resolution
// stays none unless it is asked for.
struct Prefer {
  bool representation = false;
  Resolution resolution = Resolution::none;
};

// "return=representation,resolution=ignore-duplicates" (possibly over several headers).
Prefer parse_prefer(const Request& req) {
  Prefer p;
  // Walks the Prefer fields, starting from the first one found and stopping at the first field
  // with a different name.
  for (auto it = req.find(http::field::prefer); it != req.end() && it->name() == http::field::prefer; ++it) {
    std::string v(it->value());
    std::size_t start = 0;
    // Splits on commas and trims spaces. Later items override earlier ones, so
    // "return=representation, return=minimal" ends without representation. Unknown items are
    // ignored.
    while (start <= v.size()) {
      auto comma = v.find(',', start);
      std::string item = v.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
      while (!item.empty() && item.front() == ' ') item.erase(0, 1);
      while (!item.empty() && item.back() == ' ') item.pop_back();
      if (item == "return=representation") p.representation = true;
      else if (item == "return=minimal" || item == "return=headers-only") p.representation = false;
      else if (item == "resolution=ignore-duplicates") p.resolution = Resolution::ignore_duplicates;
      else if (item == "resolution=merge-duplicates") p.resolution = Resolution::merge_duplicates;
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
  }
  return p;
}

// The profile header may be absent or "public". Any other value is answered with 406 PGRST106.
void check_profile(const Request& req, const char* f) {
  auto it = req.find(f);
  if (it != req.end() && it->value() != "public") {
    throw ApiError(406, "PGRST106", "Invalid schema: " + std::string(it->value()),
                   "", std::string("Only the following schemas are exposed: public"));
  }
}

// The body of a write: one object or a list of objects, and their keys in first-seen order.
struct Body {
  nlohmann::json json;
  std::vector<std::string> keys;
};

// Keys are gathered in first-seen order: [{"a":1},{"b":2,"a":3}] gives a, b. An empty body parses
// as {}, which POST turns into an insert of default values and PATCH into no statement. With
// allow_array false an array fails the object test and is refused as invalid JSON. An array
// element that is not an object gets "All object keys must match".
Body parse_body(const Request& req, bool allow_array) {
  Body b;
  try {
    b.json = req.body().empty() ? nlohmann::json::object() : nlohmann::json::parse(req.body());
  } catch (const std::exception&) {
    throw ApiError(400, "PGRST102", "Empty or invalid json");
  }
  auto add_keys = [&](const nlohmann::json& obj) {
    if (!obj.is_object()) throw ApiError(400, "PGRST102", "All object keys must match");
    for (auto it = obj.begin(); it != obj.end(); ++it) {
      bool seen = false;
      for (const auto& k : b.keys) seen = seen || k == it.key();
      if (!seen) b.keys.push_back(it.key());
    }
  };
  if (b.json.is_array() && allow_array) {
    for (const auto& row : b.json) add_keys(row);
  } else if (b.json.is_object()) {
    add_keys(b.json);
  } else {
    throw ApiError(400, "PGRST102", "Empty or invalid json");
  }
  return b;
}

// The claims as the policies see them through request.jwt.claims.
std::string claims_text(const Caller& c) { return c.claims.dump(); }

// When single is set (the Accept header asked for an object), exactly one row is required.
// Otherwise the answer is 406 PGRST116 giving the row count.
Response render_rows(const Request& req, int status, bool single, std::string rows,
                     long long count, bool representation) {
  if (single) {
    if (count != 1) {
      nlohmann::json e{{"code", "PGRST116"},
                       {"details", "The result contains " + std::to_string(count) + " rows"},
                       {"hint", nullptr},
                       {"message", "Expected one row"}};
      return json_response(req, 406, e.dump());
    }
    // json_agg of one row is "[" + row + "]".
    std::string one = rows.substr(1, rows.size() - 2);
    return json_response(req, status, one, "application/vnd.pgrst.object+json; charset=utf-8");
  }
  // Reached without representation only when no statement ran. PATCH and DELETE turn 200 into 204,
  // POST keeps 201, and the body is empty with no content type.
  if (!representation) {
    Response r = json_response(req, status == 200 ? 204 : status, "");
    r.erase(http::field::content_type);
    return r;
  }
  Response r = json_response(req, status, std::move(rows));
  r.set(http::field::content_range, count > 0 ? "0-" + std::to_string(count - 1) + "/*" : "*/*");
  return r;
}

}  // namespace

Response handle_rest(App& app, const Request& req, const std::string& path, const std::string& query) {
  const std::string table_name = url_decode(path, false);
  const auto method = req.method();
  // A bare /rest/v1 lists the cached table names, and only for GET or HEAD.
  if (table_name.empty()) {
    if (method != http::verb::get && method != http::verb::head) {
      throw ApiError(405, "PGRST117", "Unsupported HTTP method");
    }
    nlohmann::json tables = nlohmann::json::array();
    for (const auto& [name, _] : app.schema().get()->tables) tables.push_back(name);
    return json_response(req, 200, nlohmann::json{{"tables", tables}}.dump());
  }
  // The check runs on the decoded name, so an encoded slash is refused as well.
  if (table_name.find('/') != std::string::npos) {
    throw ApiError(404, "PGRST125", "Invalid path specified in request URL");
  }
  bool is_read = method == http::verb::get || method == http::verb::head;
  check_profile(req, is_read ? "Accept-Profile" : "Content-Profile");

  Caller caller = authenticate(app, req);
  ReadShape shape = parse_query_params(parse_query(query));

  std::string accept(req[http::field::accept]);
  Representation rep;
  rep.strip_nulls = accept.find("nulls=stripped") != std::string::npos;
  bool single = accept.find("application/vnd.pgrst.object+json") != std::string::npos;
  Prefer prefer = parse_prefer(req);

  auto schema = app.schema().get();
  const TableInfo* table = schema->find(table_name);
  // An unknown name triggers one reload, which SchemaCache skips if it reloaded within the last
  // second, before unknown_table is thrown.
  if (!table) {
    schema = app.schema().refresh();
    table = schema->find(table_name);
    if (!table) throw unknown_table(table_name);
  }

  std::optional<Body> body;
  if (method == http::verb::post) body = parse_body(req, true);
  if (method == http::verb::patch) body = parse_body(req, false);

  // The lambda may run twice, against the cached table and then a reloaded one. For writes it sets
  // rep.wanted on every run; reads keep the default of true.
  auto plan = [&](const TableInfo& t) -> std::optional<Statement> {
    switch (method) {
      case http::verb::get:
      case http::verb::head:
        return build_select(t, shape, rep);
      case http::verb::post:
        rep.wanted = prefer.representation;
        // POST [] plans nothing and answers an empty list without touching the database.
        if (body->json.is_array() && body->json.empty()) return std::nullopt;
        // A single object is wrapped as "[...]", so build_insert always receives array text.
        return build_insert(t, shape, body->json.is_array() ? req.body() : "[" + req.body() + "]",
                            body->keys, prefer.resolution, rep);
      case http::verb::patch:
        rep.wanted = prefer.representation;
        // PATCH {} has no columns to set, so nothing is planned.
        if (body->keys.empty()) return std::nullopt;
        return build_update(t, shape, req.body(), body->keys, rep);
      case http::verb::delete_:
        rep.wanted = prefer.representation;
        return build_delete(t, shape, rep);
      default:
        throw ApiError(405, "PGRST117", "Unsupported HTTP method: " + std::string(req.method_string()));
    }
  };

  std::optional<Statement> stmt;
  try {
    stmt = plan(*table);
  } catch (const ApiError& e) {
    // A column added since the cache was loaded: look again once.
    if (e.code != "42703" && e.code != "PGRST204") throw;
    auto fresh = app.schema().refresh();
    const TableInfo* again = fresh->find(table_name);
    // refresh returns the same pointer when it reloaded less than a second ago. In that case, or
    // when the table has vanished, the original error stands; otherwise planning is retried once
    // against the newer schema.
    if (fresh == schema || !again) throw;
    stmt = plan(*again);
  }

  int ok_status = method == http::verb::post ? 201 : 200;
  // With no statement the reply is "[]" with a count of 0.
  if (!stmt) return render_rows(req, ok_status, single, "[]", 0, rep.wanted || is_read);

  // The statement runs under the caller's role, with the claims dumped as JSON. is_read is passed
  // through to run_as.
  DbResult result = app.pool().acquire()->run_as(caller.role, claims_text(caller), stmt->sql,
                                                 stmt->params, is_read);
  if (result.error) {
    const auto& e = *result.error;
    // database_error receives the SQLSTATE, message, details and hint, plus whether the caller's
    // role is anon.
    throw database_error(e.sqlstate, e.message, e.details, e.hint, caller.role == "anon");
  }
  // A bare write has no result row to read: POST answers 201, the others 204, with an empty body.
  if (!stmt->returns_rows) {
    Response r = json_response(req, method == http::verb::post ? 201 : 204, "");
    r.erase(http::field::content_type);
    return r;
  }
  auto& row = result.rows.at(0);
  // The statement's single row holds (json array text, count). A NULL becomes "[]" or 0.
  long long count = row.at(1) ? std::atoll(row.at(1)->c_str()) : 0;
  std::string rows = row.at(0) ? std::move(*row.at(0)) : std::string("[]");
  Response r = render_rows(req, ok_status, single, std::move(rows), count, rep.wanted || is_read);
  // HEAD keeps GET's status and headers and drops only the body.
  if (method == http::verb::head) r.body().clear();
  return r;
}

}  // namespace norvane
