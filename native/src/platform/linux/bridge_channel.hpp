// The WebKit side of the page bridge: the injected script, the message handler that
// receives invocations, and event delivery into a page.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/result.hpp"

namespace norvane::linux_shell {

// Answers an invocation through `done`, now or later.
using InvokeHandler = std::function<void(const std::string& caller, const std::string& command,
                                         const nlohmann::json& args,
                                         std::function<void(Result<nlohmann::json>)> done)>;

// One per web view; it outlives the signal connections it is the user data of.
struct BridgeEndpoint {
  std::string label;
  WebKitWebView* view = nullptr;
  InvokeHandler invoke;
};

// A content manager with the bridge script (for the window `label`) and its handlers.
// Returns null when the embedded bridge script is missing.
WebKitUserContentManager* create_bridge_content(const std::string& label);

// Connects the content manager's message signals to `endpoint`; call once the view exists.
void connect_bridge(WebKitUserContentManager* content, BridgeEndpoint* endpoint);
void disconnect_bridge(WebKitUserContentManager* content, BridgeEndpoint* endpoint);

// Calls the page's dispatch(event, payload); a page without the bridge ignores it.
void dispatch_to_page(WebKitWebView* view, std::string_view event, const nlohmann::json& payload);

// The reply envelope the page's invoke() unpacks.
std::string reply_text(const Result<nlohmann::json>& result);

}  // namespace norvane::linux_shell
