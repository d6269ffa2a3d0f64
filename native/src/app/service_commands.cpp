// Commands backed by desktop services: attachment files, the AI key in the secret store,
// and text recognition. File reading and recognition run off the UI thread.
#include <algorithm>
#include <cctype>

#include "app/command_table.hpp"
#include "app/encoding.hpp"

namespace norvane {
namespace {

using nlohmann::json;

bool is_valid_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    // The lead byte sets the length: 0xxxxxxx is one byte, 110xxxxx two, 1110xxxx three and
    // 11110xxx four. Any other lead, such as a lone continuation byte or 0xF8 and above, fails.
    const int length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || i + length > text.size()) return false;
    // Keeps the payload bits of the lead: mask 0x1F for two bytes, 0x0F for three and 0x07 for
    // four.
    uint32_t code = length == 1 ? c : c & (0xFF >> (length + 1));
    for (int k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    const uint32_t minimum[] = {0, 0, 0x80, 0x800, 0x10000};
    // Rejects overlong forms, values above U+10FFFF and UTF-16 surrogates. For example, C0 80
    // decodes to 0, which is below the two-byte minimum of 0x80.
    if (code < minimum[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    i += length;
  }
  return true;
}

}  // namespace

// The name is the part after the last '/'. A path ending in '/', or a name that is not valid
// UTF-8, becomes "file", so the JSON name is always valid text.
std::string attachment_name(std::string_view path) {
  const auto slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name.empty() || !is_valid_utf8(name)) return "file";
  return std::string(name);
}

namespace {

// Reads every file whole; the first unreadable one fails the whole pick, so the page never
// attaches a partial selection.
JsonResult read_attachments(Platform& platform, const std::vector<std::string>& paths) {
  json list = json::array();
  for (const auto& path : paths) {
    auto content = platform.read_file(path);
    if (!content) return content.error();
    list.push_back({{"name", attachment_name(path)}, {"base64", base64_encode(*content)}});
  }
  return list;
}

// A dialog error is passed on, and a cancelled dialog answers an empty list at once. Only a
// non-empty choice is read, in the background, with the paths copied into the task.
void pick_attachment_files(CommandContext& c, const json&, JsonDone done) {
  Platform& platform = c.platform;
  platform.choose_files(c.caller, [&platform, done](Result<std::vector<std::string>> paths) {
    if (!paths) return done(paths.error());
    if (paths->empty()) return done(json::array());
    platform.run_in_background(
        [&platform, chosen = *paths] { return read_attachments(platform, chosen); }, done);
  });
}

// Strips leading and trailing bytes that isspace reports as space; a text of nothing but such
// bytes becomes empty.
std::string trimmed(std::string text) {
  const auto not_space = [](unsigned char ch) { return !std::isspace(ch); };
  text.erase(text.begin(), std::find_if(text.begin(), text.end(), not_space));
  text.erase(std::find_if(text.rbegin(), text.rend(), not_space).base(), text.end());
  return text;
}

// The base64 is decoded on the calling thread, so bad input fails at once without starting
// background work. Recognition and trimming then run off the UI thread.
void recognize_text(CommandContext& c, const json& args, JsonDone done) {
  auto png = base64_decode(args["pngBase64"].get<std::string>());
  if (!png) return done(png.error());
  Platform& platform = c.platform;
  platform.run_in_background(
      [&platform, image = std::move(*png)]() -> JsonResult {
        auto text = platform.recognise_text(image);
        if (!text) return text.error();
        return nlohmann::json(trimmed(std::move(*text)));
      },
      std::move(done));
}

// Accepts ids of 1 to 200 bytes. An empty id or a 201-byte id is refused before the secret store
// is touched.
Result<std::string> checked_user_id(const json& args) {
  auto user_id = args["userId"].get<std::string>();
  if (user_id.empty() || user_id.size() > 200) return Error{"Invalid user id"};
  return user_id;
}

JsonResult get_ai_key(CommandContext& c, const json& args) {
  auto user_id = checked_user_id(args);
  if (!user_id) return user_id.error();
  auto secret = c.platform.read_secret(*user_id);
  if (!secret) return secret.error();
  // A key that was never stored answers null, not an error.
  return secret->has_value() ? json(**secret) : json(nullptr);
}

JsonResult set_ai_key(CommandContext& c, const json& args) {
  auto user_id = checked_user_id(args);
  if (!user_id) return user_id.error();
  const auto& key = args["key"];
  // A null key deletes the stored secret, and a string replaces it.
  auto stored = key.is_null() ? c.platform.delete_secret(*user_id)
                              : c.platform.store_secret(*user_id, key.get<std::string>());
  if (!stored) return stored.error();
  return json(nullptr);
}

}  // namespace

void add_service_commands(CommandMap& commands) {
  commands["pick_attachment_files"] = {{}, pick_attachment_files};
  commands["recognize_text"] = {{{"pngBase64", ArgType::string}}, recognize_text};
  commands["get_ai_key"] = {{{"userId", ArgType::string}}, answer_now(get_ai_key)};
  commands["set_ai_key"] = {{{"userId", ArgType::string}, {"key", ArgType::string_or_null}},
                            answer_now(set_ai_key)};
}

}  // namespace norvane
