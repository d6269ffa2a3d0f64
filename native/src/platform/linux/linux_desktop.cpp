// Notifications, shortcuts, the tray, the quit request and the selection capture of
// LinuxPlatform. The capture's worker never touches GTK: clipboard work is posted to the
// UI thread and waited for, a bounded time, so a stuck clipboard owner cannot hang it.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#include "platform/linux/icons.hpp"
#include "platform/linux/linux_platform.hpp"
#include "platform/linux/test_channel.hpp"

namespace norvane::linux_shell {
namespace {

constexpr auto clipboard_wait = std::chrono::milliseconds(1000);

// One answer handed from the UI thread to a waiting worker. Shared, so an answer that
// comes after the worker gave up lands in memory that still exists.
template <typename T>
struct Answer {
  std::mutex mutex;
  std::condition_variable ready;
  std::optional<T> value;

  void set(T v) {
    std::lock_guard lock(mutex);
    value.emplace(std::move(v));
    ready.notify_all();
  }
  std::optional<T> wait() {
    std::unique_lock lock(mutex);
    ready.wait_for(lock, clipboard_wait, [this] { return value.has_value(); });
    return value;
  }
};

GtkClipboard* clipboard() { return gtk_clipboard_get(GDK_SELECTION_CLIPBOARD); }

bool on_ui_thread() { return g_main_context_is_owner(g_main_context_default()); }

// While the shortcut's keys are down the X server gives the keyboard to our grab, and the
// copy would reach us instead of the focused window (or arrive there as Ctrl+Shift+C). So
// the copy waits, briefly, until no key is held any more.
void wait_for_released_keyboard(::Display* display) {
  constexpr auto limit = std::chrono::milliseconds(1000);
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    char keys[32] = {};
    XQueryKeymap(display, keys);
    bool held = false;
    for (char byte : keys) held = held || byte != 0;
    if (!held) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace

void LinuxPlatform::set_desktop(DesktopSettings settings) {
  desktop_ = std::move(settings);
  notifier_ = std::make_unique<Notifier>(desktop_.notifications);
}

void LinuxPlatform::release_desktop() {
  tray_.reset();
  hot_keys_.reset();
  notifier_.reset();
}

void LinuxPlatform::show_toast(const ToastContent& content, ToastHandler handler,
                               std::function<void(Result<void>)> done) {
  if (!notifier_) return done(Error{"notifications are not available"});
  TestChannel::instance().record("toast", {{"title", content.text1}});
  notifier_->show(content, std::move(handler), std::move(done));
}

Result<void> LinuxPlatform::register_hot_key(const HotKey& hot_key, HotKeyHandler handler) {
  if (!hot_keys_) hot_keys_ = std::make_unique<HotKeys>();
  auto recorded = [key = static_cast<int>(hot_key.key), handler = std::move(handler)](bool pressed) {
    TestChannel::instance().record("hot-key", {{"key", key}, {"pressed", pressed}});
    handler(pressed);
  };
  return hot_keys_->grab(hot_key, std::move(recorded));
}

void LinuxPlatform::write_diagnostic(std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

Result<void> LinuxPlatform::create_tray(const TrayModel& model, TrayMenuHandler on_menu,
                                        TrayEventHandler on_event) {
  // Without a session bus no tray host can exist either; the program runs without a tray,
  // as it does when no host is running.
  if (desktop_.bus == nullptr) return success();
  std::vector<TrayIcon> icons;
  for (int size : {16, 22, 24, 32, 48, 64}) icons.push_back({size, icon_argb(size)});
  auto item = TrayItem::create(desktop_.bus, model, desktop_.item_id, std::move(icons),
                               std::move(on_menu), std::move(on_event));
  if (!item) return item.error();
  tray_ = std::move(*item);
  TestChannel::instance().record("tray-exported");
  return success();
}

void LinuxPlatform::quit(int exit_code) {
  if (desktop_.quit) desktop_.quit(exit_code);
}

std::optional<std::string> LinuxPlatform::clipboard_text() {
  if (on_ui_thread()) return std::nullopt;  // the UI thread cannot wait for itself
  auto answer = std::make_shared<Answer<std::optional<std::string>>>();
  post_to_ui([answer] {
    gtk_clipboard_request_text(
        clipboard(),
        [](GtkClipboard*, const gchar* text, gpointer data) {
          auto* held = static_cast<std::shared_ptr<Answer<std::optional<std::string>>>*>(data);
          (*held)->set(text != nullptr ? std::optional<std::string>(text) : std::nullopt);
          delete held;
        },
        new std::shared_ptr<Answer<std::optional<std::string>>>(answer));
  });
  auto text = answer->wait();
  return text ? *text : std::nullopt;
}

Result<void> LinuxPlatform::set_clipboard_text(const std::string& text) {
  if (on_ui_thread()) return Error{"the clipboard is set from the capture thread only"};
  auto answer = std::make_shared<Answer<bool>>();
  post_to_ui([answer, text] {
    gtk_clipboard_set_text(clipboard(), text.data(), static_cast<gint>(text.size()));
    answer->set(true);
  });
  if (!answer->wait()) return Error{"the clipboard did not answer"};
  return success();
}

Result<void> LinuxPlatform::clear_clipboard() {
  if (on_ui_thread()) return Error{"the clipboard is cleared from the capture thread only"};
  auto answer = std::make_shared<Answer<bool>>();
  post_to_ui([answer] {
    // Taking the clipboard over and then giving it up leaves it with no owner: empty,
    // whatever another program had put there.
    gtk_clipboard_set_text(clipboard(), "", 0);
    gtk_clipboard_clear(clipboard());
    answer->set(true);
  });
  if (!answer->wait()) return Error{"the clipboard did not answer"};
  return success();
}

Result<void> LinuxPlatform::send_copy_keystroke() {
  // A connection of its own: GDK's is not to be used off the UI thread.
  ::Display* display = XOpenDisplay(desktop_.display_name.c_str());
  if (display == nullptr) return Error{"cannot open the display " + desktop_.display_name};
  int event_base = 0, error_base = 0, major = 0, minor = 0;
  if (!XTestQueryExtension(display, &event_base, &error_base, &major, &minor)) {
    XCloseDisplay(display);
    return Error{"the display has no XTEST extension"};
  }
  wait_for_released_keyboard(display);
  const KeyCode control = XKeysymToKeycode(display, XK_Control_L);
  const KeyCode c = XKeysymToKeycode(display, XK_c);
  XTestFakeKeyEvent(display, control, True, CurrentTime);
  XTestFakeKeyEvent(display, c, True, CurrentTime);
  XTestFakeKeyEvent(display, c, False, CurrentTime);
  XTestFakeKeyEvent(display, control, False, CurrentTime);
  XSync(display, False);
  XCloseDisplay(display);
  return success();
}

void LinuxPlatform::sleep_for(int milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void LinuxPlatform::start_worker(std::function<void()> work) {
  std::thread([work = std::move(work)] {
    try {
      work();
    } catch (const std::exception&) {
      // A capture that failed is a capture that found nothing; the thread just ends.
    }
  }).detach();
}

long LinuxPlatform::process_id() const { return static_cast<long>(getpid()); }

}  // namespace norvane::linux_shell
