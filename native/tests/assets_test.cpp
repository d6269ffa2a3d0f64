// Asset lookup with its index fallback, content types, Brotli round trip, and that the
// executable's table holds exactly the files of the web build.
#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "app/assets.hpp"

namespace norvane {
namespace {

std::string brotli(const std::string& input) {
  std::size_t size = BrotliEncoderMaxCompressedSize(input.size()) + 16;
  std::string out(size, '\0');
  // EXPECT is used rather than ASSERT because gtest's fatal assertions need a void function. size
  // is the buffer capacity on entry and the compressed length on return, which the resize below
  // uses.
  EXPECT_TRUE(BrotliEncoderCompress(9, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, input.size(),
                                    reinterpret_cast<const uint8_t*>(input.data()), &size,
                                    reinterpret_cast<uint8_t*>(out.data())));
  out.resize(size);
  return out;
}

class AssetTable : public ::testing::Test {
 protected:
  const std::string index = "<!doctype html><title>n</title>";
  const std::string script = "console.log('hi');";
  // These compress index and script, so they must stay declared after them, because members
  // initialize in declaration order.
  const std::string index_br = brotli(index);
  const std::string script_br = brotli(script);
  // Each entry holds a path, the compressed bytes, the original size and the compressed flag.
  const EmbeddedFile table[2] = {
      {"/index.html", index_br, index.size(), true},
      {"/assets/index-AB12.js", script_br, script.size(), true},
  };
};

TEST_F(AssetTable, AnswersUnknownPathsWithTheIndex) {
  struct Case {
    const char* request;
    const char* served;
  };
  // Query strings and fragments are dropped before matching. Any path not in the table is answered
  // with the index, including a stale hashed name, a traversal attempt and a path without its
  // leading slash.
  const Case cases[] = {
      {"/index.html", "/index.html"},
      {"/", "/index.html"},
      {"", "/index.html"},
      {"/assets/index-AB12.js", "/assets/index-AB12.js"},
      {"/assets/index-AB12.js?v=3", "/assets/index-AB12.js"},
      {"/index.html#taskId=5", "/index.html"},
      {"/tasks/today", "/index.html"},
      {"/assets/index-OLD.js", "/index.html"},
      {"/../../etc/passwd", "/index.html"},
      {"assets/index-AB12.js", "/index.html"},
  };
  for (const auto& c : cases) {
    const auto* file = lookup_asset(table, c.request);
    ASSERT_NE(file, nullptr) << c.request;
    EXPECT_EQ(file->path, c.served) << c.request;
  }
}

TEST_F(AssetTable, ServesDecompressedBytesWithTheirType) {
  // serve_asset pairs the entry with its content type, while asset_bytes decompresses separately.
  auto served = serve_asset(table, "/assets/index-AB12.js");
  ASSERT_TRUE(served);
  EXPECT_EQ(served->content_type, "text/javascript; charset=utf-8");
  auto bytes = asset_bytes(*served->file);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(*bytes, script);
}

TEST_F(AssetTable, ReportsCorruptDataAndAMissingIndex) {
  // Undecodable data fails. So does a valid stream whose declared size is one too large. A table
  // without /index.html has nothing to fall back on.
  const EmbeddedFile corrupt{"/index.html", "not brotli at all", 100, true};
  EXPECT_FALSE(asset_bytes(corrupt));
  const EmbeddedFile wrong_size{"/index.html", index_br, index.size() + 1, true};
  EXPECT_FALSE(asset_bytes(wrong_size));
  const EmbeddedFile no_index[] = {{"/a.js", script_br, script.size(), true}};
  EXPECT_FALSE(serve_asset(no_index, "/missing"));
}

TEST(ContentType, FollowsTheExtensionIgnoringCase) {
  // The extension is matched case-insensitively, as with .PNG. An unknown or missing extension
  // gets application/octet-stream.
  const std::map<std::string, std::string> cases = {
      {"/index.html", "text/html; charset=utf-8"},
      {"/assets/index-X.js", "text/javascript; charset=utf-8"},
      {"/assets/index-X.css", "text/css; charset=utf-8"},
      {"/assets/inter-latin.woff2", "font/woff2"},
      {"/assets/inter-latin.woff", "font/woff"},
      {"/a.PNG", "image/png"},
      {"/a.svg", "image/svg+xml"},
      {"/a.json", "application/json"},
      {"/a.bin", "application/octet-stream"},
      {"/noextension", "application/octet-stream"},
  };
  for (const auto& [path, type] : cases) EXPECT_EQ(content_type_for(path), type) << path;
}

std::string read_all(const std::filesystem::path& path) {
  // Binary mode keeps the bytes unchanged for the byte-for-byte comparison.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(EmbeddedWebUi, HoldsEveryFileOfTheWebBuildByteForByte) {
  const std::filesystem::path dir = NORVANE_WEB_DIR;
  std::map<std::string, std::string> on_disk;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    if (!entry.is_regular_file()) continue;
    // Keys are '/' plus the path relative to the build directory with forward slashes, the same
    // form as the table's paths.
    on_disk["/" + entry.path().lexically_relative(dir).generic_string()] = read_all(entry.path());
  }
  ASSERT_TRUE(on_disk.contains("/index.html"));
  // Equal counts, plus every table path existing on disk, show that both sets hold the same files.
  ASSERT_EQ(web_assets().size(), on_disk.size());
  for (const auto& file : web_assets()) {
    ASSERT_TRUE(on_disk.contains(std::string(file.path))) << file.path;
    EXPECT_TRUE(file.compressed);
    auto bytes = asset_bytes(file);
    ASSERT_TRUE(bytes) << file.path;
    EXPECT_EQ(*bytes, on_disk[std::string(file.path)]) << file.path;
  }
}

}  // namespace
}  // namespace norvane
