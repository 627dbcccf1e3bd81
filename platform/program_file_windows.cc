/*
 * Asks the system for the running program's path, which serves as the installed one too.
 * installed_for_every_user() compares a path part by part with the program folders the system
 * reports. It looks at names alone, so the path need not exist.
 */
#include "platform/program_file.h"

// clang-format off
#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>
// clang-format on

#include <string>

namespace tindlemarsh::platform {
namespace {

std::filesystem::path known_folder(const KNOWNFOLDERID& id) {
  PWSTR folder = nullptr;
  const HRESULT result = SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &folder);
  std::filesystem::path path;
  if (SUCCEEDED(result) && folder != nullptr) path = std::filesystem::path(folder);
  // The text is the caller's to free, even after a failure; null is allowed. `path` already has
  // its own copy.
  CoTaskMemFree(folder);
  return path;
}

// Whether `path` is `folder` or lies below it, naming each part as Windows compares names:
// without regard to case.
bool lies_in(const std::filesystem::path& path, const std::filesystem::path& folder) {
  // A folder that could not be found arrives empty. Without this check the loop would compare
  // nothing and every path would count as inside.
  if (folder.empty() || !folder.is_absolute()) return false;
  // Resolves ".." first: C:\Program Files\..\Users becomes C:\Users, which is outside.
  const auto inner = path.lexically_normal();
  const auto outer = folder.lexically_normal();
  auto part = inner.begin();
  for (const auto& folder_part : outer) {
    if (folder_part.empty()) continue;  // a trailing separator
    if (part == inner.end()) return false;
    const std::wstring& a = part->native();
    const std::wstring& b = folder_part.native();
    // Whole parts are compared, so "Program Files Extra" does not match "Program Files".
    if (CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                             static_cast<int>(b.size()), TRUE) != CSTR_EQUAL) {
      return false;
    }
    ++part;
  }
  return true;
}

}  // namespace

std::filesystem::path running_program_file() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    // A full result is shorter than the buffer, as the length leaves out the final null; a cut one
    // returns the buffer's size. With 260 characters of room, a path of 259 fits and one of 260
    // goes round again.
    if (length < path.size()) {
      path.resize(length);
      return std::filesystem::path(path);
    }
    // Cut short: try again with room for the longest path the system allows.
    if (path.size() >= 32768) return {};
    path.resize(32768);
  }
}

tl::expected<std::filesystem::path, std::string> installed_program_file() {
  auto program = running_program_file();
  if (program.empty()) {
    return tl::unexpected(std::string("The program's installed file could not be found."));
  }
  return program;
}

bool installed_for_every_user(const std::filesystem::path& program) {
  if (program.empty() || !program.is_absolute()) return false;
  return lies_in(program, known_folder(FOLDERID_ProgramFiles)) ||
         lies_in(program, known_folder(FOLDERID_ProgramFilesX86));
}

}  // namespace tindlemarsh::platform
