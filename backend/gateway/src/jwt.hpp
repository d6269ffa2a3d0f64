// HS256 access tokens: signing for the sign-in flow and verification of every bearer.
#pragma once
#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace norvane {

std::string hmac_sha256(const std::string& key, const std::string& data);

std::string jwt_sign_hs256(const nlohmann::json& payload, const std::string& secret);

// The payload of a token signed with `secret` by HS256 whose "exp" lies after `now`;
// nullopt with a reason otherwise ("none" and every other algorithm are refused).
struct JwtCheck {
  std::optional<nlohmann::json> payload;
  std::string error;  // "JWT expired", "JWT invalid" …
};
JwtCheck jwt_verify_hs256(const std::string& token, const std::string& secret, long long now);

}  // namespace norvane
