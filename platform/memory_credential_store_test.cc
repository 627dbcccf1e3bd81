#include "platform/memory_credential_store.h"

#include "platform/credential_store_contract.h"

namespace tindlemarsh::platform::testing {
namespace {

// The store the tests of every other layer stand on keeps the same contract as the system's.
INSTANTIATE_TEST_SUITE_P(InMemory, CredentialStoreContract,
                         ::testing::Values([]() -> std::unique_ptr<CredentialStore> {
                           return std::make_unique<MemoryCredentialStore>();
                         }));

}  // namespace
}  // namespace tindlemarsh::platform::testing
