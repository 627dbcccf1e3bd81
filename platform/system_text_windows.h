#pragma once

#include <string>
#include <string_view>

namespace tindlemarsh::platform::windows {

// UTF-8 to UTF-16 and back, for the system's wide-character calls.
std::wstring widen(std::string_view text);
std::string narrow(std::wstring_view text);

// The system's message for an error code, in UTF-8 without the trailing line break.
std::string system_error_text(unsigned long error);

}  // namespace tindlemarsh::platform::windows
