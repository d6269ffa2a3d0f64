// Small text helpers: URL decoding, query strings, base64url, digests, random tokens.
#pragma once
#include <chrono>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace norvane {

// Percent-decoding; '+' becomes a space when plus_is_space (query strings, forms).
std::string url_decode(std::string_view s, bool plus_is_space = true);
std::string url_encode(std::string_view s);
// "a=1&b=x%20y" → {{"a","1"},{"b","x y"}}, in order, repeated keys kept.
std::vector<std::pair<std::string, std::string>> parse_query(std::string_view q);
std::string base64url_encode(std::string_view bytes);
// Throws std::invalid_argument on characters outside the base64url alphabet.
std::string base64url_decode(std::string_view text);
std::string sha256_hex(std::string_view data);
std::string random_bytes(std::size_t n);
std::string random_token(std::size_t bytes = 32);  // base64url of random bytes
std::string hex_encode(std::string_view bytes);
bool constant_time_equal(std::string_view a, std::string_view b);
std::string html_escape(std::string_view s);
std::string to_lower(std::string_view s);
// An HTTP date: "Sun, 06 Nov 1994 08:49:37 GMT".
std::string http_date(std::chrono::system_clock::time_point when);

}  // namespace norvane
