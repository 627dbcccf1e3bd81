/*
 * Exercises the listener against the real named event, playing the installer and a rival program
 * within one process. Requests counts callbacks arriving on the listener's thread and lets the
 * test thread wait for them. The tests cover delivery and the end of listening, the event's access
 * list, and refusal of a name that is already held. They all use the one session-wide name, so a
 * copy of the program listening in the same session makes them fail.
 */
#include "platform/close_request.h"

// clang-format off
#include <windows.h>
#include <aclapi.h>
// clang-format on

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "platform/system_text_windows.h"

namespace tindlemarsh::platform {
namespace {

using namespace std::chrono_literals;

const std::wstring kName = windows::widen(close_request_name());

// Counts the requests the listener passes on.
class Requests {
 public:
  // The callback keeps a pointer to this object, so a Requests must outlive the listener it is
  // given to; the tests declare it first for that reason.
  std::function<void()> counter() {
    return [this] {
      std::lock_guard lock(mutex_);
      ++count_;
      changed_.notify_all();
    };
  }
  // Waits until `count` requests have come; false when they did not within seconds.
  bool reach(int count) {
    std::unique_lock lock(mutex_);
    // The predicate is checked before waiting, so a request counted earlier is not missed, and
    // spurious wakeups do not end the wait.
    return changed_.wait_for(lock, 10s, [&] { return count_ >= count; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int count_ = 0;
};

// As the installer asks: the event opened by name with the right to set it, and set.
bool ask_to_close() {
  HANDLE event = OpenEventW(EVENT_MODIFY_STATE, FALSE, kName.c_str());
  if (event == nullptr) return false;
  const bool set = SetEvent(event) != 0;
  CloseHandle(event);
  return set;
}

TEST(CloseRequestTest, EachRequestMadeAsTheInstallerMakesItReachesTheListener) {
  EXPECT_EQ(close_request_name(), "Local\\com.orvanthide.tindlemarsh.desktop.close");
  Requests requests;
  {
    auto listener = CloseRequestListener::listen(requests.counter());
    ASSERT_TRUE(listener) << listener.error().display_text();
    ASSERT_TRUE(ask_to_close());
    // Waits for the first call before asking again: an auto-reset event holds a single signal, so
    // two sets in quick succession could wake the listener just once.
    EXPECT_TRUE(requests.reach(1));
    ASSERT_TRUE(ask_to_close());
    EXPECT_TRUE(requests.reach(2));
  }
  // Gone with the listener: an installer finds nobody to ask.
  EXPECT_FALSE(ask_to_close());
}

TEST(CloseRequestTest, TheRequestIsThisUsersAlone) {
  Requests requests;
  auto listener = CloseRequestListener::listen(requests.counter());
  ASSERT_TRUE(listener) << listener.error().display_text();

  // READ_CONTROL is the right needed to read the access list; it does not allow setting the event.
  HANDLE event = OpenEventW(READ_CONTROL, FALSE, kName.c_str());
  ASSERT_NE(event, nullptr) << GetLastError();
  PACL acl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  // `acl` points into `descriptor`, which is therefore freed only at the end of the test. The
  // descriptor is a copy, so the event's handle can be closed right away.
  ASSERT_EQ(GetSecurityInfo(event, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                            &acl, nullptr, &descriptor),
            static_cast<DWORD>(ERROR_SUCCESS));
  CloseHandle(event);
  ASSERT_NE(acl, nullptr) << "no access list: anyone could set it";

  HANDLE token = nullptr;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> user(size);
  ASSERT_TRUE(GetTokenInformation(token, TokenUser, user.data(), size, &size));
  CloseHandle(token);

  // Exactly one entry, checked below to allow this user: nobody else is granted anything.
  ASSERT_EQ(acl->AceCount, 1);
  void* ace = nullptr;
  ASSERT_TRUE(GetAce(acl, 0, &ace));
  const auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
  EXPECT_EQ(allowed->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
  // SidStart is the first DWORD of a SID stored inline at the end of the entry, so its address is
  // the SID's address.
  EXPECT_TRUE(EqualSid(const_cast<DWORD*>(&allowed->SidStart),
                       reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid));
  LocalFree(descriptor);
}

TEST(CloseRequestTest, ANameAlreadyHeldIsRefusedNotShared) {
  Requests first_requests;
  auto first = CloseRequestListener::listen(first_requests.counter());
  ASSERT_TRUE(first) << first.error().display_text();
  Requests second_requests;
  // Here the event can be opened, since the same user made it; the refusal comes from its having
  // existed already.
  const auto second = CloseRequestListener::listen(second_requests.counter());
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().kind(), CloseRequestError::Kind::NameTaken);
  EXPECT_EQ(second.error().display_text(), "Another program holds the name of the close request.");
  // Resets the unique_ptr inside the expected, which destroys the first listener and frees the
  // name for the next step.
  first->reset();

  // Made first by another program, with whatever access list it chose.
  HANDLE squatter = CreateEventW(nullptr, FALSE, FALSE, kName.c_str());
  ASSERT_NE(squatter, nullptr);
  const auto refused = CloseRequestListener::listen(second_requests.counter());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), CloseRequestError::Kind::NameTaken);
  CloseHandle(squatter);

  // Succeeds only if the refused attempts kept no handle: a named event lives until its last
  // handle is closed.
  EXPECT_TRUE(CloseRequestListener::listen(second_requests.counter()));
}

}  // namespace
}  // namespace tindlemarsh::platform
