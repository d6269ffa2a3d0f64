// The AI-service key in the desktop's Secret Service (libsecret), one item per user id.
// Error texts come from libsecret and never include the key.
#include <libsecret/secret.h>

#include "platform/linux/linux_platform.hpp"

namespace norvane::linux_shell {
namespace {

const SecretSchema* key_schema() {
  static const SecretSchema schema = {
      "com.corvale.desktop.AiKey",
      SECRET_SCHEMA_NONE,
      {{"user_id", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &schema;
}

Error store_error(GError* error) {
  Error failure{std::string("Secret store: ") + (error != nullptr ? error->message : "unknown error")};
  if (error != nullptr) g_error_free(error);
  return failure;
}

}  // namespace

Result<std::optional<std::string>> LinuxPlatform::read_secret(const std::string& user_id) {
  GError* error = nullptr;
  gchar* secret = secret_password_lookup_sync(key_schema(), nullptr, &error, "user_id",
                                              user_id.c_str(), nullptr);
  if (error != nullptr) return store_error(error);
  if (secret == nullptr) return std::optional<std::string>{};
  std::string value(secret);
  secret_password_free(secret);
  return std::optional<std::string>{std::move(value)};
}

Result<void> LinuxPlatform::store_secret(const std::string& user_id, const std::string& secret) {
  GError* error = nullptr;
  const std::string label = "Norvane AI key (" + user_id + ")";
  if (!secret_password_store_sync(key_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                  secret.c_str(), nullptr, &error, "user_id", user_id.c_str(),
                                  nullptr)) {
    return store_error(error);
  }
  return success();
}

Result<void> LinuxPlatform::delete_secret(const std::string& user_id) {
  GError* error = nullptr;
  // Returns false without an error when there was nothing to remove, which is success.
  secret_password_clear_sync(key_schema(), nullptr, &error, "user_id", user_id.c_str(), nullptr);
  if (error != nullptr) return store_error(error);
  return success();
}

}  // namespace norvane::linux_shell
