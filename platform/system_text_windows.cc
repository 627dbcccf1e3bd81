/*
 * Converts between UTF-8 and UTF-16 by asking the system for the output length first and then
 * converting into a string of that size. Error messages are fetched as UTF-16 and pass through
 * narrow(). Empty input and input longer than INT_MAX give an empty string.
 */
#include "platform/system_text_windows.h"

#include <windows.h>

#include <climits>

namespace tindlemarsh::platform::windows {

std::wstring widen(std::string_view text) {
  if (text.empty() || text.size() > static_cast<std::size_t>(INT_MAX)) return {};
  const int size = static_cast<int>(text.size());
  // With an explicit size no terminator is counted: the two bytes of "é" give a length of 1.
  const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), length);
  return wide;
}

std::string narrow(std::wstring_view text) {
  if (text.empty() || text.size() > static_cast<std::size_t>(INT_MAX)) return {};
  const int size = static_cast<int>(text.size());
  const int length =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
  std::string narrow_text(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), size, narrow_text.data(), length, nullptr, nullptr);
  return narrow_text;
}

std::string system_error_text(unsigned long error) {
  wchar_t* buffer = nullptr;
  // The system allocates the buffer, hence the pointer's address passed as the text and LocalFree
  // below; inserts are ignored as no arguments are supplied.
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text;
  if (length > 0 && buffer != nullptr) text = narrow(std::wstring_view(buffer, length));
  LocalFree(buffer);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
    text.pop_back();
  }
  if (text.empty()) text = "Windows error " + std::to_string(error) + ".";
  return text;
}

}  // namespace tindlemarsh::platform::windows
