// Asset lookup for the in-memory origin. Both windows load from here, so a broken lookup
// shows up as a blank window rather than a crash: every failure is an error value.
#include "app/assets.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace norvane {
namespace {

// The page served for the root and for any path the table lacks.
constexpr std::string_view index_path = "/index.html";

// Checked in order and the first suffix that matches wins; the suffixes must be lowercase, since
// only the path side is lowered.
constexpr std::array<std::pair<std::string_view, std::string_view>, 11> content_types{{
    {".html", "text/html; charset=utf-8"},
    {".js", "text/javascript; charset=utf-8"},
    {".mjs", "text/javascript; charset=utf-8"},
    {".css", "text/css; charset=utf-8"},
    {".json", "application/json"},
    {".woff2", "font/woff2"},
    {".woff", "font/woff"},
    {".png", "image/png"},
    {".svg", "image/svg+xml"},
    {".ico", "image/x-icon"},
    {".txt", "text/plain; charset=utf-8"},
}};

// Strips what a URI may carry after the path, and gives the root its page.
std::string_view normalise(std::string_view path) {
  // find_first_of gives npos when there is no '?' or '#', and substr then keeps the whole path;
  // "/app/x?y=1#z" becomes "/app/x".
  path = path.substr(0, path.find_first_of("?#"));
  if (path.empty() || path == "/") return index_path;
  return path;
}

bool ends_with_ignoring_case(std::string_view text, std::string_view suffix) {
  if (suffix.size() > text.size()) return false;
  auto tail = text.substr(text.size() - suffix.size());
  return std::equal(tail.begin(), tail.end(), suffix.begin(), [](char a, char b) {
    // Only the path character is lowercased, so "LOGO.PNG" matches ".png".
    return std::tolower(static_cast<unsigned char>(a)) == b;
  });
}

// A linear, case-sensitive exact match; returns null when nothing matches.
const EmbeddedFile* find_exact(std::span<const EmbeddedFile> table, std::string_view path) {
  for (const auto& file : table) {
    if (file.path == path) return &file;
  }
  return nullptr;
}

}  // namespace

const EmbeddedFile* lookup_asset(std::span<const EmbeddedFile> table, std::string_view request_path) {
  const std::string_view path = normalise(request_path);
  // Any unknown path falls back to the index, so a null result here means the table has no index
  // entry.
  if (const auto* file = find_exact(table, path)) return file;
  return find_exact(table, index_path);
}

std::string_view content_type_for(std::string_view path) {
  for (const auto& [extension, type] : content_types) {
    if (ends_with_ignoring_case(path, extension)) return type;
  }
  return "application/octet-stream";
}

Result<ServedAsset> serve_asset(std::span<const EmbeddedFile> table, std::string_view request_path) {
  const auto* file = lookup_asset(table, request_path);
  if (file == nullptr) return Error{"the web UI has no index.html"};
  return ServedAsset{file, content_type_for(file->path)};
}

// Stored bytes are copied as they are; compressed data is decoded into a buffer of exactly
// original_size.
Result<std::string> asset_bytes(const EmbeddedFile& file) {
  if (!file.compressed) return std::string(file.data);
  std::string out(file.original_size, '\0');
  std::size_t out_size = out.size();
  const auto status = BrotliDecoderDecompress(file.data.size(),
                                              reinterpret_cast<const uint8_t*>(file.data.data()),
                                              &out_size, reinterpret_cast<uint8_t*>(out.data()));
  // BrotliDecoderDecompress sets out_size to the number of bytes written, so output shorter than
  // recorded also counts as corrupt.
  if (status != BROTLI_DECODER_RESULT_SUCCESS || out_size != file.original_size) {
    return Error{"corrupt embedded asset " + std::string(file.path)};
  }
  return out;
}

}  // namespace norvane
