// One configured window: a GtkWindow with a GtkHeaderBar title bar and a web view on the
// embedded page. Windows live as long as the process; closing only hides them.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/config.hpp"
#include "app/platform.hpp"
#include "platform/linux/bridge_channel.hpp"

namespace norvane::linux_shell {

class WebWindow {
 public:
  // Called once after the page's first complete load.
  using LoadedHandler = std::function<void(WebWindow&)>;

  // Views created with a `related_view` share its web process, so the two windows cost one
  // renderer between them.
  WebWindow(const WindowDef& def, WebKitWebContext* context, InvokeHandler invoke,
            WebKitWebView* related_view);
  ~WebWindow();
  WebWindow(const WebWindow&) = delete;
  WebWindow& operator=(const WebWindow&) = delete;

  const std::string& label() const { return def_.label; }
  GtkWindow* gtk_window() const { return window_; }
  WebKitWebView* web_view() const { return view_; }
  GtkWidget* titlebar() const { return header_; }

  void load_page();
  void set_event_handler(WindowEventHandler handler) { event_handler_ = std::move(handler); }
  void set_loaded_handler(LoadedHandler handler) { loaded_handler_ = std::move(handler); }
  void apply_titlebar_colors(const TitlebarColors& colors);

  // Delivers an event to the page; events sent before the page has loaded wait for it, so
  // a page never misses one only because it was still loading.
  void dispatch(std::string_view event, const nlohmann::json& payload);

 private:
  static gboolean delete_event_cb(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean map_event_cb(GtkWidget*, GdkEvent*, gpointer self);
  static void view_size_allocate_cb(GtkWidget*, GdkRectangle* allocation, gpointer self);
  static void load_changed_cb(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static gboolean first_draw_cb(GtkWidget*, cairo_t*, gpointer self);

  void build_titlebar();
  void flush_pending();

  WindowDef def_;
  BridgeEndpoint endpoint_;
  GtkWindow* window_ = nullptr;
  GtkWidget* header_ = nullptr;
  WebKitWebView* view_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;
  GtkCssProvider* titlebar_css_ = nullptr;
  WindowEventHandler event_handler_;
  LoadedHandler loaded_handler_;
  bool loaded_ = false;
  bool first_load_reported_ = false;
  int last_width_ = 0;
  int last_height_ = 0;
  gulong first_draw_handler_ = 0;
  std::vector<std::pair<std::string, nlohmann::json>> pending_;
};

}  // namespace norvane::linux_shell
