// Files compiled into the executable by the build (tools/embed_files.cpp writes the tables).
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace norvane {

struct EmbeddedFile {
  std::string_view path;       // "/index.html", "/assets/index-<hash>.js", …
  std::string_view data;       // stored bytes (Brotli-compressed when `compressed`)
  std::size_t original_size;   // size once decompressed
  bool compressed;
};

// The bundled web UI, Brotli-compressed.
std::span<const EmbeddedFile> web_assets();
// The configuration files of config/ and the page-side bridge script, stored as they are.
std::span<const EmbeddedFile> resource_files();

}  // namespace norvane
