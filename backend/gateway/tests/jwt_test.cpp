// Access-token verification: only HS256 with the right secret and a future expiry passes.
#include "jwt.hpp"
#include "util.hpp"

#include <gtest/gtest.h>

using namespace norvane;

TEST(AccessTokens, VerifyOnlyGenuineUnexpiredHs256) {
  const std::string secret = "0123456789abcdef0123456789abcdef";
  nlohmann::json payload{{"sub", "u1"}, {"role", "authenticated"}, {"exp", 2000}};
  const std::string good = jwt_sign_hs256(payload, secret);
  EXPECT_TRUE(jwt_verify_hs256(good, secret, 1000).payload.has_value());

  // A forged token with alg none and an empty third segment; it must not pass even though its
  // payload is genuine.
  const std::string none = base64url_encode(R"({"alg":"none","typ":"JWT"})") + "." +
                           base64url_encode(payload.dump()) + ".";
  auto body_start = good.find('.');
  std::string tampered = good;
  // Changes one character of the payload segment, so the signature no longer covers the body.
  tampered[body_start + 2] = tampered[body_start + 2] == 'A' ? 'B' : 'A';
  const std::vector<std::pair<std::string, std::string>> refused = {
      {"expired", good},  // checked at a later time below
      {"other secret", jwt_sign_hs256(payload, "another-secret-another-secret-xx")},
      {"alg none", none},
      {"tampered payload", tampered},
      {"two parts", good.substr(0, good.rfind('.'))},
      {"garbage", "not.a.token"},
  };
  for (const auto& [name, token] : refused) {
    SCOPED_TRACE(name);
    // Checking at exactly the exp value, 2000, must already fail.
    long long now = name == "expired" ? 2000 : 1000;
    auto r = jwt_verify_hs256(token, secret, now);
    EXPECT_FALSE(r.payload.has_value());
    EXPECT_FALSE(r.error.empty());
  }
}
