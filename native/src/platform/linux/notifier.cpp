// Each notification asks the service for its capabilities first: a service that reads the
// body as markup gets "&", "<" and ">" escaped, so titles and bodies show literally.
#include "platform/linux/notifier.hpp"

#include <algorithm>

#include "app/desktop_toast.hpp"

namespace norvane::linux_shell {
namespace {

constexpr const char* service = "org.freedesktop.Notifications";
constexpr const char* object_path = "/org/freedesktop/Notifications";
constexpr int call_timeout_ms = 10000;

std::string message_of(GError* error) {
  g_dbus_error_strip_remote_error(error);
  std::string text = error->message;
  g_error_free(error);
  return text;
}

}  // namespace

struct Notifier::Request {
  Notifier* self;
  std::weak_ptr<bool> alive;
  ToastContent content;
  ToastHandler handler;
  std::function<void(Result<void>)> done;
};

Notifier::~Notifier() {
  *alive_ = false;
  if (bus_ == nullptr) return;
  if (owner_watch_ != 0) g_bus_unwatch_name(owner_watch_);
  for (guint id : subscriptions_) {
    if (id != 0) g_dbus_connection_signal_unsubscribe(bus_, id);
  }
  g_object_unref(bus_);
}

Result<GDBusConnection*> Notifier::bus() {
  if (bus_ != nullptr) return bus_;
  GError* error = nullptr;
  bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus_ == nullptr) return Error{message_of(error)};
  // Only the service's own signals count: the rule names it as the sender, and each
  // signal's sender is compared with the server's unique name, since a peer can send a
  // signal to us directly, past any rule.
  owner_watch_ = g_bus_watch_name_on_connection(bus_, service, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                                owner_appeared_cb, owner_vanished_cb, this, nullptr);
  for (auto [slot, name] : {std::pair{0, "ActionInvoked"}, std::pair{1, "NotificationClosed"}}) {
    subscriptions_[slot] = g_dbus_connection_signal_subscribe(
        bus_, service, service, name, object_path, nullptr, G_DBUS_SIGNAL_FLAGS_NONE, signal_cb,
        this, nullptr);
  }
  return bus_;
}

void Notifier::show(const ToastContent& content, ToastHandler handler,
                    std::function<void(Result<void>)> done) {
  auto connection = bus();
  if (!connection) return done(connection.error());
  auto* request = new Request{this, alive_, content, std::move(handler), std::move(done)};
  g_dbus_connection_call(*connection, service, object_path, service, "GetCapabilities", nullptr,
                         G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, call_timeout_ms, nullptr,
                         capabilities_cb, request);
}

// The reply of a call made for a request, or null when there is none to act on: the notifier
// is gone (the answer is dropped) or the call failed (the request is answered with the error).
GVariant* Notifier::finish_call(GObject* source, GAsyncResult* result, Request& request) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  if (request.alive.expired()) {
    if (reply != nullptr) g_variant_unref(reply);
    if (error != nullptr) g_error_free(error);
    return nullptr;
  }
  if (reply == nullptr) request.done(Error{message_of(error)});
  return reply;
}

void Notifier::capabilities_cb(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Request> request(static_cast<Request*>(data));
  GVariant* reply = finish_call(source, result, *request);
  if (reply == nullptr) return;
  bool markup = false;
  GVariantIter* capabilities = nullptr;
  g_variant_get(reply, "(as)", &capabilities);
  const gchar* capability = nullptr;
  while (g_variant_iter_next(capabilities, "&s", &capability)) {
    if (g_strcmp0(capability, "body-markup") == 0) markup = true;
  }
  g_variant_iter_free(capabilities);
  g_variant_unref(reply);
  Notifier* self = request->self;
  self->notify(std::move(request), markup);
}

void Notifier::notify(std::unique_ptr<Request> request, bool body_markup) {
  const ToastContent& toast = request->content;
  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  for (const auto& action : desktop_actions(toast, static_cast<bool>(request->handler))) {
    g_variant_builder_add(&actions, "s", action.key.c_str());
    g_variant_builder_add(&actions, "s", action.label.c_str());
  }
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&hints, "{sv}", "desktop-entry",
                        g_variant_new_string(identity_.desktop_entry.c_str()));
  const std::string body = toast.text2.value_or("");
  const std::string shown_body = body_markup ? escape_body_markup(body) : body;
  GVariant* parameters = g_variant_new(
      "(susssasa{sv}i)", identity_.app_name.c_str(), 0u, identity_.icon_uri.c_str(),
      toast.text1.c_str(), shown_body.c_str(), &actions, &hints, -1);
  g_dbus_connection_call(bus_, service, object_path, service, "Notify", parameters,
                         G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, call_timeout_ms, nullptr,
                         notify_cb, request.release());
}

void Notifier::notify_cb(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Request> request(static_cast<Request*>(data));
  GVariant* reply = finish_call(source, result, *request);
  if (reply == nullptr) return;
  guint32 id = 0;
  g_variant_get(reply, "(u)", &id);
  g_variant_unref(reply);
  if (request->handler) {
    request->self->shown_[id] = Shown{std::move(request->content), std::move(request->handler)};
  }
  request->done(success());
}

void Notifier::owner_appeared_cb(GDBusConnection*, const gchar*, const gchar* owner, gpointer data) {
  static_cast<Notifier*>(data)->owner_ = owner;
}

void Notifier::owner_vanished_cb(GDBusConnection*, const gchar*, gpointer data) {
  auto* self = static_cast<Notifier*>(data);
  // A new server numbers its notifications afresh; the old ones are gone with their server.
  self->owner_.clear();
  self->shown_.clear();
}

void Notifier::signal_cb(GDBusConnection*, const gchar* sender, const gchar*, const gchar*,
                         const gchar* signal, GVariant* parameters, gpointer data) {
  auto* self = static_cast<Notifier*>(data);
  if (self->owner_.empty() || g_strcmp0(sender, self->owner_.c_str()) != 0) return;
  guint32 id = 0;
  if (g_strcmp0(signal, "NotificationClosed") == 0) {
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) return;
    guint32 reason = 0;
    g_variant_get(parameters, "(uu)", &id, &reason);
    self->shown_.erase(id);
    return;
  }
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) return;
  const gchar* key = nullptr;
  g_variant_get(parameters, "(u&s)", &id, &key);
  auto it = self->shown_.find(id);
  if (it == self->shown_.end()) return;
  auto activation = activation_for_key(it->second.content, key);
  if (!activation) return;
  // The handler may show another notification; a copy keeps it alive meanwhile.
  ToastHandler handler = it->second.handler;
  handler(*activation);
}

}  // namespace norvane::linux_shell
