/*
 * Turns the kind of an update failure into one fixed English sentence for display, with no details
 * of the cause added.
 */
#include "update/update_error.h"

namespace tindlemarsh::update {

std::string UpdateError::display_text() const {
  // There is no default label, so a compiler that warns about unhandled enumerators can point here
  // when a kind is added.
  switch (kind_) {
    case Kind::NotConfigured:
      return "Updates are not configured for this build.";
    case Kind::ChannelUnreachable:
      return "The update channel could not be reached.";
    case Kind::ChannelRefused:
      return "The update channel answered with an error.";
    case Kind::InvalidManifest:
      return "The update manifest could not be read.";
    case Kind::NoReleaseForPlatform:
      return "The update manifest has no release for this platform.";
    case Kind::NoReleaseChecked:
      return "Check for an update before installing.";
    case Kind::NotDownloaded:
      return "Download the update before installing it.";
    case Kind::DownloadFailed:
      return "The update could not be downloaded.";
    case Kind::InvalidSignature:
      return "The update's signature is not valid, so it was not installed.";
    case Kind::InstallFolderNotWritable:
      return "The program's folder is not writable, so the update cannot be installed.";
    case Kind::InstallFailed:
      return "The signed update could not be installed.";
    case Kind::RestartFailed:
      return "The program could not be restarted.";
  }
  // Reached only if kind_ holds a value that no case names. The function must still return a
  // string, so it gives the same text as InstallFailed.
  return "The signed update could not be installed.";
}

}  // namespace tindlemarsh::update
