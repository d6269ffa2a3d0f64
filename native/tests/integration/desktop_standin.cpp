// Stand-ins for the parts of a user's desktop the shell talks to, for the integration
// tests. Each mode speaks the real protocol; a test drives it with lines on standard input
// and reads JSON lines from standard output.
//
//   desktop    a notification server (org.freedesktop.Notifications) and a tray host's
//              StatusNotifierWatcher on the session bus. Commands:
//                invoke <id> <action-key>   emit ActionInvoked, then NotificationClosed
//                spoof <id> <key> <dest>    another peer sends ActionInvoked to <dest>
//                markup on|off              offer "body-markup" or not
//                refuse <text>|off          answer Notify with an error
//                activate | context-menu    call the registered item
//                layout                     the item's dbusmenu layout
//                click <menu-id>            send the menu a "clicked" event
//                properties                 the item's tooltip, menu path and icon sizes
//   grab       holds Ctrl+Shift+M on the X root window until standard input closes
//   selection <clipboard-text> <selected-text>
//              a window whose entry has the text selected, owning the clipboard with the
//              first text (an empty one leaves the clipboard empty). Command: clipboard
//              (prints the clipboard's text or null)
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <gio/gio.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

using nlohmann::json;

namespace {

// Writes one JSON record as a single line. std::endl flushes it, so a test reading standard output
// gets each record when it is produced rather than when the buffer fills.
void say(const json& record) {
  std::cout << record.dump() << std::endl;
}

// ---- desktop ------------------------------------------------------------------------

constexpr const char* server_xml = R"xml(<node>
<interface name="org.freedesktop.Notifications">
  <method name="GetCapabilities"><arg type="as" direction="out"/></method>
  <method name="Notify">
    <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
    <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
    <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
  </method>
  <method name="CloseNotification"><arg type="u" direction="in"/></method>
  <method name="GetServerInformation">
    <arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/>
  </method>
  <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
  <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
</interface>
<interface name="org.kde.StatusNotifierWatcher">
  <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
  <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
  <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
  <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
  <property name="ProtocolVersion" type="i" access="read"/>
</interface>
</node>)xml";

// Shared state of the desktop mode. It holds the session bus connection, the switches set by the
// markup and refuse commands, the last notification id handed out, and where the registered tray
// item lives. Method callbacks, the property callback and stdin commands all read and write the
// single global instance, and all of them run on the one main loop.
struct Desktop {
  GDBusConnection* bus = nullptr;
  // While true, GetCapabilities lists "body-markup". Only the markup command changes it.
  bool markup = true;
  // While non-empty, each Notify call gets a Refused D-Bus error carrying this text instead of
  // being recorded.
  std::string refusal;
  // Notify pre-increments this, so the first notification gets id 1 and the second gets 2. A
  // non-zero replaces_id is only recorded; it never reuses an id.
  guint32 last_id = 0;
  // Bus name that item calls go to. It is empty until an item registers, and while empty
  // RegisteredStatusNotifierItems is an empty list.
  std::string item_service;
  // Used as is when an item registers with a bus name. Registering with a path overwrites it, and
  // a later bus-name registration keeps that path.
  std::string item_path = "/StatusNotifierItem";
  // Counts down once per acquired bus name. The ready record is printed only when both names are
  // owned, so a test must wait for it before expecting calls to reach this process.
  int names_pending = 2;
};

Desktop desktop;

// Strings, booleans and 32-bit integers become native JSON values. Every other type, for example
// an unsigned or byte hint, becomes its g_variant_print text with type annotations, so tests see
// it as a string.
json variant_to_json(GVariant* value) {
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)) return g_variant_get_string(value, nullptr);
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN)) return static_cast<bool>(g_variant_get_boolean(value));
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_INT32)) return g_variant_get_int32(value);
  // g_variant_print returns newly allocated text, which is copied into the JSON value before being
  // freed.
  gchar* text = g_variant_print(value, TRUE);
  json printed = text;
  g_free(text);
  return printed;
}

// Serves method calls for both registered objects, dispatching on the method name only; the
// interface argument is ignored. Declared methods without a branch here, such as CloseNotification
// and RegisterStatusNotifierHost, fall to the empty success reply at the end. Every path sends
// exactly one reply.
void server_method_cb(GDBusConnection*, const gchar* sender, const gchar*, const gchar* interface,
                      const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                      gpointer) {
  const std::string name = method;
  if (name == "GetCapabilities") {
    // Both arrays end with nullptr because the ^as format reads a NULL-terminated string array.
    const gchar* with_markup[] = {"body", "actions", "body-markup", nullptr};
    const gchar* without_markup[] = {"body", "actions", nullptr};
    return g_dbus_method_invocation_return_value(
        invocation, g_variant_new("(^as)", desktop.markup ? with_markup : without_markup));
  }
  if (name == "Notify") {
    // This is checked before the arguments are parsed. A refused call therefore leaves last_id
    // unchanged and prints no notify record; the client sees only the error.
    if (!desktop.refusal.empty()) {
      return g_dbus_method_invocation_return_dbus_error(
          invocation, "org.freedesktop.Notifications.Error.Refused", desktop.refusal.c_str());
    }
    const gchar *app, *icon, *summary, *body;
    guint32 replaces = 0;
    gint32 timeout = 0;
    GVariant *actions = nullptr, *hints = nullptr;
    // The &s formats borrow strings from parameters, which stay valid for this whole call. The @
    // formats hand back new references to the actions array and the hints dictionary, which are
    // released below.
    g_variant_get(parameters, "(&su&s&s&s@as@a{sv}i)", &app, &replaces, &icon, &summary, &body,
                  &actions, &hints, &timeout);
    // The id is assigned here, before printing, so the id in the record equals the id returned to
    // the caller. A test can then pass that same number to invoke.
    json record = {{"kind", "notify"}, {"id", ++desktop.last_id}, {"sender", sender}, {"app_name", app},
                   {"replaces_id", replaces}, {"app_icon", icon}, {"summary", summary},
                   {"body", body}, {"expire_timeout", timeout}, {"actions", json::array()},
                   {"hints", json::object()}};
    // g_variant_get_strv allocates only the pointer array; the strings stay owned by actions. That
    // is why the list is freed with g_free alone.
    const gchar** list = g_variant_get_strv(actions, nullptr);
    for (const gchar** a = list; *a != nullptr; ++a) record["actions"].push_back(*a);
    g_free(list);
    GVariantIter iter;
    g_variant_iter_init(&iter, hints);
    const gchar* key = nullptr;
    GVariant* value = nullptr;
    // Each &s key is borrowed from hints, while each v value is a new reference that must be
    // released for every entry.
    while (g_variant_iter_next(&iter, "{&sv}", &key, &value)) {
      record["hints"][key] = variant_to_json(value);
      g_variant_unref(value);
    }
    g_variant_unref(actions);
    g_variant_unref(hints);
    say(record);
    return g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", desktop.last_id));
  }
  if (name == "GetServerInformation") {
    return g_dbus_method_invocation_return_value(
        invocation, g_variant_new("(ssss)", "standin", "norvane-tests", "1", "1.2"));
  }
  if (name == "RegisterStatusNotifierItem") {
    const gchar* service = nullptr;
    g_variant_get(parameters, "(&s)", &service);
    // A path names an object of the caller; a bus name names the caller's default path.
    if (service[0] == '/') {
      desktop.item_service = sender;
      desktop.item_path = service;
    } else {
      desktop.item_service = service;
    }
    // The record carries both the raw argument and the caller's unique name, so a test can see
    // which form the client used.
    say({{"kind", "registered"}, {"service", service}, {"sender", sender}});
    return g_dbus_method_invocation_return_value(invocation, nullptr);
  }
  (void)interface;
  // interface is marked unused above only to silence the warning. Methods reaching this point get
  // an empty reply.
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

// Answers reads of the watcher properties. The host is reported as registered and the version as
// 0. Any other property name, in practice RegisteredStatusNotifierItems, gets the list of
// registered items.
GVariant* watcher_property_cb(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                              const gchar* property, GError**, gpointer) {
  const std::string name = property;
  if (name == "ProtocolVersion") return g_variant_new_int32(0);
  if (name == "IsStatusNotifierHostRegistered") return g_variant_new_boolean(TRUE);
  // g_variant_new_strv takes the length, 0 or 1. An empty item_service therefore yields an empty
  // list rather than a list holding one empty string.
  const gchar* items[] = {desktop.item_service.c_str(), nullptr};
  return g_variant_new_strv(items, desktop.item_service.empty() ? 0 : 1);
}

// Synchronous call to the registered item's bus name, with a 10000 ms timeout. It blocks the main
// loop, so notification and watcher requests wait until it returns. It returns the reply tuple, or
// null with error set; the floating args value is consumed by the call.
GVariant* call_item(const char* interface, const char* path, const char* method, GVariant* args,
                    GError** error) {
  return g_dbus_connection_call_sync(desktop.bus, desktop.item_service.c_str(), path, interface,
                                     method, args, nullptr, G_DBUS_CALL_FLAGS_NONE, 10000, nullptr,
                                     error);
}

// Converts one dbusmenu layout node, a tuple of id, property dictionary and variant-wrapped
// children, into {id, properties, children}. It recurses into each child, so the output has the
// same depth as the tree the item sends.
json layout_to_json(GVariant* node) {
  gint32 id = 0;
  GVariant* properties = nullptr;
  GVariant* children = nullptr;
  g_variant_get(node, "(i@a{sv}@av)", &id, &properties, &children);
  json item = {{"id", id}, {"properties", json::object()}, {"children", json::array()}};
  GVariantIter iter;
  g_variant_iter_init(&iter, properties);
  const gchar* key = nullptr;
  GVariant* value = nullptr;
  while (g_variant_iter_next(&iter, "{&sv}", &key, &value)) {
    item["properties"][key] = variant_to_json(value);
    g_variant_unref(value);
  }
  g_variant_iter_init(&iter, children);
  GVariant* child = nullptr;
  // The "v" format unwraps one child into a new reference to its inner node tuple. That tuple is
  // converted recursively and then released.
  while (g_variant_iter_next(&iter, "v", &child)) {
    item["children"].push_back(layout_to_json(child));
    g_variant_unref(child);
  }
  g_variant_unref(properties);
  g_variant_unref(children);
  return item;
}

// Fetches every item property in one GetAll call and reshapes two of them. ToolTip keeps only its
// title and text, and IconPixmap becomes [width, height, byte count] triples so tests compare
// sizes without pixel data. A failed call returns {"error": message} and leaves no GError behind,
// so the properties command still replies with ok true.
json item_properties() {
  GError* error = nullptr;
  GVariant* all = call_item("org.freedesktop.DBus.Properties", desktop.item_path.c_str(), "GetAll",
                            g_variant_new("(s)", "org.kde.StatusNotifierItem"), &error);
  if (all == nullptr) {
    json failure = {{"error", error->message}};
    g_error_free(error);
    return failure;
  }
  // GetAll replies with a one-element tuple; child 0 is the a{sv} dictionary.
  GVariant* dict = g_variant_get_child_value(all, 0);
  json record = json::object();
  GVariantIter iter;
  g_variant_iter_init(&iter, dict);
  const gchar* key = nullptr;
  GVariant* value = nullptr;
  while (g_variant_iter_next(&iter, "{&sv}", &key, &value)) {
    const std::string name = key;
    if (name == "ToolTip") {
      const gchar *icon_name, *title, *text;
      // Passing nullptr for the @a(iiay) element skips the tooltip's pixmaps. The borrowed strings
      // live as long as value.
      g_variant_get(value, "(&s@a(iiay)&s&s)", &icon_name, nullptr, &title, &text);
      record[key] = {{"title", title}, {"text", text}};
    } else if (name == "IconPixmap") {
      json sizes = json::array();
      GVariantIter pixmaps;
      g_variant_iter_init(&pixmaps, value);
      gint32 w = 0, h = 0;
      GVariant* bytes = nullptr;
      while (g_variant_iter_next(&pixmaps, "(ii@ay)", &w, &h, &bytes)) {
        // g_variant_n_children on an ay counts its bytes. For example, a 16×16 pixmap at four
        // bytes per pixel is recorded as [16, 16, 1024].
        sizes.push_back({w, h, g_variant_n_children(bytes)});
        g_variant_unref(bytes);
      }
      record[key] = sizes;
    } else {
      record[key] = variant_to_json(value);
    }
    g_variant_unref(value);
  }
  g_variant_unref(dict);
  g_variant_unref(all);
  return record;
}

// Reads one command word and its space-separated arguments, then prints exactly one reply record.
// The reply says ok unless the command is unknown or a call set error. Missing numeric arguments
// stay 0, so "invoke" alone emits both signals for id 0 with an empty key.
void run_desktop_command(const std::string& line) {
  std::istringstream in(line);
  std::string command;
  in >> command;
  json reply = {{"kind", "reply"}, {"command", command}, {"ok", true}};
  GError* error = nullptr;
  GVariant* result = nullptr;
  if (command == "invoke") {
    guint32 id = 0;
    std::string key;
    in >> id >> key;
    // A null destination broadcasts the signal to every matching subscriber on the bus.
    g_dbus_connection_emit_signal(desktop.bus, nullptr, "/org/freedesktop/Notifications",
                                  "org.freedesktop.Notifications", "ActionInvoked",
                                  g_variant_new("(us)", id, key.c_str()), nullptr);
    // The order is fixed: ActionInvoked first, then NotificationClosed with reason 2, the way a
    // server closes a notification after its action. The flush writes both to the bus before the
    // reply line is printed.
    g_dbus_connection_emit_signal(desktop.bus, nullptr, "/org/freedesktop/Notifications",
                                  "org.freedesktop.Notifications", "NotificationClosed",
                                  g_variant_new("(uu)", id, 2u), nullptr);
    g_dbus_connection_flush_sync(desktop.bus, nullptr, nullptr);
  } else if (command == "spoof") {
    // Another peer sends the server's signal straight to the client, past its match rules.
    guint32 id = 0;
    std::string key, destination;
    in >> id >> key >> destination;
    // A second connection to the same session bus gets its own unique name. The signal therefore
    // comes from a sender that does not own the notification name. The flags make it authenticate
    // and register with the bus like an ordinary client.
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    GDBusConnection* other = g_dbus_connection_new_for_address_sync(
        address, static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                   G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    g_free(address);
    if (other != nullptr) {
      // A failure to open the connection or to send lands in error and turns the reply's ok false.
      g_dbus_connection_emit_signal(other, destination.c_str(), "/org/freedesktop/Notifications",
                                    "org.freedesktop.Notifications", "ActionInvoked",
                                    g_variant_new("(us)", id, key.c_str()), &error);
      // Flushing before the unref writes the signal out before the connection goes away.
      g_dbus_connection_flush_sync(other, nullptr, nullptr);
      g_object_unref(other);
    }
  } else if (command == "markup") {
    std::string state;
    in >> state;
    // Any argument other than exactly "on", including none, turns markup off.
    desktop.markup = state == "on";
  } else if (command == "refuse") {
    // std::ws skips the spaces after the command word, so the refusal keeps the rest of the line,
    // inner spaces included. The exact text "off" clears it.
    std::getline(in >> std::ws, desktop.refusal);
    if (desktop.refusal == "off") desktop.refusal.clear();
  } else if (command == "activate" || command == "context-menu") {
    result = call_item("org.kde.StatusNotifierItem", desktop.item_path.c_str(),
                       command == "activate" ? "Activate" : "ContextMenu", g_variant_new("(ii)", 10, 10), &error);
  } else if (command == "layout") {
    // Parent id 0 is the root, depth -1 asks for the whole tree, and an empty name list asks for
    // every property. The reply is (revision, layout), so child 1 is the root node. The menu path
    // is always /MenuBar, whatever the item reports.
    result = call_item("com.canonical.dbusmenu", "/MenuBar", "GetLayout",
                       g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)), &error);
    if (result != nullptr) {
      GVariant* tree = g_variant_get_child_value(result, 1);
      reply["layout"] = layout_to_json(tree);
      g_variant_unref(tree);
    }
  } else if (command == "click") {
    gint32 id = 0;
    in >> id;
    // The Event arguments are the menu item id, the event name "clicked", a variant payload of int
    // 0 and timestamp 0.
    result = call_item("com.canonical.dbusmenu", "/MenuBar", "Event",
                       g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u), &error);
  } else if (command == "properties") {
    reply["properties"] = item_properties();
  } else {
    reply["ok"] = false;
  }
  // The reply bodies of activate, context-menu and click are discarded; only success or error is
  // reported.
  if (result != nullptr) g_variant_unref(result);
  // An error from any branch overrides ok and adds the error's message to the reply.
  if (error != nullptr) {
    reply["ok"] = false;
    reply["error"] = error->message;
    g_error_free(error);
  }
  say(reply);
}

void name_acquired_cb(GDBusConnection*, const gchar*, gpointer) {
  // Called once per owned name; the ready record appears after the second.
  if (--desktop.names_pending == 0) say({{"kind", "ready"}});
}

void name_lost_cb(GDBusConnection*, const gchar* name, gpointer) {
  say({{"kind", "name-lost"}, {"name", name}});
  std::exit(1);
}

// ---- selection ------------------------------------------------------------------------

void run_selection_command(const std::string& line) {
  // Only the exact line "clipboard" is a command in this mode. Any other line is ignored and gets
  // no reply.
  if (line != "clipboard") return;
  // gtk_clipboard_wait_for_text runs a nested loop until the owner answers. It returns null when
  // there is no owner or no text, which is printed as "text": null.
  gchar* text = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
  say({{"kind", "clipboard"}, {"text", text != nullptr ? json(text) : json(nullptr)}});
  g_free(text);
}

// ---- common ---------------------------------------------------------------------------

void (*command_handler)(const std::string&) = nullptr;

// Reads one line per wakeup. A hang-up or error with no readable data leaves status at EOF, and
// that quits the loop, as does a read at end of file. A stuck or closed stdin therefore always
// ends the process.
gboolean stdin_cb(GIOChannel* channel, GIOCondition condition, gpointer loop) {
  gchar* line = nullptr;
  gsize length = 0;
  GIOStatus status = G_IO_STATUS_EOF;
  if (condition & G_IO_IN) status = g_io_channel_read_line(channel, &line, &length, nullptr, nullptr);
  if (status == G_IO_STATUS_EOF || status == G_IO_STATUS_ERROR) {
    g_main_loop_quit(static_cast<GMainLoop*>(loop));
    return G_SOURCE_REMOVE;
  }
  if (line != nullptr) {
    std::string text(line);
    g_free(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    // Blank lines are ignored. In grab mode no handler is set, so every line is ignored and only
    // closing stdin matters.
    if (command_handler != nullptr && !text.empty()) command_handler(text);
  }
  return G_SOURCE_CONTINUE;
}

// Watches fd 0 on the default main context, so stdin lines, D-Bus callbacks and GTK events are all
// served by this one loop. It returns only after stdin closes. G_IO_HUP and G_IO_ERR are included
// so a closed pipe wakes the callback even with no data.
void run_until_stdin_closes() {
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  GIOChannel* channel = g_io_channel_unix_new(0);
  g_io_add_watch(channel, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), stdin_cb, loop);
  g_main_loop_run(loop);
}

// Objects are exported before the names are requested. A client that sees either name owned
// therefore already finds both objects in place.
int run_desktop() {
  GError* error = nullptr;
  desktop.bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (desktop.bus == nullptr) {
    std::fprintf(stderr, "no session bus: %s\n", error->message);
    return 1;
  }
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(server_xml, nullptr);
  // These are static because GDBus keeps the vtable pointer while the object stays registered.
  // Both use server_method_cb, and only the watcher has a property getter.
  static const GDBusInterfaceVTable server = {server_method_cb, nullptr, nullptr, {}};
  static const GDBusInterfaceVTable watcher = {server_method_cb, watcher_property_cb, nullptr, {}};
  // node->interfaces follows the XML order: index 0 is the notification interface and index 1 the
  // watcher.
  g_dbus_connection_register_object(desktop.bus, "/org/freedesktop/Notifications",
                                    node->interfaces[0], &server, nullptr, nullptr, nullptr);
  g_dbus_connection_register_object(desktop.bus, "/StatusNotifierWatcher", node->interfaces[1],
                                    &watcher, nullptr, nullptr, nullptr);
  // Names are requested without replace flags and acquired asynchronously. Success or failure
  // arrives later through the two callbacks.
  for (const char* name : {"org.freedesktop.Notifications", "org.kde.StatusNotifierWatcher"}) {
    g_bus_own_name_on_connection(desktop.bus, name, G_BUS_NAME_OWNER_FLAGS_NONE, name_acquired_cb,
                                 name_lost_cb, nullptr, nullptr);
  }
  command_handler = run_desktop_command;
  run_until_stdin_closes();
  return 0;
}

// Holds a key grab on the root window until stdin closes. While it is held, another client's grab
// of the same key and modifiers on the root is refused by the X server.
int run_grab() {
  ::Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return 1;
  const KeyCode m = XKeysymToKeycode(display, XK_m);
  // X matches modifiers exactly. The combination is therefore grabbed four times: alone, with Caps
  // Lock (LockMask), with Mod2Mask (commonly Num Lock), and with both.
  for (unsigned extra : {0u, static_cast<unsigned>(LockMask), static_cast<unsigned>(Mod2Mask),
                         static_cast<unsigned>(LockMask | Mod2Mask)}) {
    XGrabKey(display, m, ControlMask | ShiftMask | extra, DefaultRootWindow(display), False,
             GrabModeAsync, GrabModeAsync);
  }
  // XSync sends the grabs and waits for the server before "grabbed" is printed. A test reading
  // that line knows the grabs are active.
  XSync(display, False);
  say({{"kind", "grabbed"}});
  run_until_stdin_closes();
  // The X connection is never read during the loop. The grabs last until this close, after stdin
  // has closed.
  XCloseDisplay(display);
  return 0;
}

// Expects argv to hold the mode, the clipboard text and the entry text, and returns 2 otherwise.
// gtk_init runs first because it may strip GTK options from argc and argv.
int run_selection(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc != 4) return 2;
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Selection stand-in");
  gtk_window_move(GTK_WINDOW(window), 100, 100);
  GtkWidget* entry = gtk_entry_new();
  gtk_entry_set_text(GTK_ENTRY(entry), argv[3]);
  gtk_container_add(GTK_CONTAINER(window), entry);
  gtk_widget_show_all(window);
  gtk_widget_grab_focus(entry);
  // Selects the whole entry text (0 to -1 means to the end), so a copy sent to this focused window
  // copies argv[3].
  gtk_editable_select_region(GTK_EDITABLE(entry), 0, -1);
  // An empty first text leaves the clipboard with no owner at all: no text on it.
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  // gtk_clipboard_set_text makes this process the clipboard owner; the clear below drops that
  // ownership again for an empty text.
  gtk_clipboard_set_text(clipboard, argv[2], -1);
  if (argv[2][0] == '\0') gtk_clipboard_clear(clipboard);
  while (gtk_events_pending()) gtk_main_iteration();
  // Pending events are processed first so the window is realized and has an X window. Its X id is
  // printed so a test can find or focus it.
  say({{"kind", "ready"}, {"window", GDK_WINDOW_XID(gtk_widget_get_window(window))}});
  command_handler = run_selection_command;
  run_until_stdin_closes();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // A missing mode becomes "" and falls through to the usage text. That gives exit status 2, the
  // same status run_selection returns for wrong arguments.
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "desktop") return run_desktop();
  if (mode == "grab") return run_grab();
  if (mode == "selection") return run_selection(argc, argv);
  std::fprintf(stderr, "usage: %s desktop | grab | selection <clipboard-text> <selected-text>\n", argv[0]);
  return 2;
}
