#pragma once

#include <chrono>
#include <filesystem>

// Where installing an update means running the release's installer (Windows), the program
// hands over to it: the installer checks it can install, says so, and waits for the program
// to end before it replaces anything.
namespace tindlemarsh::platform {

// How long the installer may take to say it can install.
inline constexpr std::chrono::seconds kInstallerHandoverPatience{60};

enum class HandoverOutcome {
  // The installer is ready and waits for this program to end; end it now.
  Ready,
  // The installer did not start, or ended or stalled before it was ready (it is stopped);
  // nothing was replaced and this program goes on.
  Failed,
};

// Starts `installer` through the system's open verb with a normal window, asking it to start
// the program again when it is done, and waits for its word.
HandoverOutcome hand_over_to_installer(
    const std::filesystem::path& installer,
    std::chrono::milliseconds patience = kInstallerHandoverPatience);

}  // namespace tindlemarsh::platform
