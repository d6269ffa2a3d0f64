// /auth/v1: the local sign-in page (standing in for the identity provider), access tokens,
// rotating refresh tokens, the user endpoint and sign-out; plus bearer verification.
#include "app.hpp"
#include "jwt.hpp"
#include "util.hpp"

#include <chrono>
#include <regex>

namespace norvane {

namespace {

// Wall-clock Unix seconds, the unit of JWT exp and iat and of the sign-in form's expiry.
long long now_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch()).count();
}

// GoTrue's error shape; the client reads error_code and msg.
ApiError auth_error(int status, const std::string& code, const std::string& message) {
  return ApiError(status, code, message);
}

Response auth_error_response(const Request& req, const ApiError& e) {
  // A 404 gives {"code":404,"error_code":"not_found","msg":"Not found"}.
  nlohmann::json j{{"code", e.status}, {"error_code", e.code}, {"msg", e.what()}};
  return json_response(req, e.status, j.dump());
}

// The "Bearer " prefix matches in any case and is stripped only when something follows it; any
// other header value, a bare key included, is returned whole, and a missing header gives "", which
// authenticate treats as anon.
std::string bearer_of(const Request& req) {
  auto it = req.find(http::field::authorization);
  if (it == req.end()) return "";
  std::string v(it->value());
  if (v.size() > 7 && to_lower(v.substr(0, 7)) == "bearer ") return v.substr(7);
  return v;
}

bool is_loopback_page(const std::string& url) {
  std::string rest;
  if (url.rfind("http://", 0) == 0) rest = url.substr(7);
  else if (url.rfind("https://", 0) == 0) rest = url.substr(8);
  else return false;
  auto end = rest.find_first_of("/?#");
  std::string authority = rest.substr(0, end);
  // No user-info part: "http://localhost@elsewhere/" must not pass as localhost.
  if (authority.find('@') != std::string::npos || authority.find('\\') != std::string::npos) return false;
  std::string host = authority, port;
  // [::1] is matched as a prefix because its colons would break the split below; what follows must
  // be the port, so "[::1]x" fails on port[0].
  if (authority.rfind("[::1]", 0) == 0) {
    host = "[::1]";
    port = authority.substr(5);
  } else if (auto colon = authority.find(':'); colon != std::string::npos) {
    host = authority.substr(0, colon);
    port = authority.substr(colon);
  }
  if (!port.empty()) {
    if (port[0] != ':' || port.size() < 2 || port.size() > 6) return false;
    for (std::size_t i = 1; i < port.size(); ++i) {
      if (!std::isdigit(static_cast<unsigned char>(port[i]))) return false;
    }
  }
  host = to_lower(host);
  return host == "localhost" || host == "127.0.0.1" || host == "[::1]";
}

bool redirect_allowed(const Config& cfg, const std::string& url) {
  if (url.empty() || url.size() > 2048) return false;
  for (unsigned char c : url) {
    if (c <= 0x20 || c == 0x7f) return false;
  }
  for (const auto& entry : cfg.allowed_redirects) {
    if (entry == "loopback") {
      if (is_loopback_page(url)) return true;
      continue;
    }
    // An entry allows itself and anything below it, never a longer host name.
    if (url.rfind(entry, 0) == 0) {
      if (url.size() == entry.size()) return true;
      char next = url[entry.size()];
      if (next == '/' || next == '?' || next == '#' || entry.back() == '/') return true;
    }
  }
  return false;
}

// The regex is built once; the domain needs at least one dot, only ASCII letters, digits and the
// listed marks pass, within 254 characters.
bool valid_email(const std::string& email) {
  static const std::regex re(R"(^[A-Za-z0-9._%+\-']+@[A-Za-z0-9\-]+(\.[A-Za-z0-9\-]+)+$)");
  return email.size() <= 254 && std::regex_match(email, re);
}

// The sign-in form carries a signed, short-lived token bound to its redirect target, so
// another site cannot post the form to sign this machine into an account of its choosing.
std::string form_state(const App& app, const std::string& redirect_to, long long exp) {
  // The state reads "<exp>.<base64url of hmac_sha256 over 'signin:<exp>:<redirect_to>'>", keyed by
  // the JWT secret.
  std::string e = std::to_string(exp);
  return e + "." + base64url_encode(hmac_sha256(app.jwt_secret(), "signin:" + e + ":" + redirect_to));
}

// Valid only when the prefix before the first dot is 1 to 12 digits, the expiry has not passed,
// and the whole string equals the state recomputed for this redirect_to under constant_time_equal.
// Twelve digits keep std::stoll in range; changing the expiry or the target breaks the match.
bool form_state_valid(const App& app, const std::string& state, const std::string& redirect_to) {
  auto dot = state.find('.');
  if (dot == std::string::npos || dot == 0 || dot > 12) return false;
  for (std::size_t i = 0; i < dot; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(state[i]))) return false;
  }
  long long exp = std::stoll(state.substr(0, dot));
  if (exp < now_seconds()) return false;
  return constant_time_equal(state, form_state(app, redirect_to, exp));
}

// json_response with an HTML content type; the page is not cached or framed, loads nothing, and
// its form may target only this origin or corvale:, http: and https: URLs.
Response html_response(const Request& req, int status, const std::string& html) {
  Response r = json_response(req, status, html, "text/html; charset=utf-8");
  r.set(http::field::cache_control, "no-store");
  r.set("Content-Security-Policy", "default-src 'none'; style-src 'unsafe-inline'; form-action 'self' corvale: http: https:");
  r.set("X-Frame-Options", "DENY");
  return r;
}

// Every inserted value passes html_escape, since the e-mail and target come from the request; the
// error block appears only when an error is given.
std::string sign_in_page(const std::string& action, const std::string& redirect_to,
                         const std::string& state, const std::string& email, const std::string& error) {
  std::string html = R"(<!doctype html>
<html lang="en"><head><meta charset="utf-8"><meta name="viewport" content="width=device-width, initial-scale=1">
<title>Sign in to Norvane</title>
<style>
body{font-family:system-ui,sans-serif;background:#f4f5f7;color:#1d2230;display:flex;min-height:100vh;margin:0;align-items:center;justify-content:center}
main{background:#fff;border-radius:12px;box-shadow:0 4px 24px rgba(0,0,0,.08);padding:28px 32px;width:320px}
h1{font-size:20px;margin:0 0 6px}p{font-size:13px;color:#5b6272;margin:0 0 18px}
label{display:block;font-size:13px;margin-bottom:6px}
input[type=email]{box-sizing:border-box;width:100%;padding:9px 10px;border:1px solid #c9ced8;border-radius:8px;font-size:14px}
button{margin-top:14px;width:100%;padding:10px;border:0;border-radius:8px;background:#3b5bdb;color:#fff;font-size:14px;cursor:pointer}
.error{color:#c92a2a;font-size:13px;margin-top:10px}
</style></head><body><main>
<h1>Sign in to Norvane</h1>
<p>Local sign-in: on this machine this page stands in for Google.</p>
<form method="post" action=")" + html_escape(action) + R"(">
<label for="email">E-mail address</label>
<input id="email" type="email" name="email" required autofocus autocomplete="email" value=")" +
                     html_escape(email) + R"(">
<input type="hidden" name="provider" value="google">
<input type="hidden" name="redirect_to" value=")" + html_escape(redirect_to) + R"(">
<input type="hidden" name="state" value=")" + html_escape(state) + R"(">
<button type="submit" id="continue">Continue</button>
)";
  if (!error.empty()) html += "<div class=\"error\" role=\"alert\">" + html_escape(error) + "</div>\n";
  html += "</form></main></body></html>\n";
  return html;
}

// The first pair with the name wins; a missing name and an empty value both give "".
std::string field(const std::vector<std::pair<std::string, std::string>>& kv, const std::string& name) {
  for (const auto& [k, v] : kv) {
    if (k == name) return v;
  }
  return "";
}

// Any database error becomes a 500 unexpected_failure; inside a Tx the throw leads to the rollback
// in its destructor.
void check(const DbResult& r) {
  if (r.error) throw ApiError(500, "unexpected_failure", "Database error: " + r.error->message);
}

// row.at throws when the row has fewer than five columns; SQL NULLs become JSON null, and
// created_at also fills email_confirmed_at and confirmed_at.
nlohmann::json user_json(const std::vector<std::optional<std::string>>& row) {
  // row: id, email, created_at, updated_at, last_sign_in_at
  auto s = [&](std::size_t i) { return row.at(i) ? nlohmann::json(*row.at(i)) : nlohmann::json(nullptr); };
  return nlohmann::json{{"id", s(0)},
                        {"aud", "authenticated"},
                        {"role", "authenticated"},
                        {"email", s(1)},
                        {"email_confirmed_at", s(2)},
                        {"confirmed_at", s(2)},
                        {"phone", ""},
                        {"last_sign_in_at", s(4)},
                        {"app_metadata", {{"provider", "google"}, {"providers", {"google"}}}},
                        {"user_metadata", {{"email", s(1)}}},
                        {"identities", nlohmann::json::array()},
                        {"created_at", s(2)},
                        {"updated_at", s(3)},
                        {"is_anonymous", false}};
}

// The five columns user_json expects, in its order; each timestamp is rendered in UTC as
// YYYY-MM-DDTHH:MI:SS.ffffffZ, or NULL when unset.
const char* kUserColumns =
    "id::text, email, to_char(created_at AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS.US\"Z\"'), "
    "to_char(updated_at AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS.US\"Z\"'), "
    "to_char(last_sign_in_at AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS.US\"Z\"')";

// A signed session for `user` in sign-in session `session_id` with a fresh refresh token.
nlohmann::json session_json(App& app, const nlohmann::json& user, const std::string& session_id,
                            const std::string& refresh_token) {
  // exp is now plus access_token_seconds, so with 3600 the token lapses an hour after iat; the
  // refresh token is the caller's, passed through unchanged.
  long long now = now_seconds();
  long long exp = now + app.config().access_token_seconds;
  nlohmann::json claims{{"iss", app.base_url() + "/auth/v1"},
                        {"sub", user["id"]},
                        {"aud", "authenticated"},
                        {"exp", exp},
                        {"iat", now},
                        {"email", user["email"]},
                        {"phone", ""},
                        {"app_metadata", user["app_metadata"]},
                        {"user_metadata", user["user_metadata"]},
                        {"role", "authenticated"},
                        {"aal", "aal1"},
                        {"amr", {{{"method", "oauth"}, {"timestamp", now}}}},
                        {"session_id", session_id},
                        {"is_anonymous", false}};
  return nlohmann::json{{"access_token", jwt_sign_hs256(claims, app.jwt_secret())},
                        {"token_type", "bearer"},
                        {"expires_in", app.config().access_token_seconds},
                        {"expires_at", exp},
                        {"refresh_token", refresh_token},
                        {"user", user}};
}

// BEGIN in the constructor, ROLLBACK in the destructor unless commit succeeded; a failed COMMIT
// throws before open is cleared, so the destructor still rolls back. Declare a Tx after its lease
// so it is destroyed first and the rollback runs before the connection returns to the pool.
struct Tx {
  Connection& c;
  bool open = true;
  explicit Tx(Connection& conn) : c(conn) { check(c.exec("BEGIN")); }
  void commit() {
    check(c.exec("COMMIT"));
    open = false;
  }
  ~Tx() {
    if (open) c.exec("ROLLBACK");
  }
};

// Signs the e-mail in (creating the account on first use): a new session and tokens.
nlohmann::json sign_in(App& app, const std::string& email) {
  auto lease = app.pool().acquire();
  Tx tx(*lease);
  // The upsert keys on lower(email), so the first sign-in creates the user and later ones, in any
  // letter case, only touch last_sign_in_at; RETURNING yields the row either way.
  auto r = lease->exec(std::string("INSERT INTO auth.users (email, last_sign_in_at) VALUES ($1, now()) "
                                   "ON CONFLICT ((lower(email))) DO UPDATE SET last_sign_in_at = now() "
                                   "RETURNING ") + kUserColumns, {email});
  check(r);
  nlohmann::json user = user_json(r.rows.at(0));
  auto s = lease->exec("INSERT INTO auth.sessions (user_id) VALUES ($1) RETURNING id::text",
                       {user["id"].get<std::string>()});
  check(s);
  std::string session_id = *s.rows.at(0).at(0);
  // Only sha256_hex of the refresh token is stored; the plain token exists only in the response.
  // The three inserts share one transaction, so a failure leaves none.
  std::string token = random_token(24);
  check(lease->exec("INSERT INTO auth.refresh_tokens (token_hash, user_id, session_id) VALUES ($1, $2, $3)",
                    {sha256_hex(token), user["id"].get<std::string>(), session_id}));
  tx.commit();
  return session_json(app, user, session_id, token);
}

Response authorize_get(App& app, const Request& req, const std::string& query) {
  auto kv = parse_query(query);
  std::string provider = field(kv, "provider"), redirect_to = field(kv, "redirect_to");
  if (provider != "google") {
    throw auth_error(400, "validation_failed", "Unsupported provider: provider is not enabled");
  }
  if (!redirect_allowed(app.config(), redirect_to)) {
    return html_response(req, 400, "<!doctype html><title>Sign-in refused</title><p>This sign-in "
                                   "link names a redirect target that is not allowed.</p>\n");
  }
  // The form stays valid for 600 seconds.
  std::string state = form_state(app, redirect_to, now_seconds() + 600);
  return html_response(req, 200, sign_in_page("/auth/v1/authorize", redirect_to, state, "", ""));
}

Response authorize_post(App& app, const Request& req) {
  // The body is read as a URL-encoded form; only spaces are trimmed from the e-mail.
  auto kv = parse_query(req.body());
  std::string email = field(kv, "email"), redirect_to = field(kv, "redirect_to"),
              state = field(kv, "state");
  while (!email.empty() && email.back() == ' ') email.pop_back();
  while (!email.empty() && email.front() == ' ') email.erase(0, 1);
  // Target, then state, then e-mail: a bad e-mail is reported only on a genuine form, which
  // re-renders with a fresh state and the typed address.
  if (!redirect_allowed(app.config(), redirect_to)) {
    return html_response(req, 400, "<!doctype html><title>Sign-in refused</title><p>This sign-in "
                                   "link names a redirect target that is not allowed.</p>\n");
  }
  if (!form_state_valid(app, state, redirect_to)) {
    return html_response(req, 400, "<!doctype html><title>Sign-in expired</title><p>This sign-in "
                                   "form has expired. Start the sign-in again.</p>\n");
  }
  if (!valid_email(email)) {
    std::string fresh = form_state(app, redirect_to, now_seconds() + 600);
    return html_response(req, 400, sign_in_page("/auth/v1/authorize", redirect_to, fresh, email,
                                                 "Enter a valid e-mail address."));
  }
  nlohmann::json session = sign_in(app, email);
  std::string target = redirect_to.substr(0, redirect_to.find('#'));
  target += "#access_token=" + url_encode(session["access_token"].get<std::string>()) +
            "&expires_at=" + std::to_string(session["expires_at"].get<long long>()) +
            "&expires_in=" + std::to_string(session["expires_in"].get<int>()) +
            "&refresh_token=" + url_encode(session["refresh_token"].get<std::string>()) +
            "&token_type=bearer&type=signin";
  // 303 makes the browser follow Location with a GET; the body is empty and no content type is
  // sent.
  Response r = json_response(req, 303, "");
  r.erase(http::field::content_type);
  r.set(http::field::location, target);
  r.set(http::field::cache_control, "no-store");
  return r;
}

// Rotation: a live token is revoked and replaced by its child. A revoked token is still
// answered with the session's current token when it was revoked moments ago or its
// child is the current one (two windows refreshing at once); any other reuse means the
// token leaked, and the whole session is revoked.
Response refresh(App& app, const Request& req) {
  nlohmann::json body;
  try {
    body = nlohmann::json::parse(req.body());
  } catch (const std::exception&) {
    throw auth_error(400, "validation_failed", "Could not parse request body as JSON");
  }
  if (!body.is_object() || !body.contains("refresh_token") || !body["refresh_token"].is_string() ||
      body["refresh_token"].get<std::string>().empty()) {
    throw auth_error(400, "validation_failed", "refresh_token required");
  }
  // Tokens are found by digest; FOR UPDATE locks the row, so two refreshes of one token run in
  // turn and the second sees it revoked.
  const std::string hash = sha256_hex(body["refresh_token"].get<std::string>());
  auto lease = app.pool().acquire();
  Tx tx(*lease);
  auto t = lease->exec("SELECT id::text, user_id::text, session_id::text, revoked, "
                       "extract(epoch FROM now() - updated_at) FROM auth.refresh_tokens "
                       "WHERE token_hash = $1 FOR UPDATE", {hash});
  check(t);
  if (t.rows.empty()) throw auth_error(400, "refresh_token_not_found", "Invalid Refresh Token: Refresh Token Not Found");
  const auto& row = t.rows[0];
  std::string token_id = *row[0], user_id = *row[1], session_id = *row[2];
  bool revoked = *row[3] == "t";
  // Seconds since the row last changed, which for a revoked token is the time since its
  // revocation.
  double age = std::atof(row[4]->c_str());
  std::string parent_id = token_id;
  if (revoked) {
    auto cur = lease->exec("SELECT id::text, parent_id::text FROM auth.refresh_tokens "
                           "WHERE session_id = $1 AND NOT revoked ORDER BY id DESC LIMIT 1 FOR UPDATE",
                           {session_id});
    check(cur);
    // True when the session's newest live token was issued from the presented one.
    bool child_is_current = !cur.rows.empty() && cur.rows[0][1] && *cur.rows[0][1] == token_id;
    // Example: A was rotated to B 3 seconds ago and another window sends A; 3 is under the default
    // 10, so B is revoked and C issued. If A returns after a minute and B has become C, C's parent
    // is B, not A, so the session is deleted. The deletion is committed before the throw, since
    // the Tx destructor would otherwise roll it back.
    if (cur.rows.empty() || !(age < app.config().refresh_reuse_seconds || child_is_current)) {
      check(lease->exec("DELETE FROM auth.sessions WHERE id = $1", {session_id}));
      tx.commit();
      throw auth_error(400, "refresh_token_already_used", "Invalid Refresh Token: Already Used");
    }
    // Continue the session from its current token; the stored digests cannot give the
    // current token back, so the current one is rotated in turn.
    parent_id = *cur.rows[0][0];
  }
  check(lease->exec("UPDATE auth.refresh_tokens SET revoked = true, updated_at = now() WHERE id = $1",
                    {parent_id}));
  std::string token = random_token(24);
  check(lease->exec("INSERT INTO auth.refresh_tokens (token_hash, user_id, session_id, parent_id) "
                    "VALUES ($1, $2, $3, $4)", {sha256_hex(token), user_id, session_id, parent_id}));
  check(lease->exec("UPDATE auth.sessions SET refreshed_at = now() WHERE id = $1", {session_id}));
  auto u = lease->exec(std::string("SELECT ") + kUserColumns + " FROM auth.users WHERE id = $1", {user_id});
  check(u);
  if (u.rows.empty()) throw auth_error(400, "refresh_token_not_found", "Invalid Refresh Token: Refresh Token Not Found");
  tx.commit();
  return json_response(req, 200, session_json(app, user_json(u.rows[0]), session_id, token).dump());
}

// Any authentication failure is re-thrown as 403 bad_jwt in the auth error shape; anon and
// service_role callers get 401 even though authenticate accepts them.
Caller require_user(App& app, const Request& req) {
  Caller c;
  try {
    c = authenticate(app, req);
  } catch (const ApiError& e) {
    throw auth_error(403, "bad_jwt", std::string("invalid JWT: unable to parse or verify signature, ") + e.what());
  }
  if (c.role != "authenticated" || c.user_id.empty()) {
    throw auth_error(401, "no_authorization", "This endpoint requires a valid Bearer token");
  }
  return c;
}

// The user is returned only while the token's session still exists; without a session_id claim
// NULL is bound, which never matches, so the caller gets 403.
Response get_user(App& app, const Request& req) {
  Caller c = require_user(app, req);
  auto lease = app.pool().acquire();
  auto r = lease->exec(std::string("SELECT ") + kUserColumns +
                       " FROM auth.users u WHERE id = $1 AND EXISTS (SELECT 1 FROM auth.sessions s "
                       "WHERE s.id = $2 AND s.user_id = u.id)",
                       {c.user_id, c.session_id.empty() ? std::nullopt : std::optional(c.session_id)});
  check(r);
  if (r.rows.empty()) throw auth_error(403, "session_not_found", "Session from session_id claim in JWT does not exist");
  return json_response(req, 200, user_json(r.rows[0]).dump());
}

Response logout(App& app, const Request& req, const std::string& query) {
  Caller c = require_user(app, req);
  std::string scope = field(parse_query(query), "scope");
  auto lease = app.pool().acquire();
  // "others" keeps only the caller's session, "local" removes only it, and any other scope,
  // including none, removes all of the user's sessions.
  if (scope == "others") {
    check(lease->exec("DELETE FROM auth.sessions WHERE user_id = $1 AND id::text <> $2", {c.user_id, c.session_id}));
  } else if (scope == "local") {
    check(lease->exec("DELETE FROM auth.sessions WHERE user_id = $1 AND id::text = $2", {c.user_id, c.session_id}));
  } else {
    check(lease->exec("DELETE FROM auth.sessions WHERE user_id = $1", {c.user_id}));
  }
  Response r = json_response(req, 204, "");
  r.erase(http::field::content_type);
  return r;
}

}  // namespace

// No bearer token, or one equal to the publishable key under constant_time_equal, is anon.
// Otherwise jwt_verify_hs256 must pass at the current time; "JWT expired" maps to PGRST303, other
// failures to PGRST301. The role must be one of three, sub and session_id are taken only as
// strings, and authenticated needs a sub.
Caller authenticate(App& app, const Request& req) {
  Caller c;
  std::string token = bearer_of(req);
  if (token.empty() || constant_time_equal(token, app.config().publishable_key)) {
    c.role = "anon";
    c.claims = {{"role", "anon"}};
    return c;
  }
  JwtCheck check = jwt_verify_hs256(token, app.jwt_secret(), now_seconds());
  if (!check.payload) {
    bool expired = check.error == "JWT expired";
    throw ApiError(401, expired ? "PGRST303" : "PGRST301", check.error);
  }
  c.claims = *check.payload;
  c.role = c.claims.value("role", "");
  if (c.role != "anon" && c.role != "authenticated" && c.role != "service_role") {
    throw ApiError(401, "PGRST301", "JWT role is not allowed");
  }
  if (c.claims.contains("sub") && c.claims["sub"].is_string()) c.user_id = c.claims["sub"].get<std::string>();
  if (c.claims.contains("session_id") && c.claims["session_id"].is_string()) {
    c.session_id = c.claims["session_id"].get<std::string>();
  }
  if (c.role == "authenticated" && c.user_id.empty()) throw ApiError(401, "PGRST301", "JWT has no subject");
  return c;
}

// The token endpoint reads grant_type from the query string and allows only refresh_token;
// unmatched paths are 404. Only ApiError becomes a response here; other exceptions pass to the
// caller.
Response handle_auth(App& app, const Request& req, const std::string& path, const std::string& query) {
  try {
    const auto m = req.method();
    if (path == "authorize" && m == http::verb::get) return authorize_get(app, req, query);
    if (path == "authorize" && m == http::verb::post) return authorize_post(app, req);
    if (path == "token" && m == http::verb::post) {
      std::string grant = field(parse_query(query), "grant_type");
      if (grant != "refresh_token") throw auth_error(400, "validation_failed", "unsupported_grant_type");
      return refresh(app, req);
    }
    if (path == "user" && m == http::verb::get) return get_user(app, req);
    if (path == "logout" && m == http::verb::post) return logout(app, req, query);
    if (path == "settings" && m == http::verb::get) {
      return json_response(req, 200, R"({"external":{"google":true},"disable_signup":false,"mailer_autoconfirm":true})");
    }
    throw auth_error(404, "not_found", "Not found");
  } catch (const ApiError& e) {
    return auth_error_response(req, e);
  }
}

}  // namespace norvane
