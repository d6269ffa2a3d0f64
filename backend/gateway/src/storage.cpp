// /storage/v1: uploads into a bucket, public reads and removal. Object bytes live in files
// named by the object's id under the data folder (no part of a request ever becomes part
// of a file path); names and metadata live in storage.objects, written as the caller so
// the bucket's policies apply on top of the checks here.
#include "app.hpp"
#include "util.hpp"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace norvane {

namespace fs = std::filesystem;

namespace {

// The storage error name goes into the ApiError code, which storage_error_response sends back as
// "error".
ApiError storage_error(int status, const std::string& error, const std::string& message) {
  return ApiError(status, error, message);
}

// Errors use storage's own shape, with statusCode as a string, instead of render_error_json.
Response storage_error_response(const Request& req, const ApiError& e) {
  nlohmann::json j{{"statusCode", std::to_string(e.status)}, {"error", e.code}, {"message", e.what()}};
  return json_response(req, e.status, j.dump());
}

// "<user id>/<task id>/<uuid>-report.pdf": relative, no empty, "." or ".." segments, no
// control characters or backslashes, at most 1024 bytes.
std::string checked_object_name(const std::string& raw) {
  // Checks run on the decoded name, so encoded dots, slashes or backslashes are caught too.
  // "a/b.pdf" passes; "a//b", "a/", "./a" and "a/../b" fail.
  std::string name = url_decode(raw, false);
  if (name.empty() || name.size() > 1024) throw storage_error(400, "InvalidKey", "Invalid key: " + name);
  for (unsigned char c : name) {
    // Bytes below 0x20, DEL and backslash are refused anywhere in the name.
    if (c < 0x20 || c == 0x7f || c == '\\') throw storage_error(400, "InvalidKey", "Invalid key");
  }
  if (name.front() == '/') throw storage_error(400, "InvalidKey", "Invalid key: " + name);
  std::size_t start = 0;
  while (true) {
    auto slash = name.find('/', start);
    std::string seg = name.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (seg.empty() || seg == "." || seg == "..") throw storage_error(400, "InvalidKey", "Invalid key: " + name);
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return name;
}

void check_bucket_name(const std::string& bucket) {
  // Letters, digits, "-", "_" and "." only, at most 100 bytes.
  if (bucket.empty() || bucket.size() > 100) throw storage_error(400, "InvalidBucketName", "Invalid bucket name");
  for (unsigned char c : bucket) {
    if (!std::isalnum(c) && c != '-' && c != '_' && c != '.') throw storage_error(400, "InvalidBucketName", "Invalid bucket name");
  }
}

// The file is named by the storage.objects row id, never by the object name.
fs::path object_file(const App& app, const std::string& bucket, const std::string& id) {
  return fs::path(app.config().data_dir) / "storage" / bucket / id;
}

// multipart/form-data as the client library sends a Blob: the unnamed file part.
struct Upload {
  std::string bytes, content_type, cache_control;
};

// A body that is not multipart is taken whole, with the request's content type or
// application/octet-stream.
Upload upload_of(const Request& req) {
  Upload u;
  std::string ctype(req[http::field::content_type]);
  u.cache_control = std::string(req[http::field::cache_control]);
  if (ctype.rfind("multipart/form-data", 0) != 0) {
    u.bytes = req.body();
    u.content_type = ctype.empty() ? "application/octet-stream" : ctype;
    return u;
  }
  // The boundary is the text after "boundary=". Surrounding quotes are stripped.
  auto b = ctype.find("boundary=");
  if (b == std::string::npos) throw storage_error(400, "InvalidRequest", "multipart body without boundary");
  std::string boundary = ctype.substr(b + 9);
  if (!boundary.empty() && boundary.front() == '"') boundary = boundary.substr(1, boundary.find('"', 1) - 1);
  const std::string delim = "--" + boundary;
  const std::string& body = req.body();
  std::size_t pos = body.find(delim);
  bool found = false;
  // At each delimiter, a following "--" marks the end. A part's head ends at the first blank line,
  // and its content runs up to the CRLF before the next delimiter. If any marker is missing, the
  // scan stops.
  while (pos != std::string::npos) {
    pos += delim.size();
    if (body.compare(pos, 2, "--") == 0) break;
    auto head_end = body.find("\r\n\r\n", pos);
    if (head_end == std::string::npos) break;
    std::string head = body.substr(pos, head_end - pos);
    auto next = body.find("\r\n" + delim, head_end + 4);
    if (next == std::string::npos) break;
    std::string content = body.substr(head_end + 4, next - head_end - 4);
    std::string lower = to_lower(head);
    // A cacheControl field of "3600" becomes "max-age=3600".
    if (lower.find("name=\"cachecontrol\"") != std::string::npos) {
      u.cache_control = "max-age=" + content;
    } else if (lower.find("filename=") != std::string::npos || lower.find("name=\"\"") != std::string::npos) {
      u.bytes = std::move(content);
      auto ct = lower.find("content-type:");
      if (ct != std::string::npos) {
        // The offset found in the lowercased head is applied to the original head, so the value
        // keeps its case. 13 is the length of "content-type:".
        std::string v = head.substr(ct + 13, head.find("\r\n", ct) - ct - 13);
        while (!v.empty() && v.front() == ' ') v.erase(0, 1);
        u.content_type = v;
      }
      found = true;
    }
    // Adding 2 skips the CRLF, so pos lands on the next delimiter.
    pos = next + 2;
  }
  if (!found) throw storage_error(400, "InvalidRequest", "multipart body without a file");
  if (u.content_type.empty()) u.content_type = "application/octet-stream";
  return u;
}

Response upload(App& app, const Request& req, const std::string& bucket, const std::string& name) {
  Caller caller = authenticate(app, req);
  // The anon role cannot upload.
  if (caller.role != "authenticated") throw storage_error(403, "Unauthorized", "Sign in to upload");
  // The first folder is the owner's id: nobody writes into another user's folder.
  if (name.substr(0, name.find('/')) != caller.user_id || name.find('/') == std::string::npos) {
    throw storage_error(403, "Unauthorized", "new row violates row-level security policy");
  }
  // PUT always upserts. POST upserts only when x-upsert is "true", in any case.
  bool upsert = req.method() == http::verb::put || to_lower(std::string(req["x-upsert"])) == "true";
  Upload u = upload_of(req);
  if (u.cache_control.empty()) u.cache_control = "max-age=3600";
  nlohmann::json meta{{"mimetype", u.content_type}, {"size", u.bytes.size()}, {"cacheControl", u.cache_control}};

  fs::path dir = fs::path(app.config().data_dir) / "storage" / bucket;
  fs::create_directories(dir);
  // The bytes go to a temporary file first and are renamed only once the row exists, so a failed
  // insert leaves no object file. A failed write removes the temporary file.
  fs::path tmp = dir / (".upload-" + random_token(12));
  {
    std::ofstream out(tmp, std::ios::binary);
    out.write(u.bytes.data(), static_cast<std::streamsize>(u.bytes.size()));
    if (!out) {
      fs::remove(tmp);
      throw storage_error(500, "InternalError", "Could not store the object");
    }
  }
  // Selecting from storage.buckets yields no row for an unknown bucket, so nothing is inserted and
  // no error is raised. An upsert on the same bucket and name updates the metadata, owner and
  // updated_at, and RETURNING gives the existing id.
  std::string sql =
      "INSERT INTO storage.objects (bucket_id, name, owner, metadata) "
      "SELECT $1, $2, $3::uuid, $4::jsonb FROM storage.buckets WHERE id = $1" +
      std::string(upsert ? " ON CONFLICT (bucket_id, name) DO UPDATE SET metadata = EXCLUDED.metadata, "
                           "owner = EXCLUDED.owner, updated_at = now()"
                         : "") +
      " RETURNING id::text";
  DbResult r = app.pool().acquire()->run_as(caller.role, caller.claims.dump(), sql,
                                            {bucket, name, caller.user_id, meta.dump()}, false);
  // An empty result means the bucket was not found (404). 23505, a unique violation, gives 409,
  // and 42501, a refused privilege, gives 403.
  if (r.error || r.rows.empty()) {
    fs::remove(tmp);
    if (!r.error) throw storage_error(404, "Bucket not found", "Bucket not found");
    if (r.error->sqlstate == "23505") throw storage_error(409, "Duplicate", "The resource already exists");
    if (r.error->sqlstate == "42501") throw storage_error(403, "Unauthorized", r.error->message);
    throw storage_error(400, "InvalidRequest", r.error->message);
  }
  std::string id = *r.rows[0][0];
  // On an upsert the id is unchanged, so the rename replaces the earlier file.
  fs::rename(tmp, object_file(app, bucket, id));
  return json_response(req, 200, nlohmann::json{{"Key", bucket + "/" + name}, {"Id", id}}.dump());
}

Response public_read(App& app, const Request& req, const std::string& bucket, const std::string& name) {
  // The lookup runs as service_role with fixed claims. Only objects in buckets marked public in
  // the query are found.
  DbResult r = app.pool().acquire()->run_as(
      "service_role", R"({"role":"service_role"})",
      "SELECT o.id::text, o.metadata::text FROM storage.objects o JOIN storage.buckets b ON b.id = o.bucket_id "
      "WHERE b.public AND o.bucket_id = $1 AND o.name = $2",
      {bucket, name}, true);
  if (r.error) throw storage_error(500, "InternalError", "Could not read the object");
  if (r.rows.empty()) throw storage_error(404, "not_found", "Object not found");
  std::ifstream in(object_file(app, bucket, *r.rows[0][0]), std::ios::binary);
  // A row whose file is absent is also answered with 404.
  if (!in) throw storage_error(404, "not_found", "Object not found");
  std::stringstream ss;
  ss << in.rdbuf();
  // Missing metadata reads as {}, so the content type and cache control fall back to their
  // defaults.
  auto meta = nlohmann::json::parse(r.rows[0][1].value_or("{}"));
  std::string ctype = meta.value("mimetype", "application/octet-stream");
  Response res = json_response(req, 200, ss.str(), ctype.c_str());
  res.set(http::field::cache_control, meta.value("cacheControl", "max-age=3600"));
  res.set("X-Content-Type-Options", "nosniff");
  // Uploaded markup is shown inert: it never runs script in the backend's origin.
  std::string lower = to_lower(ctype);
  // The match is by substring on the lowercased type, so "image/svg+xml" is sandboxed.
  if (lower.find("html") != std::string::npos || lower.find("xml") != std::string::npos ||
      lower.find("svg") != std::string::npos || lower.find("javascript") != std::string::npos) {
    res.set("Content-Security-Policy", "sandbox; default-src 'none'");
  }
  // HEAD keeps the headers, including the content type, and drops the bytes.
  if (req.method() == http::verb::head) res.body().clear();
  return res;
}

Response remove(App& app, const Request& req, const std::string& bucket) {
  Caller caller = authenticate(app, req);
  if (caller.role != "authenticated") throw storage_error(403, "Unauthorized", "Sign in to remove objects");
  nlohmann::json body;
  try {
    body = nlohmann::json::parse(req.body());
  } catch (const std::exception&) {
    throw storage_error(400, "InvalidRequest", "Body must be JSON");
  }
  // At most 1000 entries, checked before the database is called.
  if (!body.is_object() || !body.contains("prefixes") || !body["prefixes"].is_array() || body["prefixes"].size() > 1000) {
    throw storage_error(400, "InvalidRequest", "body must have a prefixes array");
  }
  for (const auto& p : body["prefixes"]) {
    if (!p.is_string()) throw storage_error(400, "InvalidRequest", "prefixes must be texts");
  }
  // Names match exactly through jsonb_array_elements_text, not by prefix, and the delete runs as
  // the caller, so policies decide which rows go. json_agg OVER () gives every deleted row the
  // full list.
  DbResult r = app.pool().acquire()->run_as(
      caller.role, caller.claims.dump(),
      "WITH d AS (DELETE FROM storage.objects WHERE bucket_id = $1 AND name IN "
      "(SELECT jsonb_array_elements_text($2::jsonb)) RETURNING *) "
      "SELECT id::text, coalesce(json_agg(json_build_object('id', id, 'name', name, 'bucket_id', bucket_id, "
      "'owner', owner, 'metadata', metadata, 'created_at', created_at, 'updated_at', updated_at)) OVER (), '[]')::text "
      "FROM d",
      {bucket, body["prefixes"].dump()}, false);
  if (r.error) throw storage_error(400, "InvalidRequest", r.error->message);
  std::string answer = "[]";
  // Each deleted row's file is removed, and errors are ignored so a missing file does not fail the
  // call. answer ends as the full list, or stays "[]" when nothing was deleted.
  for (const auto& row : r.rows) {
    std::error_code ec;
    fs::remove(object_file(app, bucket, *row[0]), ec);
    answer = row[1].value_or("[]");
  }
  return json_response(req, 200, answer);
}

}  // namespace

Response handle_storage(App& app, const Request& req, const std::string& path) {
  try {
    // path after /storage/v1/: "object/public/<bucket>/<name>", "object/<bucket>/<name>",
    // "object/<bucket>" (remove).
    if (path.rfind("object/", 0) != 0) throw storage_error(404, "not_found", "Not found");
    // The path after "object/" may start with "public/" and is then split into bucket and name at
    // the first slash.
    std::string rest = path.substr(7);
    bool is_public = rest.rfind("public/", 0) == 0;
    if (is_public) rest = rest.substr(7);
    auto slash = rest.find('/');
    // The bucket is decoded and then checked, before it can reach a file path.
    std::string bucket = url_decode(rest.substr(0, slash), false);
    check_bucket_name(bucket);
    const auto m = req.method();
    if (slash == std::string::npos) {
      // Only DELETE on a non-public path that names a bucket and no object removes objects.
      if (m == http::verb::delete_ && !is_public) return remove(app, req, bucket);
      throw storage_error(400, "InvalidKey", "Object name missing");
    }
    std::string name = checked_object_name(rest.substr(slash + 1));
    if (is_public && (m == http::verb::get || m == http::verb::head)) return public_read(app, req, bucket, name);
    if (!is_public && (m == http::verb::post || m == http::verb::put)) return upload(app, req, bucket, name);
    throw storage_error(405, "InvalidRequest", "Method not allowed");
  } catch (const ApiError& e) {
    return storage_error_response(req, e);
  }
}

}  // namespace norvane
