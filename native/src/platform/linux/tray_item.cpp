// Menu entries have dbusmenu ids 1, 2, … in menu order under the root 0. Clicks are
// answered first and acted on afterwards, so "Quit" never leaves a caller without a reply.
#include "platform/linux/tray_item.hpp"

#include <unistd.h>

namespace norvane::linux_shell {
namespace {

// Object path of the StatusNotifierItem interface; hosts reach the menu through menu_path, which
// the "Menu" property returns.
constexpr const char* item_path = "/StatusNotifierItem";
constexpr const char* menu_path = "/MenuBar";
// Used as the bus name to watch, as the destination of RegisterStatusNotifierItem, and as that
// call's interface name.
constexpr const char* watcher_name = "org.kde.StatusNotifierWatcher";

// export_objects takes interfaces[0] as the item and interfaces[1] as the menu, so the two
// interface blocks must stay in this order.
constexpr const char* introspection = R"xml(<node>
<interface name="org.kde.StatusNotifierItem">
  <property name="Category" type="s" access="read"/>
  <property name="Id" type="s" access="read"/>
  <property name="Title" type="s" access="read"/>
  <property name="Status" type="s" access="read"/>
  <property name="WindowId" type="i" access="read"/>
  <property name="IconThemePath" type="s" access="read"/>
  <property name="IconName" type="s" access="read"/>
  <property name="IconPixmap" type="a(iiay)" access="read"/>
  <property name="OverlayIconName" type="s" access="read"/>
  <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
  <property name="AttentionIconName" type="s" access="read"/>
  <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
  <property name="AttentionMovieName" type="s" access="read"/>
  <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
  <property name="ItemIsMenu" type="b" access="read"/>
  <property name="Menu" type="o" access="read"/>
  <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
  <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
  <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
  <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
  <signal name="NewTitle"/>
  <signal name="NewIcon"/>
  <signal name="NewAttentionIcon"/>
  <signal name="NewOverlayIcon"/>
  <signal name="NewToolTip"/>
  <signal name="NewStatus"><arg name="status" type="s"/></signal>
</interface>
<interface name="com.canonical.dbusmenu">
  <property name="Version" type="u" access="read"/>
  <property name="TextDirection" type="s" access="read"/>
  <property name="Status" type="s" access="read"/>
  <property name="IconThemePath" type="as" access="read"/>
  <method name="GetLayout">
    <arg name="parentId" type="i" direction="in"/><arg name="recursionDepth" type="i" direction="in"/>
    <arg name="propertyNames" type="as" direction="in"/>
    <arg name="revision" type="u" direction="out"/><arg name="layout" type="(ia{sv}av)" direction="out"/>
  </method>
  <method name="GetGroupProperties">
    <arg name="ids" type="ai" direction="in"/><arg name="propertyNames" type="as" direction="in"/>
    <arg name="properties" type="a(ia{sv})" direction="out"/>
  </method>
  <method name="GetProperty">
    <arg name="id" type="i" direction="in"/><arg name="name" type="s" direction="in"/>
    <arg name="value" type="v" direction="out"/>
  </method>
  <method name="Event">
    <arg name="id" type="i" direction="in"/><arg name="eventId" type="s" direction="in"/>
    <arg name="data" type="v" direction="in"/><arg name="timestamp" type="u" direction="in"/>
  </method>
  <method name="EventGroup">
    <arg name="events" type="a(isvu)" direction="in"/><arg name="idErrors" type="ai" direction="out"/>
  </method>
  <method name="AboutToShow">
    <arg name="id" type="i" direction="in"/><arg name="needUpdate" type="b" direction="out"/>
  </method>
  <method name="AboutToShowGroup">
    <arg name="ids" type="ai" direction="in"/>
    <arg name="updatesNeeded" type="ai" direction="out"/><arg name="idErrors" type="ai" direction="out"/>
  </method>
  <signal name="ItemsPropertiesUpdated">
    <arg name="updatedProps" type="a(ia{sv})"/><arg name="removedProps" type="a(ias)"/>
  </signal>
  <signal name="LayoutUpdated"><arg name="revision" type="u"/><arg name="parent" type="i"/></signal>
  <signal name="ItemActivationRequested"><arg name="id" type="i"/><arg name="timestamp" type="u"/></signal>
</interface>
</node>)xml";

// Builds one (width, height, bytes) entry per icon, with width and height both icon.size. Example:
// a 16 px icon needs 16 × 16 × 4 = 1024 bytes in argb. The element size of 1 makes argb.size() a
// byte count.
GVariant* pixmaps(const std::vector<TrayIcon>& icons) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a(iiay)"));
  for (const auto& icon : icons) {
    GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, icon.argb.data(),
                                                icon.argb.size(), 1);
    // "@ay" hands the new floating byte array to the builder.
    g_variant_builder_add(&builder, "(ii@ay)", icon.size, icon.size, bytes);
  }
  return g_variant_builder_end(&builder);
}

// Empty pixmap list for the overlay, the attention icon and the tooltip, none of which this item
// offers.
GVariant* no_pixmaps() { return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0); }

// A null or empty name list counts as asking for every property. Example: names ["label"] makes
// wanted(names, "label") true and wanted(names, "type") false.
bool wanted(GVariant* property_names, const char* name) {
  if (property_names == nullptr || g_variant_n_children(property_names) == 0) return true;
  // g_variant_get_strv borrows the strings, so only the array itself is freed below.
  const gchar** names = g_variant_get_strv(property_names, nullptr);
  bool found = false;
  // Keeps scanning after a match, but once found is true it stays true.
  for (const gchar** n = names; *n != nullptr; ++n) found = found || g_strcmp0(*n, name) == 0;
  g_free(names);
  return found;
}

}  // namespace

// Takes its own reference on the connection; the destructor drops it.
TrayItem::TrayItem(GDBusConnection* bus, TrayModel model, std::string item_id,
                   std::vector<TrayIcon> icons, TrayMenuHandler on_menu, TrayEventHandler on_event)
    : bus_(G_DBUS_CONNECTION(g_object_ref(bus))), model_(std::move(model)),
      item_id_(std::move(item_id)), icons_(std::move(icons)), on_menu_(std::move(on_menu)),
      on_event_(std::move(on_event)) {
  // Bus name built from the process id. Example: pid 4242 gives
  // "org.kde.StatusNotifierItem-4242-1".
  bus_name_ = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-1";
}

// The constructor is private, so every item is exported before a caller gets it.
Result<std::unique_ptr<TrayItem>> TrayItem::create(GDBusConnection* bus, const TrayModel& model,
                                                   std::string item_id, std::vector<TrayIcon> icons,
                                                   TrayMenuHandler on_menu,
                                                   TrayEventHandler on_event) {
  std::unique_ptr<TrayItem> item(new TrayItem(bus, model, std::move(item_id), std::move(icons),
                                              std::move(on_menu), std::move(on_event)));
  // On failure the unique_ptr destroys the half-exported item, and the destructor unregisters only
  // the ids that are non-zero.
  if (auto exported = item->export_objects(); !exported) return exported.error();
  return item;
}

Result<void> TrayItem::export_objects() {
  GError* error = nullptr;
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(introspection, &error);
  if (node == nullptr) {
    Error failure{error->message};
    g_error_free(error);
    return failure;
  }
  // Both tables are shared by all items; the user data `this` tells each callback which item it
  // serves. No set_property handler is given, so every property is read-only.
  static const GDBusInterfaceVTable item_vtable = {item_method_cb, item_property_cb, nullptr, {}};
  static const GDBusInterfaceVTable menu_vtable = {menu_method_cb, menu_property_cb, nullptr, {}};
  // `this` is passed with no destroy notify, so the item must outlive the registration; the
  // destructor unregisters it.
  objects_[0] = g_dbus_connection_register_object(bus_, item_path, node->interfaces[0],
                                                  &item_vtable, this, nullptr, &error);
  // The menu is registered only after the item succeeds. If the item fails, objects_[1] stays 0,
  // and the check below reports the error from the item registration.
  if (objects_[0] != 0) {
    objects_[1] = g_dbus_connection_register_object(bus_, menu_path, node->interfaces[1],
                                                    &menu_vtable, this, nullptr, &error);
  }
  g_dbus_node_info_unref(node);
  if (objects_[1] == 0) {
    Error failure{error->message};
    g_error_free(error);
    return failure;
  }
  // Ownership of the name is asynchronous, so registration with the watcher waits for
  // name_acquired_cb.
  name_owner_ = g_bus_own_name_on_connection(bus_, bus_name_.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE,
                                             name_acquired_cb, nullptr, this, nullptr);
  // appeared fires as soon as a watcher already owns the name, and again whenever one returns
  // after vanishing; each time it leads to a new registration.
  watcher_watch_ = g_bus_watch_name_on_connection(bus_, watcher_name, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                                  watcher_appeared_cb, watcher_vanished_cb, this,
                                                  nullptr);
  // Success means only that the objects are exported; whether a host shows the icon depends on a
  // watcher appearing.
  return success();
}

TrayItem::~TrayItem() {
  *alive_ = false;
  // Stops the name callbacks before unregistering the objects. Ids left at 0 by a partial export
  // are skipped.
  if (watcher_watch_ != 0) g_bus_unwatch_name(watcher_watch_);
  if (name_owner_ != 0) g_bus_unown_name(name_owner_);
  for (guint id : objects_) {
    if (id != 0) g_dbus_connection_unregister_object(bus_, id);
  }
  // Releases the reference taken in the constructor.
  g_object_unref(bus_);
}

// Records ownership, then tries to register; the second of this callback and watcher_appeared_cb
// to arrive is the one whose call goes out.
void TrayItem::name_acquired_cb(GDBusConnection*, const gchar*, gpointer data) {
  auto* self = static_cast<TrayItem*>(data);
  self->name_acquired_ = true;
  self->register_with_watcher();
}

// Records the watcher, then tries to register; this also runs after a host restarts, so the item
// reappears.
void TrayItem::watcher_appeared_cb(GDBusConnection*, const gchar*, const gchar*, gpointer data) {
  auto* self = static_cast<TrayItem*>(data);
  self->watcher_present_ = true;
  self->register_with_watcher();
}

// Only clears the flag; the item stays exported, waiting for the next watcher.
void TrayItem::watcher_vanished_cb(GDBusConnection*, const gchar*, gpointer data) {
  static_cast<TrayItem*>(data)->watcher_present_ = false;
}

void TrayItem::register_with_watcher() {
  // Both must hold: the watcher looks our name up when it is told about it.
  if (!name_acquired_ || !watcher_present_) return;
  // A host that refuses the item leaves the program working without a tray; nothing to say.
  g_dbus_connection_call(bus_, watcher_name, "/StatusNotifierWatcher", watcher_name,
                         "RegisterStatusNotifierItem", g_variant_new("(s)", bus_name_.c_str()),
                         nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
}

// Defers work to an idle callback at default priority that runs once. The wrapper holds only a
// weak_ptr to alive_, whose sole owner is this item, so work queued before the item is destroyed
// is skipped. The destroy notify frees the heap function whether or not it ran.
void TrayItem::post(std::function<void()> work) {
  auto* owned = new std::function<void()>(
      [alive = std::weak_ptr<bool>(alive_), work = std::move(work)] {
        if (!alive.expired()) work();
      });
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      owned, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// Sends an empty reply before looking at the method, so Scroll is answered too. Coordinates and
// the scroll arguments are ignored.
void TrayItem::item_method_cb(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                              const gchar* method, GVariant*, GDBusMethodInvocation* invocation,
                              gpointer data) {
  auto* self = static_cast<TrayItem*>(data);
  g_dbus_method_invocation_return_value(invocation, nullptr);
  // Starts as a left click; ContextMenu turns it into right and SecondaryActivate into middle.
  TrayEvent event{TrayEventKind::click, MouseButton::left, true};
  if (g_strcmp0(method, "ContextMenu") == 0) {
    event.button = MouseButton::right;
  } else if (g_strcmp0(method, "SecondaryActivate") == 0) {
    event.button = MouseButton::middle;
  } else if (g_strcmp0(method, "Activate") != 0) {
    return;  // scrolling over the icon means nothing here
  }
  // The raw self is safe to capture here because post drops the work once the item is gone.
  self->post([self, event] { self->on_event_(event); });
}

// Answers property reads with mostly fixed values. Title and the tooltip text both come from
// model_.tooltip.
GVariant* TrayItem::item_property_cb(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                     const gchar* property, GError** error, gpointer data) {
  auto* self = static_cast<TrayItem*>(data);
  const std::string name = property;
  if (name == "Category") return g_variant_new_string("ApplicationStatus");
  if (name == "Id") return g_variant_new_string(self->item_id_.c_str());
  if (name == "Title") return g_variant_new_string(self->model_.tooltip.c_str());
  if (name == "Status") return g_variant_new_string("Active");
  if (name == "WindowId") return g_variant_new_int32(0);
  // The only icon data the item offers, so hosts must draw from pixmaps.
  if (name == "IconPixmap") return pixmaps(self->icons_);
  if (name == "OverlayIconPixmap" || name == "AttentionIconPixmap") return no_pixmaps();
  if (name == "ItemIsMenu") return g_variant_new_boolean(FALSE);
  if (name == "Menu") return g_variant_new_object_path(menu_path);
  if (name == "ToolTip") {
    // Tooltip struct: empty icon name, no pixmaps, title from model_.tooltip, empty description.
    return g_variant_new("(s@a(iiay)ss)", "", no_pixmaps(), self->model_.tooltip.c_str(), "");
  }
  // Empty names leave hosts to use IconPixmap instead of a theme icon.
  if (name == "IconThemePath" || name == "IconName" || name == "OverlayIconName" ||
      name == "AttentionIconName" || name == "AttentionMovieName") {
    return g_variant_new_string("");
  }
  // Any name not handled above is answered with UnknownProperty.
  g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "No property %s", property);
  return nullptr;
}

// Precondition: 0 ≤ id ≤ model_.menu.size(), which every caller checks. Id 0 is the root and gets
// only "children-display"; id n maps to model_.menu[n - 1]. An entry with an empty id becomes a
// separator. The returned dictionary is floating.
GVariant* TrayItem::menu_item(int id, GVariant* property_names) const {
  GVariantBuilder properties;
  g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
  if (id == 0) {
    if (wanted(property_names, "children-display")) {
      g_variant_builder_add(&properties, "{sv}", "children-display", g_variant_new_string("submenu"));
    }
  } else {
    // Index shift: dbusmenu id 1 is menu[0].
    const auto& entry = model_.menu[id - 1];
    if (entry.id.empty()) {
      if (wanted(property_names, "type")) {
        g_variant_builder_add(&properties, "{sv}", "type", g_variant_new_string("separator"));
      }
    } else if (wanted(property_names, "label")) {
      // A single underscore would mark a mnemonic; texts are shown as written.
      gchar** parts = g_strsplit(entry.text.c_str(), "_", -1);
      // Example: "Save_As" splits into ["Save", "As"] and is joined back as "Save__As", which is
      // displayed as Save_As.
      gchar* label = g_strjoinv("__", parts);
      g_strfreev(parts);
      g_variant_builder_add(&properties, "{sv}", "label", g_variant_new_string(label));
      g_free(label);
    }
  }
  return g_variant_builder_end(&properties);
}

// Returns (id, properties, children) in dbusmenu layout form. Example: with 3 entries,
// GetLayout(0, -1) gives the root with children 1, 2 and 3, each with an empty child list. Any
// parent other than 0, or depth 0, gives no children.
GVariant* TrayItem::layout(int parent, int depth, GVariant* property_names) const {
  GVariantBuilder children;
  g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
  // Depth 0 asks for the item alone; -1 or more for its children too (the menu is flat).
  if (parent == 0 && depth != 0) {
    for (int id = 1; id <= static_cast<int>(model_.menu.size()); ++id) {
      GVariant* child = g_variant_new("(i@a{sv}@av)", id, menu_item(id, property_names),
                                      g_variant_new_array(G_VARIANT_TYPE_VARIANT, nullptr, 0));
      g_variant_builder_add(&children, "v", child);
    }
  }
  return g_variant_new("(i@a{sv}@av)", parent, menu_item(parent, property_names),
                       g_variant_builder_end(&children));
}

// Acts only on "clicked" events for real entries. Ids outside 1..size and separators are ignored.
void TrayItem::handle_menu_event(int id, const char* event_id) {
  if (g_strcmp0(event_id, "clicked") != 0) return;
  if (id < 1 || id > static_cast<int>(model_.menu.size())) return;
  // Copies the entry id so the deferred handler does not depend on model_ still being there.
  const std::string entry = model_.menu[id - 1].id;
  if (entry.empty()) return;
  // Deferred through post, so the handler may destroy this item without leaving the caller
  // unanswered.
  post([this, entry] { on_menu_(entry); });
}

// Dispatches dbusmenu calls by name. Valid ids are 0 (the root) through count, the last entry.
void TrayItem::menu_method_cb(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                              const gchar* method, GVariant* parameters,
                              GDBusMethodInvocation* invocation, gpointer data) {
  auto* self = static_cast<TrayItem*>(data);
  const int count = static_cast<int>(self->model_.menu.size());
  const std::string name = method;
  if (name == "GetLayout") {
    gint32 parent = 0, depth = 0;
    GVariant* names = nullptr;
    // "@as" gives a new reference to names, which is released on both paths below.
    g_variant_get(parameters, "(ii@as)", &parent, &depth, &names);
    // Rejects unknown parents with InvalidArgs instead of returning an empty layout.
    if (parent < 0 || parent > count) {
      g_variant_unref(names);
      return g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                                   "No menu item %d", parent);
    }
    GVariant* tree = self->layout(parent, depth, names);
    g_variant_unref(names);
    // The revision is fixed at 1, since the layout is built from model_ on every call.
    return g_dbus_method_invocation_return_value(invocation, g_variant_new("(u@(ia{sv}av))", 1u, tree));
  }
  // Ids out of range are left out of the result silently, with no error.
  if (name == "GetGroupProperties") {
    GVariantIter* ids = nullptr;
    GVariant* names = nullptr;
    // Both the iterator and names are owned here and freed after the loop.
    g_variant_get(parameters, "(ai@as)", &ids, &names);
    GVariantBuilder result;
    g_variant_builder_init(&result, G_VARIANT_TYPE("a(ia{sv})"));
    gint32 id = 0;
    while (g_variant_iter_next(ids, "i", &id)) {
      if (id >= 0 && id <= count) g_variant_builder_add(&result, "(i@a{sv})", id, self->menu_item(id, names));
    }
    g_variant_iter_free(ids);
    g_variant_unref(names);
    return g_dbus_method_invocation_return_value(invocation, g_variant_new("(@a(ia{sv}))", g_variant_builder_end(&result)));
  }
  // Builds a one-name list so menu_item computes only the requested property. A missing value,
  // such as "label" on a separator or an unknown name, becomes InvalidArgs.
  if (name == "GetProperty") {
    gint32 id = 0;
    const gchar* property = nullptr;
    g_variant_get(parameters, "(i&s)", &id, &property);
    GVariant* names = g_variant_new_strv(&property, 1);
    // Sinks the floating strv so the unref below frees it.
    g_variant_ref_sink(names);
    GVariant* properties = id >= 0 && id <= count ? self->menu_item(id, names) : nullptr;
    g_variant_unref(names);
    // lookup_value returns a new reference, which g_variant_new("(v)") then consumes. The floating
    // dictionary is sunk and released right after.
    GVariant* value = properties != nullptr ? g_variant_lookup_value(properties, property, nullptr) : nullptr;
    if (properties != nullptr) g_variant_unref(g_variant_ref_sink(properties));
    if (value == nullptr) {
      return g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                                   "No such property");
    }
    return g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value));
  }
  // event_id borrows from parameters, which the invocation holds. Returning the value releases the
  // invocation, so the text is copied into event first.
  if (name == "Event") {
    gint32 id = 0;
    const gchar* event_id = nullptr;
    // Passing nullptr skips the data and timestamp fields.
    g_variant_get(parameters, "(i&svu)", &id, &event_id, nullptr, nullptr);
    const std::string event = event_id;
    g_dbus_method_invocation_return_value(invocation, nullptr);
    return self->handle_menu_event(id, event.c_str());
  }
  // Out-of-range ids are returned as idErrors, and the others are acted on after the reply.
  // Example: with 3 entries, events for ids 2 and 99 reply [99] and handle only id 2. Accepted ids
  // pass the same range check as handle_menu_event.
  if (name == "EventGroup") {
    GVariantIter* events = nullptr;
    g_variant_get(parameters, "(a(isvu))", &events);
    GVariantBuilder errors;
    g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
    gint32 id = 0;
    const gchar* event_id = nullptr;
    // Copies each event id into a std::string, because the borrowed pointers die with the
    // iterator.
    std::vector<std::pair<int, std::string>> accepted;
    while (g_variant_iter_next(events, "(i&svu)", &id, &event_id, nullptr, nullptr)) {
      if (id < 0 || id > count) {
        g_variant_builder_add(&errors, "i", id);
      } else {
        accepted.emplace_back(id, event_id);
      }
    }
    g_variant_iter_free(events);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(@ai)", g_variant_builder_end(&errors)));
    for (const auto& [event_item, event] : accepted) self->handle_menu_event(event_item, event.c_str());
    return;
  }
  // Replies FALSE, since the menu never needs a refresh before it is shown.
  if (name == "AboutToShow") {
    return g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", FALSE));
  }
  // Replies with two empty lists: no updates needed and no id errors.
  if (name == "AboutToShowGroup") {
    return g_dbus_method_invocation_return_value(
        invocation, g_variant_new("(@ai@ai)", g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0),
                                  g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0)));
  }
  // Any other method gets UnknownMethod.
  g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD,
                                        "Unknown method %s", method);
}

// Fixed menu-level properties, the same for every item, which is why no self pointer is used.
GVariant* TrayItem::menu_property_cb(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                     const gchar* property, GError** error, gpointer) {
  const std::string name = property;
  // Version 3 of the dbusmenu protocol.
  if (name == "Version") return g_variant_new_uint32(3);
  if (name == "TextDirection") return g_variant_new_string("ltr");
  if (name == "Status") return g_variant_new_string("normal");
  if (name == "IconThemePath") return g_variant_new_strv(nullptr, 0);
  g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "No property %s", property);
  return nullptr;
}

}  // namespace norvane::linux_shell
