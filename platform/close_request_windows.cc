/*
 * Listens for close requests through a named Windows event that only the current user may open.
 * listen() first builds the access list text from the process token, then creates the event under
 * it, and refuses when the name already exists. A thread of the listener's own waits on that event
 * and on a private stop event, calling the callback for the first and ending on the second.
 * Destroying the listener sets the stop event and joins the thread before the handles go.
 */
#include "platform/close_request.h"

// clang-format off
#include <windows.h>
#include <sddl.h>
// clang-format on

#include <thread>
#include <vector>

#include "platform/owned_handle_windows.h"
#include "platform/system_text_windows.h"

namespace tindlemarsh::platform {
namespace {

using windows::OwnedHandle;

CloseRequestError system_failure(DWORD error) {
  return CloseRequestError::unavailable(windows::system_error_text(error));
}

// "D:P(A;;GA;;;<this user's SID>)": this user alone, nothing inherited.
tl::expected<std::wstring, CloseRequestError> this_user_alone() {
  HANDLE raw_token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw_token)) {
    return tl::unexpected(system_failure(GetLastError()));
  }
  OwnedHandle token(raw_token);
  DWORD size = 0;
  // Called without a buffer, this only reports the size needed, so its result is ignored; a size
  // still at 0 means it failed for another reason.
  GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> buffer(size);
  if (size == 0 || !GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size)) {
    return tl::unexpected(system_failure(GetLastError()));
  }
  wchar_t* sid = nullptr;
  // The SID points into `buffer`, which must stay alive until the text is made.
  if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &sid)) {
    return tl::unexpected(system_failure(GetLastError()));
  }
  std::wstring descriptor = L"D:P(A;;GA;;;" + std::wstring(sid) + L")";
  LocalFree(sid);
  return descriptor;
}

}  // namespace

struct CloseRequestListener::Impl {
  explicit Impl(HANDLE event) : request(event) {}
  // The stop event is set before the join, which would otherwise wait forever. The body finishes
  // before any member is destroyed, so the thread never sees a closed handle or a dead callback.
  ~Impl() {
    SetEvent(stop.get());
    if (waiter.joinable()) waiter.join();
  }

  void wait() {
    // Stop comes first because the lowest signalled index is returned: with both set the result is
    // WAIT_OBJECT_0 and the loop ends without another call. A failed wait ends it too.
    const HANDLE waited[] = {stop.get(), request.get()};
    while (WaitForMultipleObjects(2, waited, FALSE, INFINITE) == WAIT_OBJECT_0 + 1) on_request();
  }

  OwnedHandle request;
  // Manual reset, so a stop set while `on_request` is still running is there when the thread waits
  // again.
  OwnedHandle stop{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  std::function<void()> on_request;
  std::thread waiter;
};

tl::expected<std::unique_ptr<CloseRequestListener>, CloseRequestError> CloseRequestListener::listen(
    std::function<void()> on_request) {
  const auto descriptor_text = this_user_alone();
  if (!descriptor_text) return tl::unexpected(descriptor_text.error());
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(
          descriptor_text->c_str(), SDDL_REVISION_1, &descriptor, nullptr)) {
    return tl::unexpected(system_failure(GetLastError()));
  }
  SECURITY_ATTRIBUTES attributes{sizeof(attributes), descriptor, FALSE};
  // Auto-reset: each request wakes the listener once.
  const HANDLE event =
      CreateEventW(&attributes, FALSE, FALSE, windows::widen(close_request_name()).c_str());
  // Read before LocalFree can overwrite it, and on success too: CreateEventW returns a valid
  // handle to an existing event and tells so only through this code.
  const DWORD error = GetLastError();
  LocalFree(descriptor);
  if (event == nullptr) {
    // The name exists, but its access list denies this user the full access CreateEventW asks for.
    if (error == ERROR_ACCESS_DENIED) return tl::unexpected(CloseRequestError::name_taken());
    return tl::unexpected(system_failure(error));
  }
  // Takes the handle over before the checks below, so their early returns release it.
  auto impl = std::make_unique<Impl>(event);
  // An event that was there before is someone else's, made with an access list of their own.
  if (error == ERROR_ALREADY_EXISTS) return tl::unexpected(CloseRequestError::name_taken());
  if (impl->stop.get() == nullptr) return tl::unexpected(system_failure(GetLastError()));
  impl->on_request = std::move(on_request);
  // The thread starts last, once everything it reads is set. It keeps a plain pointer, which stays
  // valid because moving the unique_ptr does not move the Impl.
  impl->waiter = std::thread([self = impl.get()] { self->wait(); });
  return std::unique_ptr<CloseRequestListener>(new CloseRequestListener(std::move(impl)));
}

CloseRequestListener::CloseRequestListener(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

CloseRequestListener::~CloseRequestListener() = default;

}  // namespace tindlemarsh::platform
