// The program's window commands: the task window, quick add, title-bar theme and the
// screen-capture trio. Each acts on the calling window unless it names one.
#include "app/command_table.hpp"
#include "app/task_address.hpp"
#include "app/windows.hpp"

namespace norvane {
namespace {

using nlohmann::json;

// Turns success into JSON null, the answer for commands that have no value.
JsonResult to_json(Result<void> result) {
  if (!result) return result.error();
  return json(nullptr);
}

JsonResult open_task_window(CommandContext& context, const json& args) {
  const auto task_id = args["taskId"].get<std::string>();
  // The id is checked before it enters the fragment; an empty id passes.
  if (!is_valid_task_id(task_id)) return Error{"Invalid task id"};
  Platform& platform = context.platform;
  if (!platform.has_window(task_label)) return Error{"Task window is not available"};
  auto current = platform.page_url(task_label);
  if (!current) return current.error();
  // The millisecond time makes the addresses differ when the same task is opened at different
  // moments.
  auto address = resolve_address(*current, task_page_address(task_id, platform.unix_time_ms()));
  if (!address) return address.error();
  // Each step stops at its first failure. If show fails, the window is left on the new page but
  // hidden.
  if (auto r = platform.navigate(task_label, *address); !r) return r.error();
  if (auto r = platform.show(task_label); !r) return r.error();
  return to_json(platform.set_focus(task_label));
}

JsonResult set_titlebar_theme(CommandContext& context, const json& args) {
  const bool dark = args["dark"].get<bool>();
  // The colours go to the calling window, whichever theme the page reports.
  context.platform.apply_titlebar_colors(context.caller, dark ? dark_titlebar() : light_titlebar());
  return json(nullptr);
}

}  // namespace

void add_window_commands(CommandMap& commands) {
  commands["open_task_window"] = {{{"taskId", ArgType::string}}, answer_now(open_task_window)};
  commands["show_quick_add_window_command"] = {
      {}, answer_now([](CommandContext& c, const json&) {
        return to_json(show_main_window(c.platform, false));
      })};
  commands["set_titlebar_theme"] = {{{"dark", ArgType::boolean}}, answer_now(set_titlebar_theme)};
  // This is the only command here that gets done itself and can answer later. All of the capture
  // commands share c.state.capture.
  commands["begin_screen_capture"] = {
      {}, [](CommandContext& c, const json&, JsonDone done) {
        begin_screen_capture(c.platform, c.state.capture, c.caller, std::move(done));
      }};
  commands["show_capture_window"] = {
      {}, answer_now([](CommandContext& c, const json&) {
        return to_json(show_capture_window(c.platform, c.caller));
      })};
  commands["end_screen_capture"] = {
      {}, answer_now([](CommandContext& c, const json&) {
        return to_json(end_screen_capture(c.platform, c.state.capture, c.caller));
      })};
}

}  // namespace norvane
