// Byte encodings the commands hand to the page: standard Base64 and PNG.
#pragma once

#include <string>
#include <string_view>

#include "app/platform.hpp"
#include "app/result.hpp"

namespace norvane {

// Standard alphabet, with padding.
std::string base64_encode(std::string_view bytes);
// Strict decoding of standard Base64 with padding; whitespace is not accepted.
Result<std::string> base64_decode(std::string_view text);

// An RGBA image as a PNG file in memory.
Result<std::string> encode_png(const RgbaImage& image);

}  // namespace norvane
