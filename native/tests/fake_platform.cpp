// The fake's behaviour mirrors GTK's where tests depend on it: showing sets visible,
// hiding clears it, a missing window is an error for window operations.
#include "fake_platform.hpp"

namespace norvane::testing {

FakePlatform::FakePlatform() {
  windows["main"] = FakeWindow{};
  windows["task"] = FakeWindow{};
}

void FakePlatform::run_posted() {
  auto work = std::move(posted);
  posted.clear();
  for (auto& w : work) w();
}

Result<void> FakePlatform::step(const std::string& operation, std::string_view label) {
  std::string call = operation + " " + std::string(label);
  calls.push_back(call);
  if (auto it = failing.find(call); it != failing.end()) return Error{it->second};
  if (!windows.contains(label)) return Error{"window not found"};
  return success();
}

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
  if (auto r = step(on ? "on_top" : "not_on_top", label); !r) return r;
  at(label).always_on_top = on;
  return success();
}

Result<void> FakePlatform::set_focus(std::string_view label) { return step("focus", label); }

Result<bool> FakePlatform::is_visible(std::string_view label) {
  if (auto r = step("is_visible", label); !r) return r.error();
  return at(label).visible;
}

void FakePlatform::apply_titlebar_colors(std::string_view label, const TitlebarColors& colors) {
  calls.push_back("titlebar " + std::string(label));
  if (has_window(label)) at(label).titlebar = colors;
}

void FakePlatform::on_window_event(std::string_view label, WindowEventHandler handler) {
  calls.push_back("guard " + std::string(label));
  if (has_window(label)) at(label).handler = std::move(handler);
}

Result<void> FakePlatform::emit(EventTarget target, std::string_view event,
                                const nlohmann::json& payload) {
  calls.push_back("emit " + std::string(event));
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
