// Timers, background work, the clock, the default URL handler and the file dialog of
// LinuxPlatform.
#include <chrono>
#include <thread>

#include "platform/linux/linux_platform.hpp"

namespace norvane::linux_shell {
namespace {

// Shared between the worker thread and the UI callback. The result is stored here so the callback
// posted later can move it out.
struct BackgroundJob {
  std::function<JsonResult()> work;
  JsonDone done;
  std::optional<JsonResult> result;
};

// Allocated per dialog and deleted in the response callback. It holds the dialog's reference and
// the caller's continuation.
struct DialogRequest {
  GtkFileChooserNative* dialog;
  std::function<void(Result<std::vector<std::string>>)> done;
};

// Gives one entry per chosen item, in order. An empty string marks an item that has no local path.
std::vector<std::string> chosen_paths(GtkFileChooser* chooser) {
  std::vector<std::string> paths;
  GSList* files = gtk_file_chooser_get_files(chooser);
  for (GSList* item = files; item != nullptr; item = item->next) {
    gchar* path = g_file_get_path(G_FILE(item->data));
    // A chosen item without a local path (a remote location) cannot be read as a file.
    paths.emplace_back(path != nullptr ? path : "");
    g_free(path);
  }
  g_slist_free_full(files, g_object_unref);
  return paths;
}

// Cancel or close gives an empty list as success. Accept gives the paths, or a single error if any
// chosen item is not local.
void dialog_response_cb(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto* request = static_cast<DialogRequest*>(data);
  Result<std::vector<std::string>> result = std::vector<std::string>{};
  if (response == GTK_RESPONSE_ACCEPT) {
    auto paths = chosen_paths(GTK_FILE_CHOOSER(dialog));
    for (const auto& path : paths) {
      if (path.empty()) result = Error{"A chosen file is not on this computer"};
    }
    if (result) result = std::move(paths);
  }
  // The handler is disconnected before the request is deleted, so no later signal can reach freed
  // memory.
  g_signal_handlers_disconnect_by_data(dialog, request);
  auto done = std::move(request->done);
  g_object_unref(request->dialog);
  delete request;
  // done is moved out of the request first and called last, after the dialog and the request are
  // gone. This lets it open another dialog safely.
  done(std::move(result));
}

}  // namespace

// The heap function belongs to the GLib source, and the destroy callback deletes it when the
// source is removed. Returning G_SOURCE_REMOVE makes the timer fire once.
void LinuxPlatform::run_after(int milliseconds, std::function<void()> work) {
  auto* owned = new std::function<void()>(std::move(work));
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, static_cast<guint>(milliseconds),
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      owned, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

void LinuxPlatform::run_in_background(std::function<JsonResult()> work, JsonDone done) {
  auto job = std::make_shared<BackgroundJob>(BackgroundJob{std::move(work), std::move(done), {}});
  // The thread holds the job through a shared_ptr and calls post_to_ui through this, so the
  // platform must outlive the thread.
  std::thread([this, job] {
    JsonResult result = Error{"Internal error"};
    try {
      result = job->work();
    } catch (const std::exception& e) {
      result = Error{std::string("Internal error: ") + e.what()};
    }
    job->result.emplace(std::move(result));
    // done always runs on the UI thread, whether the work succeeded or threw a std::exception.
    post_to_ui([job] { job->done(std::move(*job->result)); });
  }).detach();
}

int64_t LinuxPlatform::unix_time_ms() const {
  using namespace std::chrono;
  const auto ms = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  // A clock set before 1970 is reported as 0 rather than a negative time.
  return ms < 0 ? 0 : ms;
}

Result<void> LinuxPlatform::open_with_default_handler(const std::string& url) {
  GError* error = nullptr;
  // The URI is opened with the desktop's default application for its scheme, without a launch
  // context.
  if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
    Error failure{error != nullptr ? error->message : "cannot open the address"};
    if (error != nullptr) g_error_free(error);
    return failure;
  }
  return success();
}

// Returns at once; done is called later from the response callback. An unknown parent label leaves
// the dialog without a parent window.
void LinuxPlatform::choose_files(std::string_view parent_label,
                                 std::function<void(Result<std::vector<std::string>>)> done) {
  GtkWindow* parent = nullptr;
  if (auto* w = window(parent_label)) parent = w->gtk_window();
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      nullptr, parent, GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
  gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(dialog), TRUE);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  // The request takes over the reference returned by gtk_file_chooser_native_new;
  // dialog_response_cb releases it.
  auto* request = new DialogRequest{dialog, std::move(done)};
  g_signal_connect(dialog, "response", G_CALLBACK(dialog_response_cb), request);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

}  // namespace norvane::linux_shell
