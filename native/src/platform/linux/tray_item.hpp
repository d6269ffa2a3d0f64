// The tray icon as a StatusNotifierItem on the session bus, with its menu exported as
// com.canonical.dbusmenu. The item is exported whether or not a tray host runs; it asks the
// StatusNotifierWatcher to show it whenever one appears.
#pragma once

#include <gio/gio.h>

#include <memory>
#include <string>

#include "app/platform.hpp"

namespace norvane::linux_shell {

// One square pixmap at one size. Example: a 22 px icon needs 22 × 22 × 4 = 1936 bytes.
struct TrayIcon {
  int size;
  std::string argb;  // size × size pixels, A R G B bytes each, rows top to bottom
};

// Owns both D-Bus registrations, the bus name and the watcher watch. It cannot be copied, because
// those registrations hold its address as user data.
class TrayItem {
 public:
  // Exports both objects and starts name ownership and the watcher watch. Fails only if parsing
  // the introspection data or registering an object fails.
  static Result<std::unique_ptr<TrayItem>> create(GDBusConnection* bus, const TrayModel& model,
                                                  std::string item_id, std::vector<TrayIcon> icons,
                                                  TrayMenuHandler on_menu, TrayEventHandler on_event);
  ~TrayItem();
  TrayItem(const TrayItem&) = delete;
  TrayItem& operator=(const TrayItem&) = delete;

 private:
  TrayItem(GDBusConnection* bus, TrayModel model, std::string item_id, std::vector<TrayIcon> icons,
           TrayMenuHandler on_menu, TrayEventHandler on_event);
  Result<void> export_objects();
  void register_with_watcher();

  static void item_method_cb(GDBusConnection*, const gchar* sender, const gchar* path,
                             const gchar* interface, const gchar* method, GVariant* parameters,
                             GDBusMethodInvocation* invocation, gpointer self);
  static GVariant* item_property_cb(GDBusConnection*, const gchar* sender, const gchar* path,
                                    const gchar* interface, const gchar* property, GError** error,
                                    gpointer self);
  static void menu_method_cb(GDBusConnection*, const gchar* sender, const gchar* path,
                             const gchar* interface, const gchar* method, GVariant* parameters,
                             GDBusMethodInvocation* invocation, gpointer self);
  static GVariant* menu_property_cb(GDBusConnection*, const gchar* sender, const gchar* path,
                                    const gchar* interface, const gchar* property, GError** error,
                                    gpointer self);
  static void name_acquired_cb(GDBusConnection*, const gchar* name, gpointer self);
  static void watcher_appeared_cb(GDBusConnection*, const gchar* name, const gchar* owner,
                                  gpointer self);
  static void watcher_vanished_cb(GDBusConnection*, const gchar* name, gpointer self);

  GVariant* menu_item(int id, GVariant* property_names) const;
  GVariant* layout(int parent, int depth, GVariant* property_names) const;
  void handle_menu_event(int id, const char* event_id);
  // Runs work later on the main loop, skipped if this item has been destroyed by then.
  void post(std::function<void()> work);

  GDBusConnection* bus_;
  TrayModel model_;
  std::string item_id_;
  std::string bus_name_;
  std::vector<TrayIcon> icons_;
  TrayMenuHandler on_menu_;
  TrayEventHandler on_event_;
  // Registration ids of the item and menu objects, in that order; 0 means not registered.
  guint objects_[2] = {0, 0};
  // Ownership id for bus_name_; 0 before export.
  guint name_owner_ = 0;
  // Watch id for the StatusNotifierWatcher name; 0 before export.
  guint watcher_watch_ = 0;
  // register_with_watcher sends its call only while this and watcher_present_ are both true.
  bool name_acquired_ = false;
  bool watcher_present_ = false;
  // Sole owner of the flag; posted work keeps only weak_ptr copies, which expire once the item is
  // destroyed.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace norvane::linux_shell
