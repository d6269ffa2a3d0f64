// The fake's behaviour mirrors GTK's where tests depend on it: showing sets visible,
// hiding clears it, a missing window is an error for window operations.
#include "fake_platform.hpp"

namespace norvane::testing {

// Implements the fake Platform, with construction registering the labels "main" and "task" so both
// windows exist from the start. Most window operations go through step, which appends "<operation>
// <label>" to calls and answers with any failure registered under that exact text. Otherwise step
// requires the label to be in windows before the method updates its FakeWindow record.
// Asynchronous work is only queued by post_to_ui, run_after, run_in_background and start_worker;
// tests drain it with run_posted, run_timers, run_background and run_workers. Files, secrets,
// clipboard and tray are plain fields read and written directly.
FakePlatform::FakePlatform() {
  windows["main"] = FakeWindow{};
  windows["task"] = FakeWindow{};
}

void FakePlatform::run_posted() {
  // Moving the queue out before running means work that posts more work lands in the emptied queue
  // for the next drain, instead of growing the vector being iterated.
  auto work = std::move(posted);
  posted.clear();
  for (auto& w : work) w();
}

Result<void> FakePlatform::step(const std::string& operation, std::string_view label) {
  std::string call = operation + " " + std::string(label);
  calls.push_back(call);
  // The registered failure is checked before existence, so it wins even for an unknown label; the
  // call is logged in either case.
  if (auto it = failing.find(call); it != failing.end()) return Error{it->second};
  if (!windows.contains(label)) return Error{"window not found"};
  return success();
}

// Used without checking the lookup, so callers reach it only after step or has_window has
// confirmed the label.
FakeWindow& FakePlatform::at(std::string_view label) { return windows.find(label)->second; }

std::optional<std::string> FakePlatform::env(std::string_view name) const {
  auto it = env_vars.find(std::string(name));
  if (it == env_vars.end()) return std::nullopt;
  return it->second;
}

bool FakePlatform::file_exists(const std::string& path) const { return files.contains(path); }

Result<std::string> FakePlatform::read_file(const std::string& path) const {
  auto it = files.find(path);
  if (it == files.end()) return Error{"no such file: " + path};
  return it->second;
}

Result<void> FakePlatform::write_file(const std::string& path, std::string_view content) {
  // A refused path leaves files untouched, which is how tests see that a write was skipped.
  if (unwritable_paths.contains(path)) return Error{"permission denied: " + path};
  files[path] = std::string(content);
  return success();
}

Result<std::string> FakePlatform::executable_path() const {
  if (!executable) return Error{"no executable path"};
  return *executable;
}

bool FakePlatform::has_window(std::string_view label) const { return windows.contains(label); }

Result<std::optional<Monitor>> FakePlatform::current_monitor(std::string_view label) {
  // The Result<void> from step cannot be returned as is here, so only its error is passed on.
  if (auto r = step("monitor", label); !r) return r.error();
  return at(label).monitor;
}

Result<Size> FakePlatform::outer_size(std::string_view label) {
  if (auto r = step("outer_size", label); !r) return r.error();
  return at(label).outer;
}

Result<void> FakePlatform::set_outer_position(std::string_view label, Point position) {
  if (auto r = step("move", label); !r) return r;
  at(label).position = position;
  return success();
}

Result<void> FakePlatform::show(std::string_view label) {
  if (auto r = step("show", label); !r) return r;
  at(label).visible = true;
  return success();
}

Result<void> FakePlatform::hide(std::string_view label) {
  if (auto r = step("hide", label); !r) return r;
  at(label).visible = false;
  return success();
}

Result<void> FakePlatform::unminimize(std::string_view label) {
  if (auto r = step("unminimize", label); !r) return r;
  at(label).minimized = false;
  return success();
}

Result<void> FakePlatform::set_always_on_top(std::string_view label, bool on) {
  // The direction is part of the logged operation, so "on_top main" and "not_on_top main" can be
  // failed separately.
  if (auto r = step(on ? "on_top" : "not_on_top", label); !r) return r;
  at(label).always_on_top = on;
  return success();
}

// Focus has no field to change; the call only logs and can fail.
Result<void> FakePlatform::set_focus(std::string_view label) { return step("focus", label); }

Result<bool> FakePlatform::is_visible(std::string_view label) {
  if (auto r = step("is_visible", label); !r) return r.error();
  return at(label).visible;
}

// This does not go through step: it always logs, never fails, and ignores an unknown label.
void FakePlatform::apply_titlebar_colors(std::string_view label, const TitlebarColors& colors) {
  calls.push_back("titlebar " + std::string(label));
  if (has_window(label)) at(label).titlebar = colors;
}

void FakePlatform::on_window_event(std::string_view label, WindowEventHandler handler) {
  calls.push_back("guard " + std::string(label));
  // The handler registered here is the one request_close later invokes.
  if (has_window(label)) at(label).handler = std::move(handler);
}

Result<void> FakePlatform::emit(EventTarget target, std::string_view event,
                                const nlohmann::json& payload) {
  calls.push_back("emit " + std::string(event));
  // This does not check any window and always succeeds; the target is kept for tests to inspect.
  emitted.push_back({target, std::string(event), payload});
  return success();
}

void FakePlatform::post_to_ui(std::function<void()> work) {
  calls.push_back("post");
  posted.push_back(std::move(work));
}

Result<void> FakePlatform::write_icon_files(const std::string& folder) {
  calls.push_back("icons");
  icon_folders.push_back(folder);
  return success();
}

}  // namespace norvane::testing

namespace norvane::testing {

void FakePlatform::run_timers() {
  auto pending = std::move(timers);
  timers.clear();
  // The delay is ignored: all timers queued so far run in insertion order on one drain.
  for (auto& [ms, work] : pending) work();
}

void FakePlatform::run_background() {
  auto pending = std::move(background);
  background.clear();
  // done receives work's result at once, on the same thread, in queue order.
  for (auto& [work, done] : pending) done(work());
}

Result<Point> FakePlatform::outer_position(std::string_view label) {
  if (auto r = step("outer_position", label); !r) return r.error();
  return at(label).position;
}

Result<Size> FakePlatform::inner_size(std::string_view label) {
  if (auto r = step("inner_size", label); !r) return r.error();
  // Inner height is outer height minus 46 with width unchanged, so the default outer 360 × 726
  // gives 360 × 680.
  return Size{at(label).outer.width, at(label).outer.height - 46};
}

Result<void> FakePlatform::set_outer_size(std::string_view label, Size size) {
  if (auto r = step("resize", label); !r) return r;
  at(label).outer = size;
  return success();
}

Result<void> FakePlatform::set_decorations(std::string_view label, bool on) {
  if (auto r = step(on ? "decorate" : "undecorate", label); !r) return r;
  at(label).decorated = on;
  return success();
}

Result<WindowState> FakePlatform::window_state(std::string_view label) {
  if (auto r = step("state", label); !r) return r.error();
  const auto& w = at(label);
  WindowState state;
  state.title = w.title;
  state.visible = w.visible;
  state.maximized = w.maximized;
  state.decorated = w.decorated;
  state.always_on_top = w.always_on_top;
  return state;
}

Result<void> FakePlatform::set_title(std::string_view label, const std::string& title) {
  if (auto r = step("set_title", label); !r) return r;
  at(label).title = title;
  return success();
}

Result<void> FakePlatform::toggle_maximize(std::string_view label) {
  if (auto r = step("toggle_maximize", label); !r) return r;
  at(label).maximized = !at(label).maximized;
  return success();
}

Result<void> FakePlatform::request_close(std::string_view label) {
  if (auto r = step("close", label); !r) return r;
  // Closing only invokes the registered handler with close_requested; the fake never removes the
  // window itself.
  if (at(label).handler) at(label).handler(WindowEvent::close_requested);
  return success();
}

Result<std::string> FakePlatform::page_url(std::string_view label) {
  if (auto r = step("url", label); !r) return r.error();
  return at(label).url;
}

Result<void> FakePlatform::navigate(std::string_view label, const std::string& url) {
  if (auto r = step("navigate", label); !r) return r;
  at(label).url = url;
  return success();
}

std::vector<Monitor> FakePlatform::monitors() {
  // Returns a single fixed monitor whose 1920 × 1040 work area lies inside its 1920 × 1080 bounds.
  return {Monitor{{0, 0, 1920, 1080}, Rect{0, 0, 1920, 1040}, 1.0, "screen"}};
}

std::optional<Monitor> FakePlatform::primary_monitor() { return monitors().front(); }

Result<void> FakePlatform::emit_to(std::string_view label, std::string_view event,
                                   const nlohmann::json& payload) {
  calls.push_back("emit_to " + std::string(label) + " " + std::string(event));
  // Whatever the label, the recorded target is main_window; the label appears only in the calls
  // log.
  emitted.push_back({EventTarget::main_window, std::string(event), payload});
  return success();
}

void FakePlatform::run_after(int milliseconds, std::function<void()> work) {
  calls.push_back("wait " + std::to_string(milliseconds));
  // The delay is logged as "wait <ms>" so tests can check it, even though run_timers ignores it.
  timers.emplace_back(milliseconds, std::move(work));
}

void FakePlatform::run_in_background(std::function<JsonResult()> work, JsonDone done) {
  background.emplace_back(std::move(work), std::move(done));
}

Result<void> FakePlatform::open_with_default_handler(const std::string& url) {
  opened_urls.push_back(url);
  return success();
}

void FakePlatform::choose_files(std::string_view,
                                std::function<void(Result<std::vector<std::string>>)> done) {
  // An empty chosen_files makes the dialog fail; the default empty list succeeds with no files.
  // done runs synchronously either way.
  if (!chosen_files) return done(Error{"dialog failed"});
  done(*chosen_files);
}

Result<std::vector<Display>> FakePlatform::list_displays() {
  calls.push_back("list_displays");
  // The failure key is "list_displays" alone, with no label.
  if (auto it = failing.find("list_displays"); it != failing.end()) return Error{it->second};
  return displays;
}

Result<RgbaImage> FakePlatform::capture_display(const Display& display) {
  calls.push_back("capture " + display.name);
  // Returns the same 2 × 1 image of 8 bytes for any display; only the log names the display.
  RgbaImage image{2, 1, std::string("\xFF\x00\x00\xFF\x00\xFF\x00\xFF", 8)};
  return image;
}

Result<std::optional<std::string>> FakePlatform::read_secret(const std::string& user_id) {
  auto it = secrets.find(user_id);
  // A missing secret is a success holding no value, not an error.
  if (it == secrets.end()) return std::optional<std::string>{};
  return std::optional<std::string>{it->second};
}

Result<void> FakePlatform::store_secret(const std::string& user_id, const std::string& secret) {
  secrets[user_id] = secret;
  return success();
}

Result<void> FakePlatform::delete_secret(const std::string& user_id) {
  secrets.erase(user_id);
  return success();
}

Result<std::string> FakePlatform::recognise_text(const std::string& png) {
  // Any non-empty input yields recognised_text as it stands, with its surrounding whitespace kept.
  if (png.empty()) return Error{"empty image"};
  return recognised_text;
}

}  // namespace norvane::testing

namespace norvane::testing {

void FakePlatform::run_workers() {
  auto work = std::move(workers);
  workers.clear();
  for (auto& w : work) w();
}

void FakePlatform::show_toast(const ToastContent& content, ToastHandler handler,
                              std::function<void(Result<void>)> done) {
  calls.push_back("toast");
  // With toast_error set, done gets the error and nothing is recorded; otherwise the toast is
  // recorded before done gets success.
  if (toast_error) return done(Error{*toast_error});
  toasts.push_back({content, std::move(handler)});
  done(success());
}

Result<void> FakePlatform::register_hot_key(const HotKey& hot_key, HotKeyHandler handler) {
  calls.push_back("hot_key " + std::to_string(static_cast<int>(hot_key.key)));
  // The modifier check runs before taken_keys, so a key without Ctrl+Shift fails with this message
  // even if it is also taken.
  if (!hot_key.ctrl || !hot_key.shift) return Error{"only Ctrl+Shift combinations are expected"};
  if (auto it = taken_keys.find(hot_key.key); it != taken_keys.end()) return Error{it->second};
  // Registering the same key again replaces its handler.
  hot_keys[hot_key.key] = std::move(handler);
  return success();
}

Result<void> FakePlatform::create_tray(const TrayModel& model, TrayMenuHandler on_menu,
                                       TrayEventHandler on_event) {
  calls.push_back("tray");
  // A tray error fails before any model or handler is stored, so tray stays empty.
  if (tray_error) return Error{*tray_error};
  tray = model;
  tray_menu = std::move(on_menu);
  tray_event = std::move(on_event);
  return success();
}

std::optional<std::string> FakePlatform::clipboard_text() {
  clipboard_log.push_back("read");
  return clipboard;
}

Result<void> FakePlatform::set_clipboard_text(const std::string& text) {
  clipboard_log.push_back("set " + text);
  clipboard = text;
  return success();
}

Result<void> FakePlatform::clear_clipboard() {
  clipboard_log.push_back("clear");
  clipboard.reset();
  return success();
}

Result<void> FakePlatform::send_copy_keystroke() {
  clipboard_log.push_back("ctrl+c");
  // With no focused selection the clipboard keeps its previous contents, as an application without
  // a selection would.
  if (focused_selection) clipboard = focused_selection;
  return success();
}

void FakePlatform::sleep_for(int milliseconds) {
  // Nothing waits; the sleep is only logged, in clipboard_log, so its order relative to clipboard
  // steps can be checked.
  clipboard_log.push_back("sleep " + std::to_string(milliseconds));
}

void FakePlatform::start_worker(std::function<void()> work) {
  calls.push_back("worker");
  workers.push_back(std::move(work));
}

}  // namespace norvane::testing
