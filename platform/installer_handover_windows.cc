#include "platform/installer_handover.h"

// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

#include <string>

#include "platform/identity.h"
#include "platform/owned_handle_windows.h"
#include "platform/system_text_windows.h"

namespace tindlemarsh::platform {

using windows::OwnedHandle;

HandoverOutcome hand_over_to_installer(const std::filesystem::path& installer,
                                       std::chrono::milliseconds patience) {
  // The installer finds the event by this process's id, which it also waits on.
  const std::wstring pid = std::to_wstring(GetCurrentProcessId());
  const std::wstring event_name = L"Local\\" + windows::widen(kApplicationId) + L".update-" + pid;
  OwnedHandle ready(CreateEventW(nullptr, TRUE, FALSE, event_name.c_str()));
  if (ready.get() == nullptr || GetLastError() == ERROR_ALREADY_EXISTS) {
    return HandoverOutcome::Failed;
  }

  const std::wstring file = installer.wstring();
  const std::wstring parameters = L"/RELAUNCH /HANDOVER=" + pid;
  SHELLEXECUTEINFOW start{};
  start.cbSize = sizeof(start);
  start.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
  start.lpVerb = L"open";
  start.lpFile = file.c_str();
  start.lpParameters = parameters.c_str();
  start.nShow = SW_SHOWNORMAL;
  if (!ShellExecuteExW(&start) || start.hProcess == nullptr) return HandoverOutcome::Failed;
  OwnedHandle process(start.hProcess);

  const HANDLE waited[] = {ready.get(), process.get()};
  const DWORD result =
      WaitForMultipleObjects(2, waited, FALSE, static_cast<DWORD>(patience.count()));
  if (result == WAIT_OBJECT_0) return HandoverOutcome::Ready;
  // Ended without its word (it could not install), or still not ready: this program stays, so
  // an installer left waiting for it to end must not install later behind its back.
  if (result != WAIT_OBJECT_0 + 1) TerminateProcess(process.get(), 1);
  return HandoverOutcome::Failed;
}

}  // namespace tindlemarsh::platform
