/*
 * Keeps secrets as generic credentials in Windows Credential Manager. Reading, writing and
 * removing build the same target name from service and entry, which is how they find each other's
 * entries. The class holds no state of its own, so each call stands alone. The buffers that pass a
 * secret to or from the system are zeroed before they are released, while the string given to the
 * caller is the caller's to clear.
 */
#include "platform/credential_manager_store.h"

// clang-format off
#include <windows.h>
#include <wincred.h>
// clang-format on

#include "platform/secure_memory.h"
#include "platform/system_credential_store.h"
#include "platform/system_text_windows.h"

namespace tindlemarsh::platform {
namespace {

std::wstring target_name(std::string_view service, std::string_view entry) {
  return windows::widen(std::string(service) + "/" + std::string(entry));
}

}  // namespace

tl::expected<std::optional<std::string>, std::string> CredentialManagerStore::read(
    std::string_view service, std::string_view entry) {
  PCREDENTIALW credential = nullptr;
  if (!CredReadW(target_name(service, entry).c_str(), CRED_TYPE_GENERIC, 0, &credential)) {
    const DWORD error = GetLastError();
    // A missing entry is a successful read of nothing, which callers can tell from a failure and
    // from a stored empty secret.
    if (error == ERROR_NOT_FOUND) return std::optional<std::string>();
    return tl::unexpected(windows::system_error_text(error));
  }
  // The blob has no terminating null, so its length comes from CredentialBlobSize.
  std::optional<std::string> secret(std::string(
      reinterpret_cast<const char*>(credential->CredentialBlob), credential->CredentialBlobSize));
  // Must come before CredFree, after which the memory is no longer ours to touch.
  secure_zero(credential->CredentialBlob, credential->CredentialBlobSize);
  CredFree(credential);
  return secret;
}

tl::expected<void, std::string> CredentialManagerStore::write(std::string_view service,
                                                              std::string_view entry,
                                                              std::string_view secret) {
  // Checked before anything is written: 512 bytes pass, 513 are refused and an existing entry
  // keeps its old secret.
  if (secret.size() > kMaximumCredentialBlobBytes) {
    return tl::unexpected(std::string("The secret is larger than Credential Manager keeps."));
  }
  // CREDENTIALW takes pointers to writable text, hence the local copies, which must live until
  // CredWriteW returns.
  std::wstring target = target_name(service, entry);
  std::wstring user = windows::widen(service);
  std::string blob(secret);
  CREDENTIALW credential{};
  credential.Type = CRED_TYPE_GENERIC;
  credential.TargetName = target.data();
  credential.UserName = user.data();
  credential.CredentialBlobSize = static_cast<DWORD>(blob.size());
  credential.CredentialBlob = reinterpret_cast<LPBYTE>(blob.data());
  credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
  const bool written = CredWriteW(&credential, 0) != FALSE;
  // Saved before the wipe, which runs on both outcomes and might change the last error.
  const DWORD error = written ? ERROR_SUCCESS : GetLastError();
  secure_zero(blob);
  if (!written) return tl::unexpected(windows::system_error_text(error));
  return {};
}

tl::expected<void, std::string> CredentialManagerStore::remove(std::string_view service,
                                                               std::string_view entry) {
  if (!CredDeleteW(target_name(service, entry).c_str(), CRED_TYPE_GENERIC, 0)) {
    const DWORD error = GetLastError();
    if (error == ERROR_NOT_FOUND) return {};
    return tl::unexpected(windows::system_error_text(error));
  }
  return {};
}

std::unique_ptr<CredentialStore> make_system_credential_store() {
  return std::make_unique<CredentialManagerStore>();
}

}  // namespace tindlemarsh::platform
