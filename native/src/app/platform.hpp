// What the platform-neutral logic needs from the operating system. The Linux build
// implements it with GTK/WebKitGTK (platform/linux); tests use a recording fake.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "app/geometry.hpp"
#include "app/placement.hpp"
#include "app/result.hpp"

namespace norvane {

enum class EventTarget { main_window, every_window };

enum class WindowEvent { close_requested, other };

// Caption background and text colours of a window's title bar, as RGB hex ("#FAFAFC").
struct TitlebarColors {
  std::string caption;
  std::string text;
  bool operator==(const TitlebarColors&) const = default;
};

// Returns true when the event's default action (for a close: destroying) must not happen.
using WindowEventHandler = std::function<bool(WindowEvent)>;

class Platform {
 public:
  virtual ~Platform() = default;

  // Environment and files.
  virtual std::optional<std::string> env(std::string_view name) const = 0;
  virtual bool file_exists(const std::string& path) const = 0;
  virtual Result<std::string> read_file(const std::string& path) const = 0;
  // Writes the whole file through a temporary so a reader never sees half of it; creates
  // missing folders.
  virtual Result<void> write_file(const std::string& path, std::string_view content) = 0;
  virtual Result<std::string> executable_path() const = 0;

  // Windows, addressed by label. Sizes and positions are physical pixels.
  virtual bool has_window(std::string_view label) const = 0;
  virtual Result<std::optional<Monitor>> current_monitor(std::string_view label) = 0;
  virtual Result<Size> outer_size(std::string_view label) = 0;
  virtual Result<void> set_outer_position(std::string_view label, Point position) = 0;
  virtual Result<void> show(std::string_view label) = 0;
  virtual Result<void> hide(std::string_view label) = 0;
  virtual Result<void> unminimize(std::string_view label) = 0;
  virtual Result<void> set_always_on_top(std::string_view label, bool on) = 0;
  virtual Result<void> set_focus(std::string_view label) = 0;
  virtual Result<bool> is_visible(std::string_view label) = 0;
  virtual void apply_titlebar_colors(std::string_view label, const TitlebarColors& colors) = 0;
  virtual void on_window_event(std::string_view label, WindowEventHandler handler) = 0;

  // Events to the pages, and work handed to the UI thread from elsewhere.
  virtual Result<void> emit(EventTarget target, std::string_view event,
                            const nlohmann::json& payload) = 0;
  virtual void post_to_ui(std::function<void()> work) = 0;

  // Renders the application icon as PNG files of the given sizes into `folder`
  // ("icon-32.png", …), replacing older ones.
  virtual Result<void> write_icon_files(const std::string& folder) = 0;
};

}  // namespace norvane
