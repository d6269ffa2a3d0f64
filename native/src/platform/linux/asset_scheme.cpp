// Serves embedded files from memory. Only host "localhost" is served, so a page cannot
// invent other origins of this scheme.
#include "platform/linux/asset_scheme.hpp"

#include <string>

#include "app/assets.hpp"

namespace norvane::linux_shell {
namespace {

// Every failure is reported as G_IO_ERROR_NOT_FOUND, whatever its cause, with the message saying
// why.
void fail(WebKitURISchemeRequest* request, const std::string& message) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, message.c_str());
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

// The size is read before the move empties bytes. The heap string is then owned by the GBytes, and
// its free function deletes it when the last reference goes.
void respond(WebKitURISchemeRequest* request, const ServedAsset& asset, std::string bytes) {
  const auto size = static_cast<gint64>(bytes.size());
  auto* owned = new std::string(std::move(bytes));
  GBytes* data = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                            [](gpointer p) { delete static_cast<std::string*>(p); },
                                            owned);
  // The memory stream takes its own reference on the bytes. This lets the local references below
  // be dropped right after the request is finished.
  GInputStream* stream = g_memory_input_stream_new_from_bytes(data);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
  // Only successful lookups reach this point, so the status is always 200.
  webkit_uri_scheme_response_set_status(response, 200, nullptr);
  const std::string type(asset.content_type);
  webkit_uri_scheme_response_set_content_type(response, type.c_str());
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(data);
}

void handle_request_cb(WebKitURISchemeRequest* request, gpointer) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  if (uri == nullptr || !is_app_address(uri)) {
    fail(request, "unknown host");
    return;
  }
  const char* path = webkit_uri_scheme_request_get_path(request);
  // A request without a path is served as "/".
  auto asset = serve_asset(web_assets(), path != nullptr ? path : "/");
  if (!asset) return fail(request, asset.error().message);
  auto bytes = asset_bytes(*asset->file);
  if (!bytes) return fail(request, bytes.error().message);
  respond(request, *asset, std::move(*bytes));
}

}  // namespace

void register_asset_scheme(WebKitWebContext* context) {
  const std::string scheme(asset_scheme);
  // The callback is registered with no user data and no destroy notify.
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), handle_request_cb, nullptr,
                                         nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

std::string page_address(std::string_view page) {
  return std::string(app_origin) + "/" + std::string(page);
}

bool is_app_address(std::string_view uri) {
  const std::string prefix = std::string(app_origin) + "/";
  return uri == app_origin || uri.starts_with(prefix);
}

}  // namespace norvane::linux_shell
