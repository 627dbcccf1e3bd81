#include "platform/random_source.h"

// clang-format off
#include <windows.h>
#include <bcrypt.h>
// clang-format on

#include <climits>

namespace tindlemarsh::platform {
namespace {

using ProcessPrngFunction = BOOL(WINAPI*)(PBYTE, SIZE_T);

// The system's own generator on Windows 10 and later. Not every system has it (Wine has not),
// so it is looked up once at run time.
ProcessPrngFunction process_prng() {
  static const ProcessPrngFunction function = [] {
    HMODULE module = LoadLibraryExW(L"bcryptprimitives.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (module == nullptr) return ProcessPrngFunction(nullptr);
    return reinterpret_cast<ProcessPrngFunction>(
        reinterpret_cast<void*>(GetProcAddress(module, "ProcessPrng")));
  }();
  return function;
}

}  // namespace

bool fill_random(std::span<std::uint8_t> buffer) {
  if (buffer.empty()) return true;
  if (const auto prng = process_prng()) return prng(buffer.data(), buffer.size()) != FALSE;
  if (buffer.size() > static_cast<std::size_t>(ULONG_MAX)) return false;
  return BCRYPT_SUCCESS(BCryptGenRandom(nullptr, buffer.data(), static_cast<ULONG>(buffer.size()),
                                        BCRYPT_USE_SYSTEM_PREFERRED_RNG));
}

}  // namespace tindlemarsh::platform
