// Desktop notifications through the org.freedesktop.Notifications service on the session
// bus; activations come back as the service's ActionInvoked signal.
#pragma once

#include <gio/gio.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "app/result.hpp"
#include "app/toast.hpp"

namespace norvane::linux_shell {

struct NotifierIdentity {
  std::string app_name;       // "Norvane"
  std::string desktop_entry;  // the desktop entry's name without ".desktop"
  std::string icon_uri;       // file:// address of the icon, or empty
};

class Notifier {
 public:
  explicit Notifier(NotifierIdentity identity) : identity_(std::move(identity)) {}
  ~Notifier();
  Notifier(const Notifier&) = delete;
  Notifier& operator=(const Notifier&) = delete;

  // `done` hears the service's answer; `handler` the activations, until the service
  // reports the notification closed.
  void show(const ToastContent& content, ToastHandler handler,
            std::function<void(Result<void>)> done);

 private:
  struct Request;
  struct Shown {
    ToastContent content;
    ToastHandler handler;
  };

  Result<GDBusConnection*> bus();
  void notify(std::unique_ptr<Request> request, bool body_markup);
  static GVariant* finish_call(GObject* source, GAsyncResult* result, Request& request);
  static void capabilities_cb(GObject* source, GAsyncResult* result, gpointer request);
  static void notify_cb(GObject* source, GAsyncResult* result, gpointer request);
  static void owner_appeared_cb(GDBusConnection*, const gchar* name, const gchar* owner,
                                gpointer self);
  static void owner_vanished_cb(GDBusConnection*, const gchar* name, gpointer self);
  static void signal_cb(GDBusConnection*, const gchar* sender, const gchar* path,
                        const gchar* interface, const gchar* signal, GVariant* parameters,
                        gpointer self);

  NotifierIdentity identity_;
  GDBusConnection* bus_ = nullptr;
  guint subscriptions_[2] = {0, 0};
  guint owner_watch_ = 0;
  // The unique bus name of the running notification server; only its signals count.
  std::string owner_;
  std::map<uint32_t, Shown> shown_;
  // Answers that arrive after the notifier is gone are dropped.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace norvane::linux_shell
