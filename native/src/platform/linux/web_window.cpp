// Window construction and its signal handlers. The title bar is a GtkHeaderBar so its
// colours can follow the page's theme through CSS.
#include "platform/linux/web_window.hpp"

#include <cctype>

#include "platform/linux/asset_scheme.hpp"
#include "platform/linux/test_channel.hpp"

namespace norvane::linux_shell {
namespace {

// Colours end up inside CSS text, so only plain "#RRGGBB" values are accepted.
bool is_hex_colour(const std::string& colour) {
  // Accepts exactly seven characters, a '#' then six hex digits in either case: "#1C1A2B" passes,
  // while "#FFF", "red" or "#12345G" return false. The cast to unsigned char keeps std::isxdigit
  // defined for bytes above 127.
  if (colour.size() != 7 || colour[0] != '#') return false;
  for (std::size_t i = 1; i < colour.size(); ++i) {
    if (!std::isxdigit(static_cast<unsigned char>(colour[i]))) return false;
  }
  return true;
}

// Reads the outer frame, title bar and border included, from the widget's GdkWindow, so the widget
// must already be realized. The result is a JSON object with x, y, width and height in GDK's
// logical coordinates.
nlohmann::json frame_of(GtkWidget* widget) {
  GdkRectangle frame{};
  gdk_window_get_frame_extents(gtk_widget_get_window(widget), &frame);
  return {{"x", frame.x}, {"y", frame.y}, {"width", frame.width}, {"height", frame.height}};
}

}  // namespace

WebWindow::WebWindow(const WindowDef& def, WebKitWebContext* context, InvokeHandler invoke,
                     WebKitWebView* related_view)
    : def_(def) {
  // The endpoint gets its label, its handler and, further down, the view before connect_bridge
  // receives its address. It is a member, so that address stays valid until the destructor
  // disconnects it.
  endpoint_.label = def_.label;
  endpoint_.invoke = std::move(invoke);
  content_ = create_bridge_content(def_.label);
  // Without bridge content the view still gets a plain content manager, so content_ is never null
  // when the view is built or when the destructor unrefs it.
  if (content_ == nullptr) content_ = webkit_user_content_manager_new();
  // A related view takes its context from the view it shares the process with.
  view_ = related_view != nullptr
              ? WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related_view,
                                             "user-content-manager", content_, nullptr))
              : WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                             "user-content-manager", content_, nullptr));
  endpoint_.view = view_;
  connect_bridge(content_, &endpoint_);

  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  // Sinking the floating reference makes this object own the window. The destructor both destroys
  // the window and drops this reference.
  g_object_ref_sink(window_);
  gtk_window_set_title(window_, def_.title.c_str());
  // build_titlebar attaches the header to window_, so it must run after the window exists.
  build_titlebar();
  // The minimum size is set on the view, not on the window, so it bounds the page area alone and
  // the title bar adds to it.
  gtk_widget_set_size_request(GTK_WIDGET(view_), def_.min_width, def_.min_height);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  // GTK's default size of a window with a custom title bar is the content below it, which
  // is exactly the configured inner size.
  gtk_window_set_default_size(window_, def_.width, def_.height);

  // Every handler receives this. The destructor removes them by that same pointer before it frees
  // anything.
  g_signal_connect(window_, "delete-event", G_CALLBACK(delete_event_cb), this);
  g_signal_connect(window_, "map-event", G_CALLBACK(map_event_cb), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(load_changed_cb), this);
  g_signal_connect(view_, "size-allocate", G_CALLBACK(view_size_allocate_cb), this);
  // Only the view is shown here; the window itself stays hidden until a caller shows it.
  gtk_widget_show(GTK_WIDGET(view_));
}

WebWindow::~WebWindow() {
  // The bridge and all signal handlers are cut first, so no callback can reach a half torn-down
  // object.
  disconnect_bridge(content_, &endpoint_);
  g_signal_handlers_disconnect_by_data(window_, this);
  g_signal_handlers_disconnect_by_data(view_, this);
  if (titlebar_css_ != nullptr) {
    // The provider was added to the whole screen, not to the header, so it must be removed from
    // the screen or its rules would outlive the window.
    gtk_style_context_remove_provider_for_screen(gtk_widget_get_screen(GTK_WIDGET(window_)),
                                                 GTK_STYLE_PROVIDER(titlebar_css_));
    g_object_unref(titlebar_css_);
  }
  gtk_widget_destroy(GTK_WIDGET(window_));
  g_object_unref(window_);
  g_object_unref(content_);
}

void WebWindow::build_titlebar() {
  header_ = gtk_header_bar_new();
  gtk_header_bar_set_title(GTK_HEADER_BAR(header_), def_.title.c_str());
  gtk_header_bar_set_show_close_button(GTK_HEADER_BAR(header_), TRUE);
  // The label makes the widget name unique per window. This lets the id selector built in
  // apply_titlebar_colors match only this header.
  const std::string name = "norvane-titlebar-" + def_.label;
  gtk_widget_set_name(header_, name.c_str());
  gtk_window_set_titlebar(window_, header_);
  gtk_widget_show(header_);
}

void WebWindow::load_page() {
  webkit_web_view_load_uri(view_, page_address(def_.url).c_str());
}

void WebWindow::apply_titlebar_colors(const TitlebarColors& colors) {
  // Invalid colours return early and leave the previous styling untouched.
  if (!is_hex_colour(colors.caption) || !is_hex_colour(colors.text)) return;
  const std::string id = "#norvane-titlebar-" + def_.label;
  // With caption "#1C1A2B" and text "#F1EEF9", both the header and its labels get
  // "background-image: none; background-color: #1C1A2B; color: #F1EEF9". Clearing the image keeps
  // a theme's header image from covering the colour.
  const std::string css = id + " { background-image: none; background-color: " + colors.caption +
                          "; color: " + colors.text + "; } " + id + " label { color: " +
                          colors.text + "; }";
  // One provider per window is created on the first valid call and registered at application
  // priority. Later calls only reload its text, which replaces the earlier rules instead of
  // stacking providers.
  if (titlebar_css_ == nullptr) {
    titlebar_css_ = gtk_css_provider_new();
    gtk_style_context_add_provider_for_screen(gtk_widget_get_screen(GTK_WIDGET(window_)),
                                              GTK_STYLE_PROVIDER(titlebar_css_),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  }
  gtk_css_provider_load_from_data(titlebar_css_, css.c_str(), -1, nullptr);
}

void WebWindow::dispatch(std::string_view event, const nlohmann::json& payload) {
  // Until the page has finished loading, events are kept in arrival order for flush_pending.
  if (!loaded_) {
    pending_.emplace_back(std::string(event), payload);
    return;
  }
  dispatch_to_page(view_, event, payload);
}

void WebWindow::flush_pending() {
  // The queue is moved out and the member cleared before sending, so pending_ is empty afterwards
  // whatever state the moved-from vector was left in.
  auto pending = std::move(pending_);
  pending_.clear();
  for (const auto& [event, payload] : pending) dispatch_to_page(view_, event, payload);
}

gboolean WebWindow::delete_event_cb(GtkWidget*, GdkEvent*, gpointer data) {
  auto* self = static_cast<WebWindow*>(data);
  // With no handler, FALSE lets GTK's default delete handling destroy the window. Otherwise a true
  // answer returns TRUE, which stops that default so the window survives.
  if (!self->event_handler_) return FALSE;
  return self->event_handler_(WindowEvent::close_requested) ? TRUE : FALSE;
}

gboolean WebWindow::map_event_cb(GtkWidget* widget, GdkEvent*, gpointer data) {
  auto* self = static_cast<WebWindow*>(data);
  // The mapped frame and the label go to the test channel. Returning FALSE lets other map handlers
  // run too.
  auto fields = frame_of(widget);
  fields["label"] = self->def_.label;
  TestChannel::instance().record("window-mapped", std::move(fields));
  return FALSE;
}

void WebWindow::load_changed_cb(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* self = static_cast<WebWindow*>(data);
  // A new navigation marks the page as not loaded, so dispatches made while it loads wait in
  // pending_.
  if (event == WEBKIT_LOAD_STARTED) self->loaded_ = false;
  // The first paint of the page's content is only of interest to the start-up benchmark.
  if (event == WEBKIT_LOAD_COMMITTED && !self->first_load_reported_ &&
      TestChannel::instance().enabled() && self->first_draw_handler_ == 0) {
    // The draw hook is installed at most once: after the content is committed, while the first
    // load is unreported and the test channel is on. Connecting after means it runs once the
    // view's own drawing is done.
    self->first_draw_handler_ = g_signal_connect_after(self->view_, "draw",
                                                       G_CALLBACK(first_draw_cb), self);
  }
  if (event != WEBKIT_LOAD_FINISHED) return;
  self->loaded_ = true;
  TestChannel::instance().record("page-loaded", {{"label", self->def_.label}});
  // The loaded handler fires for the first finished load only; later loads only record and flush
  // the queued events.
  if (!self->first_load_reported_) {
    self->first_load_reported_ = true;
    if (self->loaded_handler_) self->loaded_handler_(*self);
  }
  self->flush_pending();
}

// Tells the page its new inner size (physical pixels) as "window://resized".
void WebWindow::view_size_allocate_cb(GtkWidget* view, GdkRectangle* allocation, gpointer data) {
  auto* self = static_cast<WebWindow*>(data);
  // Allocation is logical: 430 by 676 at scale 2 becomes 860 by 1352. Sizes equal to the last ones
  // return early, so repeated allocations send nothing.
  const int scale = gtk_widget_get_scale_factor(view);
  const int width = allocation->width * scale;
  const int height = allocation->height * scale;
  if (width == self->last_width_ && height == self->last_height_) return;
  self->last_width_ = width;
  self->last_height_ = height;
  // Before the page has loaded, the size is stored but not queued. The page hears of it only when
  // the size changes again.
  if (self->loaded_) dispatch_to_page(self->view_, "window://resized", {{"width", width}, {"height", height}});
}

gboolean WebWindow::first_draw_cb(GtkWidget*, cairo_t*, gpointer data) {
  auto* self = static_cast<WebWindow*>(data);
  TestChannel::instance().record("first-paint", {{"label", self->def_.label}});
  // The hook removes itself, so first-paint is recorded once. Returning FALSE lets the draw
  // continue.
  g_signal_handler_disconnect(self->view_, self->first_draw_handler_);
  return FALSE;
}

}  // namespace norvane::linux_shell
