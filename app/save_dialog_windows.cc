/*
 * Runs the Windows common save dialog through COM and returns the file path picked in it. Setup,
 * showing and reading the result form one chain in which a failing call ends with nullopt, the
 * same answer as a cancelled dialog; only the starting folder may fail without ending it. Held
 * releases the COM objects on each of these exits. The calling thread needs COM initialised
 * beforehand.
 */
#include "app/save_dialog.h"

#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <optional>
#include <string>

#include "app/save_folder.h"
#include "platform/system_text_windows.h"

namespace tindlemarsh::app {
namespace {

// Released when it leaves scope.
template <typename Interface>
class Held {
 public:
  ~Held() {
    if (object_ != nullptr) object_->Release();
  }
  // For calls that hand back an interface through a pointer. It does not release what is already
  // held, so use it once, while still empty.
  Interface** out() { return &object_; }
  Interface* operator->() const { return object_; }
  Interface* get() const { return object_; }

 private:
  Interface* object_ = nullptr;
};

std::optional<std::filesystem::path> known_folder(REFKNOWNFOLDERID id) {
  PWSTR path = nullptr;
  std::optional<std::filesystem::path> found;
  if (SUCCEEDED(SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &path))) found.emplace(path);
  // Needed after a failure as well; a null path is accepted.
  CoTaskMemFree(path);
  return found;
}

}  // namespace

std::optional<std::filesystem::path> DesktopSaveDialog::choose(std::string_view suggested_name) {
  Held<IFileSaveDialog> dialog;
  if (FAILED(CoCreateInstance(CLSID_FileSaveDialog, nullptr, CLSCTX_INPROC_SERVER,
                              IID_IFileSaveDialog, reinterpret_cast<void**>(dialog.out())))) {
    return std::nullopt;
  }
  const COMDLG_FILTERSPEC types[] = {{L"CSV files", L"*.csv"}};
  const std::wstring name = platform::windows::widen(suggested_name);
  FILEOPENDIALOGOPTIONS options = 0;
  // The options are read before they are added to, so the dialog's defaults stay set.
  // FOS_FORCEFILESYSTEM limits the choice to file system items, which SIGDN_FILESYSPATH below
  // relies on.
  if (FAILED(dialog->SetTitle(L"Export my record")) || FAILED(dialog->SetFileTypes(1, types)) ||
      FAILED(dialog->SetDefaultExtension(L"csv")) || FAILED(dialog->SetFileName(name.c_str())) ||
      FAILED(dialog->GetOptions(&options)) ||
      FAILED(dialog->SetOptions(options | FOS_OVERWRITEPROMPT | FOS_FORCEFILESYSTEM))) {
    return std::nullopt;
  }
  // The worker's Documents folder, else the profile folder, unless the dialog remembers a later
  // choice.
  const std::filesystem::path folder =
      save_dialog_folder(known_folder(FOLDERID_Documents),
                         known_folder(FOLDERID_Profile).value_or(std::filesystem::path()));
  Held<IShellItem> start;
  if (!folder.empty() &&
      SUCCEEDED(SHCreateItemFromParsingName(folder.c_str(), nullptr, IID_IShellItem,
                                            reinterpret_cast<void**>(start.out())))) {
    dialog->SetDefaultFolder(start.get());
  }
  // Over the program's window, which is the active one when the worker asks.
  if (FAILED(dialog->Show(GetActiveWindow()))) return std::nullopt;  // cancelled, too
  Held<IShellItem> item;
  if (FAILED(dialog->GetResult(item.out()))) return std::nullopt;
  PWSTR path = nullptr;
  if (FAILED(item->GetDisplayName(SIGDN_FILESYSPATH, &path))) return std::nullopt;
  std::filesystem::path chosen(path);
  // `chosen` has its own copy by now, so the shell's buffer can go.
  CoTaskMemFree(path);
  return chosen;
}

}  // namespace tindlemarsh::app
