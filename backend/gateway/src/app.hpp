// What every handler shares: the settings, the JWT secret, the connection pool, the
// schema cache, and the request/response types of the router.
#pragma once
#include "db.hpp"
#include "errors.hpp"
#include "schema_cache.hpp"

#include <boost/beast/http.hpp>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace norvane {

namespace http = boost::beast::http;
using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;

struct Config {
  unsigned short port = 54321;
  std::string data_dir;
  std::string conninfo;
  std::string publishable_key;
  // "loopback" stands for http(s) pages on localhost / 127.0.0.1, any port.
  std::vector<std::string> allowed_redirects{"corvale://auth-callback", "loopback"};
  std::size_t pool_size = 4;
  std::size_t max_body_bytes = 1 << 20;
  std::size_t max_upload_bytes = 50u << 20;
  // A feedback report carries a 10 MB attachment as base64 inside JSON.
  std::size_t max_function_bytes = 16u << 20;
  int refresh_reuse_seconds = 10;
  int access_token_seconds = 3600;
};

class App {
 public:
  App(Config cfg, std::string jwt_secret);
  const Config& config() const { return cfg_; }
  const std::string& jwt_secret() const { return secret_; }
  Pool& pool() { return pool_; }
  SchemaCache& schema() { return schema_; }
  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(cfg_.port); }

 private:
  Config cfg_;
  std::string secret_;
  Pool pool_;
  SchemaCache schema_;
};

// The verified caller of a request.
struct Caller {
  std::string role;  // anon, authenticated or service_role
  nlohmann::json claims;
  std::string user_id;  // empty for anon
  std::string session_id;
};

// Bearer token → caller: the publishable key (or no header) is anon; a JWT must verify.
Caller authenticate(App& app, const Request& req);

Response json_response(const Request& req, int status, std::string body,
                       const char* content_type = "application/json; charset=utf-8");
Response error_response(const Request& req, const ApiError& e);

Response handle_rest(App& app, const Request& req, const std::string& path, const std::string& query);
Response handle_auth(App& app, const Request& req, const std::string& path, const std::string& query);
Response handle_storage(App& app, const Request& req, const std::string& path);
Response handle_functions(App& app, const Request& req, const std::string& name);
// Routes one request (CORS, key check, dispatch); never throws.
Response handle_request(App& app, const Request& req);

}  // namespace norvane
