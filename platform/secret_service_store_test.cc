/*
 * Runs the shared CredentialStoreContract tests on SecretServiceStore, handing them a factory that
 * makes a new store on each call.
 */
#include "platform/secret_service_store.h"

#include "platform/credential_store_contract.h"

namespace tindlemarsh::platform::testing {
namespace {

INSTANTIATE_TEST_SUITE_P(SecretService, CredentialStoreContract,
                         ::testing::Values([]() -> std::unique_ptr<CredentialStore> {
                           return std::make_unique<SecretServiceStore>();
                         }));

}  // namespace
}  // namespace tindlemarsh::platform::testing
