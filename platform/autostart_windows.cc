#include "platform/autostart.h"

// clang-format off
#include <windows.h>
// clang-format on

#include <cwchar>
#include <string>

#include "platform/system_text_windows.h"

namespace tindlemarsh::platform {
namespace {

constexpr wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
// The installer's uninstaller removes the value of this name too.
constexpr wchar_t kValueName[] = L"Tindlemarsh Desktop";
constexpr char kQuoteInPath[] =
    "The program's path holds a quotation mark, which a sign-in command cannot hold.";

tl::unexpected<std::string> system_failure(LSTATUS status) {
  return tl::unexpected(windows::system_error_text(static_cast<unsigned long>(status)));
}

// The program of a Run command: the quoted first part, else the command up to its first space.
std::filesystem::path command_program(const std::wstring& command) {
  if (!command.empty() && command.front() == L'"') {
    const auto end = command.find(L'"', 1);
    if (end == std::wstring::npos) return {};
    return std::filesystem::path(command.substr(1, end - 1));
  }
  return std::filesystem::path(command.substr(0, command.find(L' ')));
}

}  // namespace

tl::expected<std::string, std::string> autostart_command(const std::filesystem::path& program) {
  const std::wstring& path = program.native();
  // The system reads the program's name up to the closing quote: no path can hold one.
  if (path.find(L'"') != std::wstring::npos) return tl::unexpected(std::string(kQuoteInPath));
  return "\"" + windows::narrow(path) + "\"";
}

tl::expected<std::optional<std::filesystem::path>, std::string> autostart_program() {
  // A text, or one with %variables%, which the system expands as it does at sign-in.
  const DWORD types = RRF_RT_REG_SZ;
  std::wstring command(MAX_PATH + 3, L'\0');
  for (;;) {
    auto bytes = static_cast<DWORD>(command.size() * sizeof(wchar_t));
    const LSTATUS status = RegGetValueW(HKEY_CURRENT_USER, kRunKey, kValueName, types, nullptr,
                                        command.data(), &bytes);
    if (status == ERROR_FILE_NOT_FOUND) return std::nullopt;
    // Another type than a text: a value the program cannot read, and so re-writes.
    if (status == ERROR_UNSUPPORTED_TYPE) return std::filesystem::path();
    if (status == ERROR_MORE_DATA && bytes / sizeof(wchar_t) > command.size()) {
      command.resize(bytes / sizeof(wchar_t) + 1);
      continue;
    }
    if (status != ERROR_SUCCESS) return system_failure(status);
    command.resize(wcsnlen(command.c_str(), command.size()));
    return command_program(command);
  }
}

tl::expected<void, std::string> enable_autostart(const std::filesystem::path& program) {
  const auto command = autostart_command(program);
  if (!command) return tl::unexpected(command.error());
  const std::wstring text = windows::widen(*command);
  HKEY key = nullptr;
  LSTATUS status = RegCreateKeyExW(HKEY_CURRENT_USER, kRunKey, 0, nullptr, 0, KEY_SET_VALUE,
                                   nullptr, &key, nullptr);
  if (status != ERROR_SUCCESS) return system_failure(status);
  status = RegSetValueExW(key, kValueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                          static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(key);
  if (status != ERROR_SUCCESS) return system_failure(status);
  return {};
}

tl::expected<void, std::string> disable_autostart() {
  HKEY key = nullptr;
  LSTATUS status = RegOpenKeyExW(HKEY_CURRENT_USER, kRunKey, 0, KEY_SET_VALUE, &key);
  if (status == ERROR_FILE_NOT_FOUND) return {};
  if (status != ERROR_SUCCESS) return system_failure(status);
  status = RegDeleteValueW(key, kValueName);
  RegCloseKey(key);
  if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) return system_failure(status);
  return {};
}

}  // namespace tindlemarsh::platform
