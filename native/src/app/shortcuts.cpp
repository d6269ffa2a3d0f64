// Shortcut handlers run on the UI thread; only the quick-add capture leaves it, because it
// waits for another application to answer the copy.
#include "app/shortcuts.hpp"

#include <cstdint>

#include <nlohmann/json.hpp>

#include "app/windows.hpp"

namespace norvane {
namespace {

// How long the other application has to answer the copy. A slower one leaves the sentinel in
// place, which is read as no selection.
constexpr int copy_wait_ms = 150;

// Code points with the Unicode White_Space property.
bool is_white_space(uint32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

// Decodes one UTF-8 sequence at `i`; a malformed byte counts as a (non-blank) character.
uint32_t next_code_point(std::string_view text, std::size_t& i) {
  const auto lead = static_cast<unsigned char>(text[i]);
  const int length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
  // A bad lead byte, or a sequence cut off by the end of the text, consumes one byte and yields
  // U+FFFD. That is not white space, so such text counts as non-blank.
  if (length == 0 || i + length > text.size()) {
    ++i;
    return 0xFFFD;
  }
  uint32_t code = length == 1 ? lead : lead & (0xFF >> (length + 1));
  for (int k = 1; k < length; ++k) code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
  i += length;
  return code;
}

}  // namespace

// Each entry is registered as Ctrl+Shift plus its key. Space goes to quick add, and every other
// key emits its table event. Handlers act on the press and ignore the release.
void register_shortcuts(Platform& platform) {
  for (const auto& shortcut : shortcut_table) {
    HotKeyHandler handler;
    if (shortcut.key == PhysicalKey::space) {
      handler = [&platform](bool pressed) {
        if (pressed) on_quick_add_shortcut(platform);
      };
    } else {
      handler = [&platform, event = shortcut.event](bool pressed) {
        if (pressed) on_tool_shortcut(platform, event);
      };
    }
    auto registered = platform.register_hot_key({true, true, shortcut.key}, std::move(handler));
    if (!registered) {
      // The diagnostic line is the table's failure message, a space, the platform's error text and
      // a newline.
      platform.write_diagnostic(std::string(shortcut.failure_message) + " " +
                                registered.error().message + "\n");
    }
  }
}

void on_tool_shortcut(Platform& platform, std::string_view event) {
  // Without a main window the shortcut does nothing. A failure to show the window is ignored, so
  // the event is still emitted.
  if (!platform.has_window(main_label)) return;
  (void)show_main_window(platform, false);
  (void)platform.emit(EventTarget::main_window, event, nullptr);
}

void on_quick_add_shortcut(Platform& platform) {
  // The capture sleeps and waits on the clipboard, so it runs on a worker thread. Its result is
  // posted back to the UI thread, where the emit or the toggle happens.
  platform.start_worker([&platform] {
    auto text = capture_selected_text(platform);
    // Events and windows belong to the UI thread.
    platform.post_to_ui([&platform, text = std::move(text)] {
      if (text) {
        (void)platform.emit(EventTarget::main_window, quick_capture_event, *text);
      } else {
        (void)toggle_quick_add(platform);
      }
    });
  });
}

std::string selection_sentinel(long process_id) {
  // Including the process id makes the sentinel differ between running instances.
  return "__mirelle_sentinel_" + std::to_string(process_id) + "__";
}

bool is_blank(std::string_view utf8) {
  // An empty text never enters the loop, so it counts as blank.
  for (std::size_t i = 0; i < utf8.size();) {
    if (!is_white_space(next_code_point(utf8, i))) return false;
  }
  return true;
}

std::optional<std::string> selection_result(const std::optional<std::string>& copied,
                                            std::string_view sentinel) {
  // There is no selection when the clipboard had no text, when it still holds the sentinel because
  // nothing was copied, or when it holds only white space.
  if (!copied || *copied == sentinel || is_blank(*copied)) return std::nullopt;
  return copied;
}

std::optional<std::string> capture_selected_text(Platform& platform) {
  const auto sentinel = selection_sentinel(platform.process_id());
  // The previous text is saved before the sentinel replaces it. The sentinel tells a copy that
  // changed nothing apart from one that copied text equal to the old clipboard.
  const auto previous = platform.clipboard_text();
  (void)platform.set_clipboard_text(sentinel);
  (void)platform.send_copy_keystroke();
  platform.sleep_for(copy_wait_ms);
  const auto copied = platform.clipboard_text();
  // The previous text is restored whatever the copy produced. A clipboard that held no text is
  // cleared instead, so the sentinel does not remain.
  if (previous) {
    (void)platform.set_clipboard_text(*previous);
  } else {
    (void)platform.clear_clipboard();
  }
  return selection_result(copied, sentinel);
}

}  // namespace norvane
