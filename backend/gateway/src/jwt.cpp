// HS256 with OpenSSL's HMAC; signatures compared in constant time.
#include "jwt.hpp"

#include "util.hpp"

#include <openssl/evp.h>
#include <openssl/hmac.h>

namespace norvane {

std::string hmac_sha256(const std::string& key, const std::string& data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
       reinterpret_cast<const unsigned char*>(data.data()), data.size(), out, &len);
  // The result is the raw digest bytes, not text; len reports their count, which for SHA-256 is
  // 32.
  return std::string(reinterpret_cast<char*>(out), len);
}

std::string jwt_sign_hs256(const nlohmann::json& payload, const std::string& secret) {
  const std::string header = base64url_encode(R"({"alg":"HS256","typ":"JWT"})");
  const std::string body = base64url_encode(payload.dump());
  const std::string signing_input = header + "." + body;
  // The signature covers the encoded header and payload joined by a dot, the same text
  // jwt_verify_hs256 recomputes from the token.
  return signing_input + "." + base64url_encode(hmac_sha256(secret, signing_input));
}

JwtCheck jwt_verify_hs256(const std::string& token, const std::string& secret, long long now) {
  auto first = token.find('.');
  auto second = first == std::string::npos ? first : token.find('.', first + 1);
  // Exactly two dots are required: "a.b" has no second dot and "a.b.c.d" has a third, and both are
  // refused.
  if (second == std::string::npos || token.find('.', second + 1) != std::string::npos) {
    return {std::nullopt, "Expected 3 parts in JWT; got fewer or more"};
  }
  try {
    auto header = nlohmann::json::parse(base64url_decode(token.substr(0, first)));
    // The algorithm is checked before the signature, so "none" or any other value is refused
    // without computing a digest.
    if (!header.is_object() || header.value("alg", "") != "HS256") {
      return {std::nullopt, "Wrong or unsupported JWT algorithm"};
    }
    const std::string signature = base64url_decode(token.substr(second + 1));
    const std::string expected = hmac_sha256(secret, token.substr(0, second));
    if (!constant_time_equal(signature, expected)) {
      return {std::nullopt, "JWT signature does not match"};
    }
    // The payload is parsed only after the signature has matched.
    auto payload = nlohmann::json::parse(base64url_decode(token.substr(first + 1, second - first - 1)));
    if (!payload.is_object()) return {std::nullopt, "JWT payload is not an object"};
    auto exp = payload.find("exp");
    if (exp == payload.end() || !exp->is_number()) return {std::nullopt, "JWT has no expiry"};
    // An exp equal to now already counts as expired.
    if (exp->get<double>() <= static_cast<double>(now)) return {std::nullopt, "JWT expired"};
    return {payload, ""};
  } catch (const std::exception&) {
    // Any exception from decoding or JSON parsing ends here as one generic reason.
    return {std::nullopt, "JWT cannot be decoded"};
  }
}

}  // namespace norvane
