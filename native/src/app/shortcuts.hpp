// The four system-wide shortcuts, what a press of each does, and the clipboard procedure
// that reads the text selected in another application.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "app/platform.hpp"

namespace norvane {

inline constexpr std::string_view quick_capture_event = "shortcut:quick-capture";

struct ShortcutDef {
  PhysicalKey key;
  std::string_view event;  // the tool's event; quick add decides between two at run time
  std::string_view failure_message;
};

inline constexpr std::array<ShortcutDef, 4> shortcut_table = {{
    {PhysicalKey::space, "shortcut:quick-add",
     "Failed to register quick-add shortcut (Ctrl+Shift+Space):"},
    {PhysicalKey::s, "shortcut:screenshot", "Failed to register screenshot shortcut (Ctrl+Shift+S):"},
    {PhysicalKey::m, "shortcut:dictate", "Failed to register dictate shortcut (Ctrl+Shift+M):"},
    {PhysicalKey::l, "shortcut:client-ocr", "Failed to register client-OCR shortcut (Ctrl+Shift+L):"},
}};

// Registers all four in table order; one that fails is reported on standard error and
// skipped, never retried.
void register_shortcuts(Platform& platform);

// Screenshot, dictate and client OCR: the main window comes forward, then hears the event.
void on_tool_shortcut(Platform& platform, std::string_view event);

// Starts a worker that captures the selection: a text becomes "shortcut:quick-capture",
// no text toggles the main window with quick add.
void on_quick_add_shortcut(Platform& platform);

std::string selection_sentinel(long process_id);

// What the clipboard held after the copy counts as a selection only when it is not the
// sentinel and has a character other than Unicode white space. The text is not trimmed.
std::optional<std::string> selection_result(const std::optional<std::string>& copied,
                                            std::string_view sentinel);

bool is_blank(std::string_view utf8);

// Runs on the worker thread: sentinel on the clipboard, Ctrl+C to the focused window, a
// 150 ms wait, read, then the previous text is put back (or the clipboard cleared).
std::optional<std::string> capture_selected_text(Platform& platform);

}  // namespace norvane
