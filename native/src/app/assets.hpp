// Which embedded web UI file answers a request path, with what content type, and its bytes.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "app/embedded.hpp"
#include "app/result.hpp"

namespace norvane {

struct ServedAsset {
  const EmbeddedFile* file;
  std::string_view content_type;
};

// The file for a request path; any path the table does not hold is answered with
// "/index.html" so that page-internal addresses survive a reload. Null only when the table
// has no index either.
const EmbeddedFile* lookup_asset(std::span<const EmbeddedFile> table, std::string_view request_path);

// Content type chosen by the file name's extension (case-insensitive).
std::string_view content_type_for(std::string_view path);

// Lookup plus content type in one step, as the URI scheme handler needs it.
Result<ServedAsset> serve_asset(std::span<const EmbeddedFile> table, std::string_view request_path);

// The file's original bytes (decompressing Brotli data when stored compressed).
Result<std::string> asset_bytes(const EmbeddedFile& file);

}  // namespace norvane
