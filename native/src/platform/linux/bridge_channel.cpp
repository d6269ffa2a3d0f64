// Invocations arrive as JSON text and are answered with a JSON envelope string, so that a
// result and an error travel the same way and the page alone decides to reject.
#include "platform/linux/bridge_channel.hpp"

#include "app/config.hpp"
#include "app/embedded.hpp"
#include "platform/linux/asset_scheme.hpp"
#include "platform/linux/test_channel.hpp"

namespace norvane::linux_shell {
namespace {

// These names must match the signal details that connect_bridge connects to.
constexpr const char* invoke_channel = "norvane";
constexpr const char* observer_channel = "norvaneObserver";

// ensure_ascii escapes every non-ASCII character. The replace handler turns invalid UTF-8 into
// U+FFFD instead of throwing.
std::string to_js(const nlohmann::json& value) {
  // ASCII-only output keeps U+2028/U+2029 and invalid UTF-8 out of the script text.
  return value.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
}

// The search resumes after the inserted text, so a replacement that contains `from` is not
// expanded again.
void replace_all(std::string& text, std::string_view from, const std::string& to) {
  for (auto pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos + to.size())) {
    text.replace(pos, from.size(), to);
  }
}

struct Invocation {
  std::string command;
  nlohmann::json args;
};

// The page address is checked before the value is read. Parsing with exceptions off yields a
// discarded value for bad JSON, which the is_object test then rejects.
Result<Invocation> parse_message(BridgeEndpoint& endpoint, JSCValue* value) {
  // Only the program's own pages may use the bridge; a page navigated elsewhere may not.
  const char* uri = webkit_web_view_get_uri(endpoint.view);
  if (uri == nullptr || !is_app_address(uri)) return Error{"Refused: not the application's page"};
  if (!jsc_value_is_string(value)) return Error{"Invalid message"};
  char* text = jsc_value_to_string(value);
  auto message = nlohmann::json::parse(text, nullptr, false);
  g_free(text);
  if (!message.is_object() || !message.contains("command") || !message["command"].is_string()) {
    return Error{"Invalid message"};
  }
  // A message without "args" gets a JSON null.
  return Invocation{message["command"].get<std::string>(), message.value("args", nlohmann::json())};
}

void send_reply(WebKitScriptMessageReply* reply, JSCContext* context,
                const Result<nlohmann::json>& result) {
  JSCValue* answer = jsc_value_new_string(context, reply_text(result).c_str());
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
}

// The reply and its script context are kept alive until the command answers.
gboolean invoke_cb(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                   gpointer data) {
  // The endpoint arrives as the signal's user data that connect_bridge set.
  auto& endpoint = *static_cast<BridgeEndpoint*>(data);
  JSCContext* context = jsc_value_get_context(value);
  auto invocation = parse_message(endpoint, value);
  if (!invocation) {
    // Refused or malformed messages are answered at once with an ok:false envelope, not by a
    // script exception.
    send_reply(reply, context, invocation.error());
    return TRUE;
  }
  // Both references are taken before invoke because done may run after this callback returns. done
  // must run exactly once, since each run releases the two references.
  webkit_script_message_reply_ref(reply);
  g_object_ref(context);
  endpoint.invoke(endpoint.label, invocation->command, invocation->args,
                  [reply, context](Result<nlohmann::json> result) {
                    send_reply(reply, context, result);
                    webkit_script_message_reply_unref(reply);
                    g_object_unref(context);
                  });
  // TRUE tells WebKit that this handler takes care of the reply.
  return TRUE;
}

// Unparseable text is ignored. The window label is added so recordings from different windows can
// be told apart.
void observed_cb(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto& endpoint = *static_cast<BridgeEndpoint*>(data);
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  char* text = jsc_value_to_string(value);
  auto received = nlohmann::json::parse(text, nullptr, false);
  g_free(text);
  if (received.is_discarded()) return;
  received["label"] = endpoint.label;
  TestChannel::instance().record("page-received", std::move(received));
}

}  // namespace

// The envelope is {"ok":true,"value":…} or {"ok":false,"error":message}.
std::string reply_text(const Result<nlohmann::json>& result) {
  if (result) return to_js({{"ok", true}, {"value", *result}});
  return to_js({{"ok", false}, {"error", result.error().message}});
}

WebKitUserContentManager* create_bridge_content(const std::string& label) {
  // Without the embedded script no content manager is made, and the caller gets null.
  auto source = find_resource(resource_files(), "/bridge.js");
  if (!source) return nullptr;
  std::string script(*source);
  const bool observed = TestChannel::instance().enabled();
  // The label goes in as a JSON string literal with its quotes, so main becomes "main".
  replace_all(script, "__NORVANE_LABEL__", to_js(label));
  replace_all(script, "__NORVANE_OBSERVED__", observed ? "true" : "false");

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // The script is injected into the top frame only, at document start, so the bridge exists before
  // any page script runs.
  WebKitUserScript* user_script =
      webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, user_script);
  webkit_user_script_unref(user_script);
  // A null world name registers the handler in the default script world.
  webkit_user_content_manager_register_script_message_handler_with_reply(content, invoke_channel,
                                                                         nullptr);
  // The observer handler exists only when the test channel is enabled, matching the flag written
  // into the script.
  if (observed) webkit_user_content_manager_register_script_message_handler(content, observer_channel);
  return content;
}

void connect_bridge(WebKitUserContentManager* content, BridgeEndpoint* endpoint) {
  // The signal details must equal invoke_channel and observer_channel.
  g_signal_connect(content, "script-message-with-reply-received::norvane", G_CALLBACK(invoke_cb),
                   endpoint);
  g_signal_connect(content, "script-message-received::norvaneObserver", G_CALLBACK(observed_cb),
                   endpoint);
}

void disconnect_bridge(WebKitUserContentManager* content, BridgeEndpoint* endpoint) {
  // This removes every handler that has this endpoint as data, so both connections made in
  // connect_bridge go.
  g_signal_handlers_disconnect_by_data(content, endpoint);
}

void dispatch_to_page(WebKitWebView* view, std::string_view event, const nlohmann::json& payload) {
  // The event name and payload are JSON-encoded into the script. The guard makes a page without
  // the bridge ignore the call.
  const std::string script = "window.__NORVANE_BRIDGE__ && window.__NORVANE_BRIDGE__.dispatch(" +
                             to_js(std::string(event)) + ", " + to_js(payload) + ");";
  // Fire and forget: no cancellable and no callback, so script errors are never seen here.
  webkit_web_view_evaluate_javascript(view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                      nullptr);
}

}  // namespace norvane::linux_shell
