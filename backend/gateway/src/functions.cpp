// /functions/v1: the two edge functions of a hosted project, served locally with the same
// validation rules (backend/functions/_shared/rules.json, compiled in).
#include "app.hpp"
#include "function_rules.hpp"
#include "util.hpp"

#include <filesystem>
#include <fstream>
#include <regex>

namespace norvane {

namespace {

// Parsed once, on first use, from the compiled-in rules text; every limit and pattern below is
// read from this object.
const nlohmann::json& rules() {
  static const nlohmann::json r = nlohmann::json::parse(kFunctionRules);
  return r;
}

bool valid_email(const std::string& email) {
  // The pattern is compiled once. The length limit is tested first, so an overlong address never
  // reaches the regex.
  static const std::regex re(rules()["emailPattern"].get<std::string>(), std::regex::ECMAScript);
  return email.size() <= rules()["maxEmailLength"].get<std::size_t>() && std::regex_match(email, re);
}

Response fn_error(const Request& req, int status, const std::string& message) {
  return json_response(req, status, nlohmann::json{{"error", message}}.dump());
}

std::string trimmed(const nlohmann::json& body, const char* key) {
  if (!body.contains(key) || !body[key].is_string()) return "";
  std::string s = body[key].get<std::string>();
  auto b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

// Invalid JSON and JSON that is not an object, such as an array, both give nullopt, so callers
// answer 400 either way.
std::optional<nlohmann::json> json_body(const Request& req) {
  try {
    auto j = nlohmann::json::parse(req.body());
    if (j.is_object()) return j;
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

// {name, email} → {userId} of an existing account, or {userId: null} with the invitation
// recorded until that address signs up.
Response invite(App& app, const Request& req) {
  Caller caller = authenticate(app, req);
  // Only a signed-in user with an id may invite; the anonymous role, or a token without a user id,
  // gets 401.
  if (caller.role != "authenticated" || caller.user_id.empty()) return fn_error(req, 401, "Sign in to invite teammates.");
  auto body = json_body(req);
  if (!body) return fn_error(req, 400, "The request must be a JSON object with name and email.");
  // The address is lowercased before validation, so the lookup below, which compares lower(email),
  // matches whatever case was typed.
  std::string email = to_lower(trimmed(*body, "email"));
  std::string name = trimmed(*body, "name");
  if (!valid_email(email)) return fn_error(req, 400, "Enter a valid e-mail address.");
  // trimmed already turned a non-string name into an empty one, so this check is what rejects a
  // number or an object; null is allowed and treated as absent.
  if (body->contains("name") && !(*body)["name"].is_string() && !(*body)["name"].is_null()) {
    return fn_error(req, 400, "The name must be text.");
  }
  if (name.size() > rules()["maxNameLength"].get<std::size_t>()) return fn_error(req, 400, "The name is too long.");
  if (name.empty()) name = email.substr(0, email.find('@'));
  if (caller.claims.value("email", "") == email) return fn_error(req, 400, "You cannot invite yourself.");
  auto lease = app.pool().acquire();
  // Runs as the gateway's own role; an existing account answers with its id and no invitation is
  // recorded.
  auto found = lease->exec("SELECT id::text FROM auth.users WHERE lower(email) = $1", {email});
  if (found.error) return fn_error(req, 500, "The invitation could not be sent.");
  if (!found.rows.empty()) return json_response(req, 200, nlohmann::json{{"userId", *found.rows[0][0]}}.dump());
  // Upserts as service_role: inviting the same address again from the same inviter only updates
  // the stored name instead of failing on the (inviter_id, email) pair.
  auto r = lease->run_as("service_role", R"({"role":"service_role"})",
                         "INSERT INTO public.team_invitations (inviter_id, name, email) VALUES ($1::uuid, $2, $3) "
                         "ON CONFLICT (inviter_id, email) DO UPDATE SET name = EXCLUDED.name",
                         {caller.user_id, name, email}, false);
  if (r.error) return fn_error(req, 500, "The invitation could not be sent.");
  return json_response(req, 200, R"({"userId":null})");
}

bool valid_base64(const std::string& s) {
  // The length must be a multiple of four, and '=' is accepted only in the last two positions: for
  // an 8-character string, at indexes 6 and 7. An empty string passes.
  if (s.size() % 4 != 0) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    bool ok = std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/' || (c == '=' && i + 2 >= s.size());
    if (!ok) return false;
  }
  return true;
}

// {email, comment, build, platform, attachment?} → stored; 201 {id}.
Response feedback(App& app, const Request& req) {
  // The caller is resolved but not required to be signed in; only an authenticated caller's id is
  // stored below.
  Caller caller = authenticate(app, req);
  auto body = json_body(req);
  if (!body) return fn_error(req, 400, "The request must be a JSON object.");
  const auto& r = rules();
  std::string email = trimmed(*body, "email"), comment = trimmed(*body, "comment");
  // build and platform are taken as given, without trimming; a missing or non-string value becomes
  // empty.
  std::string build = body->contains("build") && (*body)["build"].is_string() ? (*body)["build"].get<std::string>() : "";
  std::string platform = body->contains("platform") && (*body)["platform"].is_string() ? (*body)["platform"].get<std::string>() : "";
  if (!valid_email(email)) return fn_error(req, 400, "Enter a valid e-mail address.");
  if (comment.empty()) return fn_error(req, 400, "Add a comment before sending.");
  if (comment.size() > r["maxCommentLength"].get<std::size_t>()) return fn_error(req, 400, "The comment is too long.");
  if (build.size() > r["maxBuildLength"].get<std::size_t>()) return fn_error(req, 400, "The build text is too long.");
  bool known_platform = false;
  // The platform must equal one entry of the rules' platforms list exactly.
  for (const auto& p : r["platforms"]) known_platform = known_platform || p == platform;
  if (!known_platform) return fn_error(req, 400, "platform must be \"desktop\" or \"mobile\".");
  std::optional<std::string> att_name, att_type, att_path;
  std::string bytes;
  if (body->contains("attachment") && !(*body)["attachment"].is_null()) {
    const auto& a = (*body)["attachment"];
    if (!a.is_object() || !a.value("filename", nlohmann::json()).is_string() || !a.value("base64", nlohmann::json()).is_string()) {
      return fn_error(req, 400, "The attachment needs a filename and base64 content.");
    }
    std::string b64 = a["base64"].get<std::string>();
    if (!valid_base64(b64)) return fn_error(req, 400, "The attachment is not valid base64.");
    std::string std64 = b64;
    // Standard base64 is mapped to the URL-safe alphabet, '+' to '-' and '/' to '_', so that
    // base64url_decode can read it.
    for (auto& c : std64) c = c == '+' ? '-' : c == '/' ? '_' : c;
    bytes = base64url_decode(std64);
    // The limit applies to the decoded bytes, not to the base64 text, which is about a third
    // longer.
    if (bytes.size() > r["maxAttachmentBytes"].get<std::size_t>()) return fn_error(req, 413, "The attachment is larger than 10 MB.");
    att_name = a["filename"].get<std::string>().substr(0, r["maxFilenameLength"].get<std::size_t>());
    // A missing or non-string contentType falls back to application/octet-stream.
    att_type = a.value("contentType", nlohmann::json("application/octet-stream")).is_string()
                   ? a.value("contentType", std::string("application/octet-stream"))
                   : std::string("application/octet-stream");
  }
  std::optional<std::string> user;
  if (caller.role == "authenticated" && !caller.user_id.empty()) user = caller.user_id;
  std::string id;
  {
    // The lease lives only in this block, so the connection returns to the pool before the
    // response is built.
    auto lease = app.pool().acquire();
    // The id is generated first so that the attachment file can be named after the row it belongs
    // to.
    auto res = lease->exec("SELECT gen_random_uuid()::text");
    if (res.error) return fn_error(req, 500, "Feedback could not be stored.");
    id = *res.rows[0][0];
    if (att_name) {
      namespace fs = std::filesystem;
      fs::path dir = fs::path(app.config().data_dir) / "feedback";
      fs::create_directories(dir);
      std::ofstream out(dir / id, std::ios::binary);
      out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      att_path = "feedback/" + id;
    }
    // Absent optional values are sent as empty strings, and nullif turns them into NULL, so a
    // guest's user_id and a missing attachment are stored as NULL; an empty build stays an empty
    // string.
    auto ins = lease->run_as(
        "service_role", R"({"role":"service_role"})",
        "INSERT INTO public.feedback (id, user_id, email, comment, build, platform, attachment_name, attachment_type, "
        "attachment_path) VALUES ($1::uuid, nullif($2, '')::uuid, $3, $4, $5, $6, nullif($7, ''), nullif($8, ''), nullif($9, ''))",
        {id, user.value_or(""), email, comment, build, platform, att_name.value_or(""), att_type.value_or(""),
         att_path.value_or("")},
        false);
    if (ins.error) return fn_error(req, 500, "Feedback could not be stored.");
  }
  return json_response(req, 201, nlohmann::json{{"id", id}}.dump());
}

}  // namespace

Response handle_functions(App& app, const Request& req, const std::string& name) {
  // Every function accepts POST only. Other methods get 405 before the name is looked at, so an
  // unknown name requested with GET also gives 405.
  if (req.method() != http::verb::post) return fn_error(req, 405, "Use POST.");
  if (name == "invite-team-member") return invite(app, req);
  if (name == "feedback") return feedback(app, req);
  return fn_error(req, 404, "Function not found.");
}

}  // namespace norvane
