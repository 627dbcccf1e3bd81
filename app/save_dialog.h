#pragma once

#include "state/save_location.h"

namespace tindlemarsh::app {

// The desktop's own save dialog (through the desktop portal where there is one), modal over the
// program's window, asking before it replaces a file.
class DesktopSaveDialog final : public state::SaveLocationChooser {
 public:
  std::optional<std::filesystem::path> choose(std::string_view suggested_name) override;
};

}  // namespace tindlemarsh::app
