// The three notifications the page can raise (reminder, chat message, plain notice) and
// what their activations turn into; add_notification_commands (command_table.hpp) offers
// them to the page.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/command_table.hpp"
#include "app/platform.hpp"
#include "app/toast.hpp"

namespace norvane {

inline constexpr std::string_view reminder_done_event = "reminder-done";
inline constexpr std::string_view reminder_postponed_event = "reminder-postponed";
inline constexpr std::string_view chat_clicked_event = "chat-message-clicked";

ToastContent reminder_toast(const std::string& task_id, const std::string& title,
                            const std::optional<std::string>& body);
ToastContent chat_toast(const std::string& team_member_id, const std::string& title,
                        const std::string& body);
ToastContent plain_toast(const std::string& title, const std::optional<std::string>& body);

// "done" → reminder-done; "postpone" with a chosen option → reminder-postponed; anything
// else (a body click, postpone without a choice) does nothing. Never touches a window.
void on_reminder_activation(Platform& platform, const ToastActivation& activation);

// Raises the main window, then tells the page which chat to open; a toast without a tag
// does nothing.
void on_chat_activation(Platform& platform, const ToastActivation& activation);

}  // namespace norvane
