// Start-up glue. GApplication's unique name gives the single instance: a later launch
// hands its arguments to this process through the command-line signal and exits.
#include "platform/linux/shell_app.hpp"

#include <glib-unix.h>

#include <csignal>
#include <cstdio>

#include "app/desktop_entry.hpp"
#include "app/startup.hpp"
#include "app/windows.hpp"
#include "platform/linux/asset_scheme.hpp"
#include "platform/linux/icons.hpp"
#include "platform/linux/test_channel.hpp"

namespace norvane::linux_shell {
namespace {

// Copies the launch's argument vector, argv[0] included, into owned strings and frees the GLib
// array.
std::vector<std::string> arguments_of(GApplicationCommandLine* command_line) {
  int argc = 0;
  gchar** argv = g_application_command_line_get_arguments(command_line, &argc);
  std::vector<std::string> arguments(argv, argv + argc);
  g_strfreev(argv);
  return arguments;
}

}  // namespace

// state_.config points at this object's own config_ member, which the command context reaches
// through state_.
ShellApp::ShellApp(AppConfig config, const PermissionSet& permissions)
    : config_(std::move(config)), commands_(permissions) {
  state_.config = &config_;
  // Gives "WebKitGTK " followed by the major, minor and micro numbers of the WebKit library that
  // is loaded at run time.
  state_.framework_version = "WebKitGTK " + std::to_string(webkit_get_major_version()) + "." +
                             std::to_string(webkit_get_minor_version()) + "." +
                             std::to_string(webkit_get_micro_version());
}

// The signal sources are removed first so that a late SIGTERM or SIGINT finds no callback into
// this object; windows go before the context and the application they were built with are
// unreferenced.
ShellApp::~ShellApp() {
  for (guint source : signal_sources_) {
    if (source != 0) g_source_remove(source);
  }
  platform_.destroy_windows();
  if (context_ != nullptr) g_object_unref(context_);
  if (app_ != nullptr) g_object_unref(app_);
}

int ShellApp::run(int argc, char** argv) {
  TestChannel::instance().record("phase", {{"name", "entry"}});
  ensure_desktop_entry(platform_, config_.identity);
  // With HANDLES_COMMAND_LINE, every launch, this one included, arrives through the command-line
  // signal in the primary process.
  app_ = gtk_application_new(config_.identity.app_user_model_id.c_str(),
                             G_APPLICATION_HANDLES_COMMAND_LINE);
  g_signal_connect(app_, "command-line", G_CALLBACK(command_line_cb), this);
  g_signal_connect(app_, "shutdown", G_CALLBACK(shutdown_cb), this);
  // Besides the tray's "Quit", these signals end the program in order.
  signal_sources_[0] = g_unix_signal_add(SIGTERM, quit_signal_cb, this);
  signal_sources_[1] = g_unix_signal_add(SIGINT, quit_signal_cb, this);
  // A nonzero status from GApplication wins; otherwise the code stored by the settings' quit
  // function is returned.
  const int status = g_application_run(G_APPLICATION(app_), argc, argv);
  return status != 0 ? status : exit_code_;
}

int ShellApp::command_line_cb(GApplication*, GApplicationCommandLine* command_line,
                              gpointer data) {
  auto* self = static_cast<ShellApp*>(data);
  const auto arguments = arguments_of(command_line);
  // started_ tells the first command line apart from the ones that later launches forward to this
  // process.
  if (self->started_) {
    on_second_instance(self->platform_, self->config_.identity, arguments);
    return 0;
  }
  self->started_ = true;
  TestChannel::instance().record("phase", {{"name", "primary-instance"}});
  // On failure the windows are destroyed and the application quits; the 1 returned becomes this
  // command line's exit status.
  if (auto started = self->start(arguments); !started) {
    std::fprintf(stderr, "%s: %s\n", fatal_start_message.data(),
                 started.error().message.c_str());
    self->platform_.destroy_windows();
    g_application_quit(G_APPLICATION(self->app_));
    return 1;
  }
  return 0;
}

void ShellApp::shutdown_cb(GApplication*, gpointer data) {
  auto* self = static_cast<ShellApp*>(data);
  TestChannel::instance().record("shutdown");
  // The desktop is released before the windows are destroyed.
  self->platform_.release_desktop();
  self->platform_.destroy_windows();
}

gboolean ShellApp::quit_signal_cb(gpointer data) {
  auto* self = static_cast<ShellApp*>(data);
  g_application_quit(G_APPLICATION(self->app_));
  // G_SOURCE_CONTINUE keeps the handler installed, so a repeated signal calls quit again.
  return G_SOURCE_CONTINUE;
}

Result<void> ShellApp::start(const std::vector<std::string>& arguments) {
  // Kept for the page, which asks for the link that started the program once it runs.
  state_.starting_links = filter_deep_links(arguments, config_.identity.deep_link_scheme);
  // The desktop settings are set before any window exists, and the web context comes before
  // create_windows, which needs it.
  platform_.set_desktop(desktop_settings());
  context_ = create_web_context();
  create_windows();
  TestChannel::instance().record("phase", {{"name", "windows-created"}});
  // A set-up failure returns before the hold, so quitting from command_line_cb is not blocked by
  // it.
  if (auto setup = run_setup(platform_, config_); !setup) return setup;
  // The hold keeps g_application_run going while no window is shown; nothing here releases it, so
  // only a quit ends the run.
  g_application_hold(G_APPLICATION(app_));
  TestChannel::instance().watch_control([this](const nlohmann::json& r) { run_test_script(r); });
  return success();
}

DesktopSettings ShellApp::desktop_settings() {
  DesktopSettings settings;
  settings.bus = g_application_get_dbus_connection(G_APPLICATION(app_));
  settings.display_name = gdk_display_get_name(gdk_display_get_default());
  settings.item_id = config_.identity.identifier;
  settings.notifications.app_name = config_.identity.product_name;
  settings.notifications.desktop_entry = config_.identity.app_user_model_id;
  if (auto folder = app_data_folder(platform_, config_.identity)) {
    // The 256-pixel icon file is turned into a file URI; when conversion fails, icon_uri stays
    // empty.
    gchar* uri = g_filename_to_uri(icon_file_path(*folder, 256).c_str(), nullptr, nullptr);
    if (uri != nullptr) settings.notifications.icon_uri = uri;
    g_free(uri);
  }
  // Stores the exit code that run returns after g_application_run ends.
  settings.quit = [this](int exit_code) {
    exit_code_ = exit_code;
    g_application_quit(G_APPLICATION(app_));
  };
  return settings;
}

WebKitWebContext* ShellApp::create_web_context() {
  WebKitWebsiteDataManager* manager = nullptr;
  if (auto folder = app_data_folder(platform_, config_.identity)) {
    const std::string data = *folder + "/webview";
    const std::string cache = std::string(g_get_user_cache_dir()) + "/" +
                              config_.identity.identifier;
    manager = webkit_website_data_manager_new("base-data-directory", data.c_str(),
                                              "base-cache-directory", cache.c_str(), nullptr);
  } else {
    // Without a data folder, web storage is ephemeral and kept only in memory.
    manager = webkit_website_data_manager_new_ephemeral();
  }
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
  // The context keeps its own reference to the manager, so this one is dropped.
  g_object_unref(manager);
  // Two small windows of one local page: the smallest cache model is plenty.
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  register_asset_scheme(context);
  return context;
}

void ShellApp::create_windows() {
  // The main page starts loading as soon as its view exists, so that the renderer starts
  // while the rest of the windows and set-up are built; other pages follow once it has
  // loaded (see page_loaded).
  WebKitWebView* first_view = nullptr;
  const WindowDef* main_def = config_.window(main_label);
  if (main_def != nullptr) {
    // The main window has no related view; it becomes the related view for every other window.
    first_view = add_window(*main_def, nullptr).web_view();
    platform_.window(main_label)->load_page();
  }
  install_default_window_icon();
  // Without a main window, the first other window becomes the related view and every window loads
  // its page at once.
  for (const auto& def : config_.windows) {
    if (&def == main_def) continue;
    auto& window = add_window(def, first_view);
    if (first_view == nullptr) first_view = window.web_view();
    if (main_def == nullptr) window.load_page();
  }
}

WebWindow& ShellApp::add_window(const WindowDef& def, WebKitWebView* related_view) {
  auto invoke_handler = [this](const std::string& caller, const std::string& command,
                               const nlohmann::json& args, JsonDone done) {
    invoke(caller, command, args, std::move(done));
  };
  auto window = std::make_unique<WebWindow>(def, context_, std::move(invoke_handler), related_view);
  window->set_loaded_handler([this](WebWindow& w) { page_loaded(w); });
  gtk_application_add_window(app_, window->gtk_window());
  // The reference is taken before ownership moves to the platform, which then keeps the window
  // alive.
  auto& added = *window;
  platform_.add_window(std::move(window));
  return added;
}

void ShellApp::page_loaded(WebWindow& window) {
  // The starting links go to every page that loads, each time it loads.
  if (!state_.starting_links.empty()) {
    window.dispatch(deep_link_new_url_event, state_.starting_links);
    TestChannel::instance().record("event", {{"target", window.label()},
                                             {"event", deep_link_new_url_event},
                                             {"payload", state_.starting_links}});
  }
  // Each time the main page reports loaded, every other window's load_page is called.
  if (window.label() != main_label) return;
  for (const auto& w : platform_.windows()) {
    if (w.get() != &window) w->load_page();
  }
}

void ShellApp::invoke(const std::string& caller, const std::string& command,
                      const nlohmann::json& args, JsonDone done) {
  queue_.submit(
      [this, caller, command, args](JsonDone answer) {
        // The context is built inside the job, so it describes the platform and state at the
        // moment the queue runs it.
        CommandContext context{platform_, state_, caller};
        commands_.invoke(context, command, args, std::move(answer));
      },
      std::move(done));
}

void ShellApp::run_test_script(const nlohmann::json& request) {
  // A missing label or script defaults to empty; an unknown label does nothing, and the script's
  // result is discarded.
  const auto label = request.value("label", std::string());
  const auto script = request.value("script", std::string());
  if (auto* w = platform_.window(label)) {
    webkit_web_view_evaluate_javascript(w->web_view(), script.c_str(), -1, nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
  }
}

}  // namespace norvane::linux_shell
