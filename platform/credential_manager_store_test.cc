#include "platform/credential_manager_store.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <memory>

#include "platform/credential_store_contract.h"
#include "platform/system_credential_store.h"

namespace tindlemarsh::platform {
namespace {

// Each run uses its own service name, so entries of other runs never meet.
std::string test_service() {
  return "com.orvanthide.tindlemarsh.desktop.test-" + std::to_string(GetCurrentProcessId());
}

// What the helper program prints for the entry: the secret as another process reads it.
std::string read_in_another_process(const std::string& service, const std::string& entry) {
  wchar_t self[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
  const auto probe = std::filesystem::path(std::wstring(self, length)).parent_path() /
                     TINDLEMARSH_CREDENTIAL_PROBE;
  const std::string command = "\"\"" + probe.string() + "\" " + service + " " + entry + "\"";
  std::unique_ptr<FILE, decltype(&::_pclose)> output(::_popen(command.c_str(), "rb"), &::_pclose);
  if (!output) return "<no process>";
  std::string text;
  char buffer[256];
  while (const std::size_t count = std::fread(buffer, 1, sizeof buffer, output.get())) {
    text.append(buffer, count);
  }
  return text;
}

TEST(CredentialManagerStoreTest, AnotherProcessReadsTheSecretExactly) {
  const auto store = make_system_credential_store();
  const std::string service = test_service();
  const std::string secret = "p\xC3\xA4sswort \xF0\x9F\x94\x91 with spaces";
  ASSERT_TRUE(store->write(service, "entry-utf8", secret));
  EXPECT_EQ(read_in_another_process(service, "entry-utf8"), secret);
  ASSERT_TRUE(store->remove(service, "entry-utf8"));
  EXPECT_EQ(read_in_another_process(service, "entry-utf8"), "");
}

// Windows keeps at most a fixed blob size and Wine none, so the store refuses larger secrets
// itself and the limit holds on both.
TEST(CredentialManagerStoreTest, RefusesASecretLargerThanTheLimit) {
  CredentialManagerStore store;
  const std::string service = test_service();
  ASSERT_TRUE(store.write(service, "entry-large", std::string(kMaximumCredentialBlobBytes, 'k')));
  EXPECT_EQ(store.read(service, "entry-large").value()->size(), kMaximumCredentialBlobBytes);
  const auto refused =
      store.write(service, "entry-large", std::string(kMaximumCredentialBlobBytes + 1, 'k'));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "The secret is larger than Credential Manager keeps.");
  EXPECT_EQ(store.read(service, "entry-large").value()->size(), kMaximumCredentialBlobBytes);
  ASSERT_TRUE(store.remove(service, "entry-large"));
}

}  // namespace

namespace testing {
namespace {

INSTANTIATE_TEST_SUITE_P(CredentialManager, CredentialStoreContract,
                         ::testing::Values([]() -> std::unique_ptr<CredentialStore> {
                           return std::make_unique<CredentialManagerStore>();
                         }));

}  // namespace
}  // namespace testing
}  // namespace tindlemarsh::platform
