// The window program under Wine, which has no WebView2 runtime: it tells the worker which
// runtime it needs and where to get it, exits with a failure, and opens nothing of the data
// folder, the credential store or the queue.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "platform/data_directory.h"
#include "platform/system_text_windows.h"
#include "platform/test_support.h"

namespace {

namespace fs = std::filesystem;
using tindlemarsh::platform::windows::widen;

// The names under `folder`, recursively; empty when it does not exist.
std::set<std::string> contents(const fs::path& folder) {
  std::set<std::string> names;
  std::error_code error;
  for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error)) {
    names.insert(it->path().string());
  }
  return names;
}

// Runs the program, its messages sent to `message_file`; its exit status. With
// `assume_runtime` it goes on as if the system had a WebView2 runtime.
DWORD run_program(const std::wstring& message_file, bool assume_runtime = false) {
  SetEnvironmentVariableW(L"TINDLEMARSH_TEST_MESSAGE_FILE", message_file.c_str());
  SetEnvironmentVariableW(L"TINDLEMARSH_TEST_ASSUME_WEBVIEW2_RUNTIME",
                          assume_runtime ? L"1" : nullptr);
  std::wstring command = L"\"" + widen(DESKTOP_PROGRAM) + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  const BOOL started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                      nullptr, &startup, &process);
  SetEnvironmentVariableW(L"TINDLEMARSH_TEST_MESSAGE_FILE", nullptr);
  SetEnvironmentVariableW(L"TINDLEMARSH_TEST_ASSUME_WEBVIEW2_RUNTIME", nullptr);
  EXPECT_TRUE(started) << GetLastError();
  if (!started) return 0;
  EXPECT_EQ(WaitForSingleObject(process.hProcess, 60000), WAIT_OBJECT_0);
  DWORD status = 0;
  GetExitCodeProcess(process.hProcess, &status);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return status;
}

TEST(DesktopStartTest, WithoutTheRuntimeTheWorkerLearnsWhereToGetItAndNothingOpens) {
  const auto data = tindlemarsh::platform::application_data_directory();
  ASSERT_TRUE(data) << data.error();
  const auto before = contents(*data);
  tindlemarsh::platform::testing::TemporaryFolder scratch;
  const fs::path message_file = scratch.path() / "message.txt";

  const DWORD status = run_program(message_file.wstring());

  EXPECT_NE(status, 0u);
  const std::string message = tindlemarsh::platform::testing::read_file(message_file);
  EXPECT_NE(message.find("Tindlemarsh Desktop needs the Microsoft Edge WebView2 Runtime"),
            std::string::npos)
      << message;
  EXPECT_NE(message.find("Evergreen"), std::string::npos) << message;
  EXPECT_NE(message.find("https://developer.microsoft.com/microsoft-edge/webview2/"),
            std::string::npos)
      << message;
  EXPECT_EQ(contents(*data), before);
}

// Past the check, the web view's own start fails as it does with a broken runtime: the worker is
// told, after the queue that was opened by then, and the program ends with a failure.
TEST(DesktopStartTest, AWebViewThatCannotBeMadeIsToldAndEndsTheProgram) {
  const auto data = tindlemarsh::platform::application_data_directory();
  ASSERT_TRUE(data) << data.error();
  tindlemarsh::platform::testing::TemporaryFolder scratch;
  const fs::path message_file = scratch.path() / "message.txt";

  const DWORD status = run_program(message_file.wstring(), true);

  EXPECT_NE(status, 0u);
  const std::string message = tindlemarsh::platform::testing::read_file(message_file);
  EXPECT_EQ(message.rfind("Tindlemarsh Desktop failed to start: Tindlemarsh Desktop needs the "
                          "Microsoft Edge WebView2 Runtime",
                          0),
            0u)
      << message;
  EXPECT_NE(message.find("The window's web view could not be started: "), std::string::npos)
      << message;
  EXPECT_TRUE(fs::exists(*data / "explicit-worker-events-v1.sqlite3"));
}

}  // namespace
