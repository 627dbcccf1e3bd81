#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "platform/credential_store.h"

namespace tindlemarsh::platform::testing {

// What every credential store must do, run over each store by the test program that has it:
// INSTANTIATE_TEST_SUITE_P(Name, CredentialStoreContract, ::testing::Values(make_store)).
using MakeCredentialStore = std::function<std::unique_ptr<CredentialStore>()>;
class CredentialStoreContract : public ::testing::TestWithParam<MakeCredentialStore> {};

}  // namespace tindlemarsh::platform::testing
