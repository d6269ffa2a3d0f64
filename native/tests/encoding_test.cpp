// Base64 against the standard's vectors, strict decoding, and PNG output that decodes back
// to the same pixels.
#include <gtest/gtest.h>
#include <png.h>

#include "app/encoding.hpp"

namespace norvane {
namespace {

// Checks base64_encode and base64_decode on known pairs in both directions, and that decoding
// refuses malformed text. It also checks that encode_png output, read back through libpng's
// simplified API, gives the same size and RGBA bytes. A pixel buffer of the wrong length and an
// empty image are both expected to be refused.
TEST(Base64, EncodesAndDecodesTheStandardVectors) {
  const std::pair<const char*, const char*> vectors[] = {
      {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"\xff\xfe", "//4="},
  };
  for (const auto& [plain, encoded] : vectors) {
    EXPECT_EQ(base64_encode(plain), encoded);
    auto decoded = base64_decode(encoded);
    ASSERT_TRUE(decoded) << encoded;
    EXPECT_EQ(*decoded, plain);
  }
}

TEST(Base64, RejectsMalformedText) {
  // These cover a short pad, missing padding, too much padding, a trailing newline, data after
  // padding, a character outside the alphabet and padding in the middle.
  for (const char* bad : {"Zg=", "Zg", "Z===", "Zm9v\n", "Zg==Zg==", "Zm9-", "ab=c"}) {
    EXPECT_FALSE(base64_decode(bad)) << bad;
  }
}

TEST(Png, RoundTripsTheRgbaPixels) {
  RgbaImage image{3, 2, {}};
  // Six pixels of four bytes each give the 3 × 2 × 4 = 24 bytes the encoder expects, with alpha
  // fixed at 255.
  for (int i = 0; i < 6; ++i) image.pixels += std::string{char(i * 40), char(255 - i), char(7), char(255)};
  auto png = encode_png(image);
  ASSERT_TRUE(png) << png.error().message;

  png_image read{};
  read.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_memory(&read, png->data(), png->size()));
  // The format is set after begin_read so that finish_read converts to 8-bit RGBA; PNG_IMAGE_SIZE
  // then gives 24 bytes, and a stride of 0 lets libpng derive the row length.
  read.format = PNG_FORMAT_RGBA;
  std::string pixels(PNG_IMAGE_SIZE(read), '\0');
  ASSERT_TRUE(png_image_finish_read(&read, nullptr, pixels.data(), 0, nullptr));
  EXPECT_EQ(read.width, 3u);
  EXPECT_EQ(read.height, 2u);
  EXPECT_EQ(pixels, image.pixels);

  // "short" is 5 bytes where 3 × 2 × 4 = 24 are needed, so encoding fails rather than reading past
  // the buffer.
  EXPECT_FALSE(encode_png(RgbaImage{3, 2, "short"}));
  EXPECT_FALSE(encode_png(RgbaImage{0, 0, ""}));
}

}  // namespace
}  // namespace norvane
