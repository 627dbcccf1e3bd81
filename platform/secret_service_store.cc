/*
 * Keeps credentials in the desktop's secret service through blocking libsecret calls, each finding
 * its item by the service and entry attributes. The operations copy their string views first,
 * because libsecret wants null-terminated text. A failure arrives as a GError, whose text becomes
 * the returned error and which is freed on the way. The factory at the end makes this store the
 * system's one.
 */
#include "platform/secret_service_store.h"

#include "platform/secure_memory.h"
#include "platform/system_credential_store.h"

#include <libsecret/secret.h>

#include <cstring>
#include <string>

namespace tindlemarsh::platform {
namespace {

// The schema is static because callers receive a pointer to it. The entry with a null name ends
// the attribute list.
const SecretSchema* credential_schema() {
  static const SecretSchema schema = {"com.orvanthide.tindlemarsh.desktop.Credential",
                                      SECRET_SCHEMA_NONE,
                                      {
                                          {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                          {"entry", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                      },
                                      0,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr};
  return &schema;
}

// Takes the error's text and frees it.
std::string take_error_text(GError* error) {
  // A call can fail without setting an error, so null gets a fixed text.
  std::string text = error != nullptr && error->message != nullptr
                         ? std::string(error->message)
                         : std::string("The Secret Service did not answer.");
  if (error != nullptr) g_error_free(error);
  return text;
}

}  // namespace

tl::expected<std::optional<std::string>, std::string> SecretServiceStore::read(
    std::string_view service, std::string_view entry) {
  const std::string service_text(service);
  const std::string entry_text(entry);
  GError* error = nullptr;
  // The attribute names must match the schema's, and the closing nullptr ends the variable
  // arguments.
  gchar* secret =
      secret_password_lookup_sync(credential_schema(), nullptr, &error, "service",
                                  service_text.c_str(), "entry", entry_text.c_str(), nullptr);
  if (error != nullptr) return tl::unexpected(take_error_text(error));
  // No secret and no error means that no item matched, which is a successful, empty result.
  if (secret == nullptr) return std::optional<std::string>();
  std::optional<std::string> value(std::string(secret, std::strlen(secret)));
  // Unlike g_free, this wipes the secret before releasing it.
  secret_password_free(secret);
  return value;
}

tl::expected<void, std::string> SecretServiceStore::write(std::string_view service,
                                                          std::string_view entry,
                                                          std::string_view secret) {
  const std::string service_text(service);
  const std::string entry_text(entry);
  const std::string label = "Tindlemarsh Desktop (" + entry_text + ")";
  std::string secret_text(secret);
  GError* error = nullptr;
  const gboolean stored = secret_password_store_sync(
      credential_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret_text.c_str(), nullptr,
      &error, "service", service_text.c_str(), "entry", entry_text.c_str(), nullptr);
  // Wiped before the result is looked at, so this copy is cleared on failure as well as success.
  secure_zero(secret_text);
  if (!stored || error != nullptr) return tl::unexpected(take_error_text(error));
  return {};
}

tl::expected<void, std::string> SecretServiceStore::remove(std::string_view service,
                                                           std::string_view entry) {
  const std::string service_text(service);
  const std::string entry_text(entry);
  GError* error = nullptr;
  // The returned flag is ignored: it is false also when nothing matched, so removing an absent
  // entry succeeds.
  secret_password_clear_sync(credential_schema(), nullptr, &error, "service", service_text.c_str(),
                             "entry", entry_text.c_str(), nullptr);
  if (error != nullptr) return tl::unexpected(take_error_text(error));
  return {};
}

std::unique_ptr<CredentialStore> make_system_credential_store() {
  return std::make_unique<SecretServiceStore>();
}

}  // namespace tindlemarsh::platform
