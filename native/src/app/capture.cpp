// The capture sequence. A failure part-way leaves the saved geometry in place and the
// window hidden on purpose: the page always ends with end_screen_capture, which restores.
#include "app/capture.hpp"

#include "app/encoding.hpp"
#include "app/windows.hpp"

namespace norvane {

// A throw while storing, such as a failed allocation, poisons the state, and every later save or
// take then fails. A second save for the same label overwrites the first.
Result<void> CaptureState::save(const std::string& label, SavedGeometry geometry) {
  std::lock_guard lock(mutex_);
  if (poisoned_) return Error{poisoned_lock_message};
  try {
    saved_[label] = geometry;
  } catch (...) {
    poisoned_ = true;
    return Error{poisoned_lock_message};
  }
  return success();
}

// Removes the entry it returns, so a second end for the same label finds nothing.
Result<std::optional<SavedGeometry>> CaptureState::take(const std::string& label) {
  std::lock_guard lock(mutex_);
  if (poisoned_) return Error{poisoned_lock_message};
  auto it = saved_.find(label);
  if (it == saved_.end()) return std::optional<SavedGeometry>{};
  SavedGeometry geometry = it->second;
  saved_.erase(it);
  return std::optional<SavedGeometry>{geometry};
}

// Matches on the top-left corner only; the first display at the monitor's origin wins.
std::optional<Display> match_display(const std::vector<Display>& displays, const Monitor& monitor) {
  for (const auto& display : displays) {
    if (display.bounds.x == monitor.bounds.x && display.bounds.y == monitor.bounds.y) return display;
  }
  return std::nullopt;
}

namespace {

// Stops at the first failing step and keeps the changes already made, so the window can be left
// without decorations.
Result<void> make_overlay(Platform& platform, const std::string& label, const Monitor& monitor) {
  if (auto r = platform.set_decorations(label, false); !r) return r;
  if (auto r = platform.set_outer_size(label, {monitor.bounds.width, monitor.bounds.height}); !r) {
    return r;
  }
  if (auto r = platform.set_outer_position(label, {monitor.bounds.x, monitor.bounds.y}); !r) return r;
  return platform.set_always_on_top(label, true);
}

// The window becomes an overlay only after the image has been captured and encoded as PNG.
JsonResult capture_monitor(Platform& platform, const std::string& label, const Monitor& monitor) {
  auto displays = platform.list_displays();
  if (!displays) return displays.error();
  const auto display = match_display(*displays, monitor);
  if (!display) return Error{"Could not match the display for capture"};
  auto image = platform.capture_display(*display);
  if (!image) return image.error();
  auto png = encode_png(*image);
  if (!png) return png.error();
  if (auto r = make_overlay(platform, label, monitor); !r) return r.error();
  return nlohmann::json{
      {"png_base64", base64_encode(*png)}, {"width", image->width}, {"height", image->height}};
}

}  // namespace

// Reports every outcome through done: at once on failure, otherwise after the settle delay. The
// geometry is saved before hiding, so end_screen_capture can put the window back.
void begin_screen_capture(Platform& platform, CaptureState& state, const std::string& label,
                          JsonDone done) {
  auto monitor = platform.current_monitor(label);
  if (!monitor) return done(monitor.error());
  if (!monitor->has_value()) return done(Error{"No monitor detected"});
  auto position = platform.outer_position(label);
  if (!position) return done(position.error());
  auto size = platform.outer_size(label);
  if (!size) return done(size.error());
  if (auto saved = state.save(label, {*position, *size}); !saved) return done(saved.error());
  if (auto hidden = platform.hide(label); !hidden) return done(hidden.error());
  // The hidden window must be gone from the screen before the picture is taken.
  platform.run_after(capture_settle_ms, [&platform, label, on_monitor = **monitor, done] {
    done(capture_monitor(platform, label, on_monitor));
  });
}

Result<void> show_capture_window(Platform& platform, const std::string& label) {
  if (auto r = platform.show(label); !r) return r;
  return platform.set_focus(label);
}

Result<void> end_screen_capture(Platform& platform, CaptureState& state, const std::string& label) {
  if (auto r = platform.hide(label); !r) return r;
  if (auto r = platform.set_decorations(label, true); !r) return r;
  platform.apply_titlebar_colors(label, light_titlebar());
  auto saved = state.take(label);
  if (!saved) return saved.error();
  if (saved->has_value()) {
    if (auto r = platform.set_outer_size(label, (*saved)->size); !r) return r;
    if (auto r = platform.set_outer_position(label, (*saved)->position); !r) return r;
  } else if (auto r = place_bottom_right(platform, label); !r) {
    return r;
  }
  // The overlay's keep-above would otherwise outlive the capture (nothing else clears it
  // for the task window).
  if (auto r = platform.set_always_on_top(label, false); !r) return r;
  if (auto r = platform.show(label); !r) return r;
  return platform.set_focus(label);
}

}  // namespace norvane
