// Routing of one HTTP request: CORS preflights, the publishable-key check, dispatch to
// the service, and the conversion of every error into its JSON answer.
#include "app.hpp"
#include "util.hpp"

#include <iostream>

namespace norvane {

App::App(Config cfg, std::string jwt_secret)
    : cfg_(std::move(cfg)),
      secret_(std::move(jwt_secret)),
      pool_(cfg_.conninfo, cfg_.pool_size),
      schema_([this] {
        Schema s;
        auto lease = pool_.acquire();
        auto r = lease->exec(kSchemaQuery);
        if (r.error) throw std::runtime_error("cannot read the schema: " + r.error->message);
        for (const auto& row : r.rows) {
          auto& t = s.tables[*row[0]];
          t.name = *row[0];
          t.columns.push_back({*row[1], *row[2]});
          if (*row[3] == "t") t.primary_key.push_back(*row[1]);
        }
        return s;
      }) {}

namespace {

void add_cors(const Request& req, Response& res) {
  // The app runs from its own custom-scheme origin and from loopback pages in tests; API
  // calls carry the publishable key rather than cookies, so any origin may call.
  res.set(http::field::access_control_allow_origin, "*");
  res.set(http::field::access_control_expose_headers,
          "Content-Range, Content-Location, Location, Date, X-Supabase-Api-Version");
  (void)req;
}

Response preflight(const Request& req) {
  Response r{http::status::no_content, req.version()};
  r.set(http::field::access_control_allow_origin, "*");
  r.set(http::field::access_control_allow_methods, "GET, HEAD, POST, PUT, PATCH, DELETE, OPTIONS");
  auto asked = req.find(http::field::access_control_request_headers);
  r.set(http::field::access_control_allow_headers,
        asked != req.end() ? std::string(asked->value())
                           : std::string("authorization, apikey, content-type, prefer, accept, accept-profile, "
                                         "content-profile, x-client-info, x-upsert, cache-control, range"));
  r.set(http::field::access_control_max_age, "86400");
  r.keep_alive(req.keep_alive());
  return r;
}

// Pages a browser opens without custom headers: the sign-in page and its form post, and
// public objects of storage.
bool needs_no_key(const std::string& path) {
  return path == "/auth/v1/authorize" || path.rfind("/storage/v1/object/public/", 0) == 0;
}

}  // namespace

Response json_response(const Request& req, int status, std::string body, const char* content_type) {
  Response r{static_cast<http::status>(status), req.version()};
  r.set(http::field::server, "norvane-backend");
  if (content_type && *content_type) r.set(http::field::content_type, content_type);
  r.body() = std::move(body);
  r.keep_alive(req.keep_alive());
  return r;
}

Response error_response(const Request& req, const ApiError& e) {
  Response r = json_response(req, e.status, render_error_json(e));
  if (e.status == 401) r.set(http::field::www_authenticate, "Bearer");
  return r;
}

Response handle_request(App& app, const Request& req) {
  std::string target(req.target());
  auto qmark = target.find('?');
  std::string path = target.substr(0, qmark);
  std::string query = qmark == std::string::npos ? "" : target.substr(qmark + 1);
  if (req.method() == http::verb::options) return preflight(req);

  Response res;
  try {
    if (!needs_no_key(path)) {
      auto key = req.find("apikey");
      if (key == req.end()) {
        throw ApiError(401, "PGRST000", "No API key found in request", "",
                       std::string("No `apikey` request header or url param was found."));
      }
      if (!constant_time_equal(std::string(key->value()), app.config().publishable_key)) {
        throw ApiError(401, "PGRST000", "Invalid API key", "",
                       std::string("Double check the provided API key."));
      }
    }
    if (path.rfind("/rest/v1/", 0) == 0) {
      res = handle_rest(app, req, path.substr(9), query);
    } else if (path == "/rest/v1") {
      res = handle_rest(app, req, "", query);
    } else if (path.rfind("/storage/v1/", 0) == 0) {
      res = handle_storage(app, req, path.substr(12));
    } else if (path.rfind("/functions/v1/", 0) == 0) {
      res = handle_functions(app, req, path.substr(14));
    } else if (path.rfind("/auth/v1/", 0) == 0) {
      res = handle_auth(app, req, path.substr(9), query);
    } else {
      throw ApiError(404, "NOT_FOUND", "No route for " + path);
    }
  } catch (const ApiError& e) {
    res = error_response(req, e);
  } catch (const std::exception& e) {
    // Database or system failures: the details go to the log, not to the caller.
    std::cerr << "norvane-backend: " << req.method_string() << " " << path << ": " << e.what() << "\n";
    res = error_response(req, ApiError(503, "PGRST001", "The backend is temporarily unavailable"));
  }
  add_cors(req, res);
  return res;
}

}  // namespace norvane
