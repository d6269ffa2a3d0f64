// Framework operations the page may call as "plugin:<group>|<operation>". Window
// operations act on the calling window; none of them resizes, moves, shows, hides or
// focuses a window.
#include <algorithm>
#include <cctype>

#include "app/command_table.hpp"

namespace norvane {
namespace {

using nlohmann::json;

// Builds the page's JSON for one monitor. An empty name becomes null. When the desktop reports no
// work area, the full bounds are reported as the work area, so "workArea" is present in every
// answer.
json monitor_json(const Monitor& m) {
  const Rect work = m.work_area.value_or(m.bounds);
  return {{"name", m.name.empty() ? json(nullptr) : json(m.name)},
          {"position", {{"x", m.bounds.x}, {"y", m.bounds.y}}},
          {"size", {{"width", m.bounds.width}, {"height", m.bounds.height}}},
          {"workArea", {{"position", {{"x", work.x}, {"y", work.y}}},
                        {"size", {{"width", work.width}, {"height", work.height}}}}},
          {"scaleFactor", m.scale}};
}

// There are three outcomes. A platform error is returned as the error. A window whose monitor is
// unknown answers null. Otherwise the monitor's JSON is returned. The platform gives
// Result<optional<Monitor>>, which is why the monitor is dereferenced twice.
JsonResult current_monitor(CommandContext& c, const json&) {
  auto monitor = c.platform.current_monitor(c.caller);
  if (!monitor) return monitor.error();
  if (!monitor->has_value()) return json(nullptr);
  return monitor_json(**monitor);
}

// "http", "https", "mailto" and "tel" only: other schemes (file, javascript, custom
// handlers) could run or open local things.
Result<void> check_openable(const std::string& url) {
  // The scheme is everything before the first colon. A missing colon or an empty scheme, as in
  // ":foo", is refused before any scheme is compared.
  const auto colon = url.find(':');
  if (colon == std::string::npos || colon == 0) return Error{"Invalid address"};
  std::string scheme = url.substr(0, colon);
  // Lower-cases the scheme, so "HTTPS:" and "Mailto:" compare as "https" and "mailto". The
  // unsigned char parameter keeps tolower defined for bytes above 0x7F.
  std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                 [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
  const bool web = scheme == "http" || scheme == "https";
  if (!web && scheme != "mailto" && scheme != "tel") {
    return Error{"Refused to open this address: only http, https, mailto and tel are allowed"};
  }
  // Refuses an ASCII control character or DEL anywhere in the address, such as an embedded newline
  // or tab.
  if (std::any_of(url.begin(), url.end(), [](unsigned char ch) { return ch < 0x20 || ch == 0x7F; })) {
    return Error{"Invalid address"};
  }
  if (web && (url.compare(colon, 3, "://") != 0 || url.size() == colon + 3)) {
    return Error{"Invalid address"};
  }
  return success();
}

// The address is checked before it reaches the default handler. A refused address or a failed open
// is returned as the error, and success answers null.
JsonResult open_url(CommandContext& c, const json& args) {
  const auto url = args["url"].get<std::string>();
  if (auto ok = check_openable(url); !ok) return ok.error();
  if (auto opened = c.platform.open_with_default_handler(url); !opened) return opened.error();
  return json(nullptr);
}

// The target label must name an existing window, and the error quotes at most the first 40
// characters of that label. A missing payload is sent as null.
JsonResult emit_to(CommandContext& c, const json& args) {
  const auto target = args["target"].get<std::string>();
  if (!c.platform.has_window(target)) return Error{"Unknown window: " + target.substr(0, 40)};
  const auto emitted = c.platform.emit_to(target, args["event"].get<std::string>(),
                                          args.value("payload", json(nullptr)));
  if (!emitted) return emitted.error();
  return json(nullptr);
}

using StateField = std::function<json(const WindowState&)>;

// Turns a reader of one WindowState field into an immediate command on the calling window. The
// state is fetched anew on each call, and a failed fetch returns the platform's error instead of a
// field.
CommandBody state_query(StateField field) {
  return answer_now([field = std::move(field)](CommandContext& c, const json&) -> JsonResult {
    auto state = c.platform.window_state(c.caller);
    if (!state) return state.error();
    return field(*state);
  });
}

}  // namespace

namespace {

// Turns a void platform result into the page's answer: the error, or null on success.
JsonResult from(Result<void> r) {
  if (!r) return r.error();
  return json(nullptr);
}

// Answers {"width", "height"} for a size, or passes the error through.
JsonResult size_json(Result<Size> size) {
  if (!size) return size.error();
  return json{{"width", size->width}, {"height", size->height}};
}

// Builds the app, deep-link, event and opener operations. Each pairs an argument list (empty when
// the operation takes none) with its answering body. No permission filtering happens here.
CommandMap all_operations() {
  CommandMap ops;
  // Reads the identity from the configuration at call time, so answers reflect c.state.config as
  // it is when called. The [=] lambdas below each copy this accessor.
  const auto identity = [](CommandContext& c) -> const Identity& { return c.state.config->identity; };
  ops["plugin:app|version"] = {{}, answer_now([=](CommandContext& c, const json&) -> JsonResult {
    return json(identity(c).version); })};
  ops["plugin:app|name"] = {{}, answer_now([=](CommandContext& c, const json&) -> JsonResult {
    return json(identity(c).product_name); })};
  ops["plugin:app|identifier"] = {{}, answer_now([=](CommandContext& c, const json&) -> JsonResult {
    return json(identity(c).identifier); })};
  ops["plugin:app|framework_version"] = {{}, answer_now([](CommandContext& c, const json&) -> JsonResult {
    return json(c.state.framework_version); })};
  // The program runs from its build folder or a system package; there is no bundle.
  ops["plugin:app|bundle_type"] = {{}, answer_now([](CommandContext&, const json&) -> JsonResult {
    return json(nullptr); })};
  ops["plugin:app|supports_multiple_windows"] = {{}, answer_now([](CommandContext&, const json&) -> JsonResult {
    return json(true); })};
  // Answers null, rather than an empty list, when the program started with no links.
  ops["plugin:deep-link|get_current"] = {{}, answer_now([](CommandContext& c, const json&) -> JsonResult {
    if (c.state.starting_links.empty()) return json(nullptr);
    return json(c.state.starting_links); })};
  // The payload entry carries false as its third field, and the handler falls back to null with
  // value() when no payload is given.
  ops["plugin:event|emit"] = {{{"event", ArgType::string}, {"payload", ArgType::any, false}},
                              answer_now([](CommandContext& c, const json& args) -> JsonResult {
    // Broadcasts to every window, whereas emit_to addresses one window by label.
    return from(c.platform.emit(EventTarget::every_window, args["event"].get<std::string>(),
                                args.value("payload", json(nullptr)))); })};
  ops["plugin:event|emit_to"] = {{{"target", ArgType::string}, {"event", ArgType::string},
                                  {"payload", ArgType::any, false}}, answer_now(emit_to)};
  ops["plugin:opener|open_url"] = {{{"url", ArgType::string}}, answer_now(open_url)};
  return ops;
}

// Adds the window operations. The monitor list and primary monitor describe the whole screen;
// every other operation here acts on c.caller, the calling window.
void add_window_operations(CommandMap& ops) {
  ops["plugin:window|current_monitor"] = {{}, answer_now(current_monitor)};
  ops["plugin:window|primary_monitor"] = {{}, answer_now([](CommandContext& c, const json&) -> JsonResult {
    auto m = c.platform.primary_monitor();
    return m ? monitor_json(*m) : json(nullptr); })};
  ops["plugin:window|available_monitors"] = {{}, answer_now([](CommandContext& c, const json&) -> JsonResult {
    json list = json::array();
    for (const auto& m : c.platform.monitors()) list.push_back(monitor_json(m));
    return list; })};
  // When the window's monitor is unknown, the scale is answered as 1.0 instead of null. A platform
  // error is still returned as the error.
  ops["plugin:window|scale_factor"] = {{}, answer_now([](CommandContext& c, const json&) -> JsonResult {
    auto m = c.platform.current_monitor(c.caller);
    if (!m) return m.error();
    return json(m->has_value() ? (*m)->scale : 1.0); })};
  // No return type is written because size_json, like from below, already returns JsonResult.
  ops["plugin:window|inner_size"] = {{}, answer_now([](CommandContext& c, const json&) {
    return size_json(c.platform.inner_size(c.caller)); })};
  ops["plugin:window|outer_size"] = {{}, answer_now([](CommandContext& c, const json&) {
    return size_json(c.platform.outer_size(c.caller)); })};
  ops["plugin:window|outer_position"] = {{}, answer_now([](CommandContext& c, const json&) -> JsonResult {
    auto p = c.platform.outer_position(c.caller);
    if (!p) return p.error();
    return json{{"x", p->x}, {"y", p->y}}; })};
  // Each query below reads the whole WindowState and answers one field. For theme, dark_theme true
  // gives "dark" and false gives "light".
  ops["plugin:window|title"] = {{}, state_query([](const WindowState& s) { return json(s.title); })};
  ops["plugin:window|theme"] = {{}, state_query([](const WindowState& s) {
    return json(s.dark_theme ? "dark" : "light"); })};
  ops["plugin:window|is_visible"] = {{}, state_query([](const WindowState& s) { return json(s.visible); })};
  ops["plugin:window|is_focused"] = {{}, state_query([](const WindowState& s) { return json(s.focused); })};
  ops["plugin:window|is_maximized"] = {{}, state_query([](const WindowState& s) { return json(s.maximized); })};
  ops["plugin:window|is_minimized"] = {{}, state_query([](const WindowState& s) { return json(s.minimized); })};
  ops["plugin:window|is_fullscreen"] = {{}, state_query([](const WindowState& s) { return json(s.fullscreen); })};
  ops["plugin:window|is_decorated"] = {{}, state_query([](const WindowState& s) { return json(s.decorated); })};
  ops["plugin:window|is_resizable"] = {{}, state_query([](const WindowState& s) { return json(s.resizable); })};
  // Closable and enabled always answer true, whatever the window's state.
  ops["plugin:window|is_closable"] = {{}, state_query([](const WindowState&) { return json(true); })};
  ops["plugin:window|is_enabled"] = {{}, state_query([](const WindowState&) { return json(true); })};
  ops["plugin:window|is_always_on_top"] = {{}, state_query([](const WindowState& s) {
    return json(s.always_on_top); })};
  ops["plugin:window|set_title"] = {{{"title", ArgType::string}}, answer_now([](CommandContext& c, const json& args) {
    return from(c.platform.set_title(c.caller, args["title"].get<std::string>())); })};
  ops["plugin:window|toggle_maximize"] = {{}, answer_now([](CommandContext& c, const json&) {
    return from(c.platform.toggle_maximize(c.caller)); })};
  // Goes through request_close, so the close behaves as the close button does, and a window event
  // handler that returns true keeps the window from being destroyed.
  ops["plugin:window|close"] = {{}, answer_now([](CommandContext& c, const json&) {
    return from(c.platform.request_close(c.caller)); })};
}

}  // namespace

// Builds every operation, then moves into `commands` only the names the permission set grants, so
// ungranted operations can never be reached. A granted name with no operation here adds nothing.
// An entry already in `commands` under a granted name is replaced.
void add_framework_operations(CommandMap& commands, const PermissionSet& permissions) {
  CommandMap ops = all_operations();
  add_window_operations(ops);
  for (auto& [name, command] : ops) {
    if (permissions.allows(name)) commands[name] = std::move(command);
  }
}

}  // namespace norvane
