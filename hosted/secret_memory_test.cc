// Looks into every block of memory the test's own thread frees while a hosted call runs, for the
// texts that carry the device token. This program replaces the global allocation functions to do
// so, which is why it is a test program of its own.
#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "hosted/device_enrollment.h"
#include "hosted/https_client.h"
#include "hosted/test_https_peer.h"
#include "platform/app_version.h"
#include "platform/identity.h"
#include "platform/memory_credential_store.h"
#include "platform/test_support.h"

namespace {

// Set only on the test's thread; the peer's threads hold their own copies and are not watched.
thread_local const std::string* watched_text = nullptr;
thread_local int sightings = 0;

void look_into(const void* block, std::size_t size) {
  const std::string* text = watched_text;
  if (text == nullptr || block == nullptr) return;
  if (::memmem(block, size, text->data(), text->size()) != nullptr) ++sightings;
}

void* allocate(std::size_t size) {
  if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
  throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void operator delete(void* block) noexcept {
  if (block != nullptr) look_into(block, ::malloc_usable_size(block));
  std::free(block);
}
void operator delete[](void* block) noexcept { operator delete(block); }
void operator delete(void* block, std::size_t size) noexcept {
  look_into(block, size);
  std::free(block);
}
void operator delete[](void* block, std::size_t size) noexcept { operator delete(block, size); }

namespace tindlemarsh::hosted {
namespace {

using testing::Answer;
using testing::TestHttpsPeer;

// How many freed blocks held `text` while `action` ran on this thread.
template <typename Action>
int freed_copies_of(const std::string& text, Action&& action) {
  sightings = 0;
  watched_text = &text;
  action();
  watched_text = nullptr;
  return sightings;
}

TEST(SecretMemoryTest, TheTextsThatCarryTheDeviceTokenAreWipedAfterUse) {
  const std::string token = "dvt_Jq2xN0aV7rLw4bYt9kPz3HsQe6Uc1MfG8oRi5DjX";
  const std::string device_id = "5b0b8c1e-4a4f-4c55-9d38-3c6b1f2f3d4e";
  const std::string policy =
      R"({"releaseChannel":"stable","rolloutPercentage":25,"automaticUpdatesEnabled":true,)"
      R"("targetVersion":null,"minimumVersion":null,"enforcementAfter":null,"version":3,)"
      R"("updatedAt":null})";

  TestHttpsPeer peer;
  platform::testing::TemporaryFolder directory;
  platform::MemoryCredentialStore credentials;
  enrollment::EnrollmentStore store(directory.path(), credentials);
  HostedServiceClient client(
      make_service_config(peer.base_url(), "sb_publishable_0123456789abcdefghijklmnopqrstuv"),
      std::make_shared<const HttpsClient>(testing::test_certificates().authority.string()));

  // The instrument itself: a copy dropped unwiped is seen.
  EXPECT_EQ(freed_copies_of(token,
                            [&] {
                              std::string copy = token;
                              asm volatile("" : : "r"(copy.data()) : "memory");
                            }),
            1);

  // The enrollment reply, sent in pieces and long enough that its buffer grows after the token
  // has arrived.
  const std::string token_member = R"("deviceToken":")" + token + R"(")";
  Answer enrolled{200, R"({"deviceId":")" + device_id + R"(",)" + token_member +
                           R"(,"organizationId":"9e2c3a52-8f0e-4c1b-a6a8-0e9f6a3a2b10",)"
                           R"("membershipId":"1d6e6c8a-3b1f-4f3e-8c2a-7b5d4e3c2a10","policy":)" +
                           policy + R"(,"padding":")" + std::string(512 * 1024, 'p') + R"("})"};
  enrolled.pieces = Answer::Pieces::Chunked;
  peer.answer("consume_desktop_enrollment_claim", enrolled);
  EXPECT_EQ(
      freed_copies_of(token_member,
                      [&] {
                        ASSERT_TRUE(enroll_device(client, store, {std::string(64, 'a'), "Desk"}));
                      }),
      0);
  ASSERT_EQ(credentials.peek(platform::kCredentialService, enrollment::kDeviceTokenEntry), token);

  // The report's request body holds the token.
  const std::string report_body =
      R"({"p_app_version":")" + std::string(platform::app_version()) + R"(","p_architecture":")" +
      std::string(platform::kBuildArchitecture) + R"(","p_device_token":")" + token +
      R"(","p_platform":")" + std::string(platform::kBuildPlatform) + R"("})";
  peer.answer(
      "report_desktop_device_status",
      {200, R"({"deviceId":")" + device_id +
                R"(","reportedAt":"t","eligibleForTarget":false,"policy":)" + policy + "}"});
  EXPECT_EQ(freed_copies_of(report_body, [&] { ASSERT_TRUE(report_device_status(client, store)); }),
            0);
  ASSERT_EQ(peer.requests().back().body, report_body);
}

}  // namespace
}  // namespace tindlemarsh::hosted
