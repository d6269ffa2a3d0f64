// Screen capture for the page's region OCR: the calling window's monitor as a PNG, the
// window turned into a borderless overlay over that monitor, and its old geometry back.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "app/platform.hpp"
#include "app/result.hpp"

namespace norvane {

inline constexpr int capture_settle_ms = 180;
inline constexpr const char* poisoned_lock_message = "poisoned lock: another task failed inside";

struct SavedGeometry {
  Point position;
  Size size;
  bool operator==(const SavedGeometry&) const = default;
};

// Geometry of windows whose capture began and has not ended, by label. Both windows may
// capture, so the map is shared and locked.
class CaptureState {
 public:
  Result<void> save(const std::string& label, SavedGeometry geometry);
  Result<std::optional<SavedGeometry>> take(const std::string& label);

 private:
  std::mutex mutex_;
  std::map<std::string, SavedGeometry> saved_;
  // Set when an operation failed half-way under the lock; the map is then not trusted.
  bool poisoned_ = false;
};

// The first display whose top-left corner is exactly the monitor's.
std::optional<Display> match_display(const std::vector<Display>& displays, const Monitor& monitor);

// Hides the window, waits for the screen to settle, captures its monitor and prepares the
// overlay; `done` gets {png_base64, width, height} or the error.
void begin_screen_capture(Platform& platform, CaptureState& state, const std::string& label,
                          JsonDone done);
Result<void> show_capture_window(Platform& platform, const std::string& label);
Result<void> end_screen_capture(Platform& platform, CaptureState& state, const std::string& label);

}  // namespace norvane
