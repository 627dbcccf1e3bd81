#include "platform/autostart.h"

#include <cstdlib>
#include <system_error>

#include "platform/atomic_file.h"
#include "platform/identity.h"

namespace tindlemarsh::platform {
namespace {

std::filesystem::path environment_path(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::filesystem::path() : std::filesystem::path(value);
}

// An argument of the Exec key: in double quotes with the quoting characters escaped, "%" doubled
// (it starts a field code), and then the string escapes every value of the file takes.
std::string exec_argument(const std::string& argument) {
  std::string quoted = "\"";
  for (char c : argument) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';
    quoted += c;
  }
  quoted += '"';
  std::string escaped;
  for (char c : quoted) {
    switch (c) {
      case '\\':
        escaped += "\\\\";
        break;
      case '\n':
        escaped += "\\n";
        break;
      case '\t':
        escaped += "\\t";
        break;
      case '\r':
        escaped += "\\r";
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}

}  // namespace

tl::expected<AutostartEntry, std::string> running_program_autostart_entry() {
  // The XDG rules ignore relative values.
  std::filesystem::path base = environment_path("XDG_CONFIG_HOME");
  if (base.empty() || !base.is_absolute()) {
    const std::filesystem::path home = environment_path("HOME");
    if (home.empty() || !home.is_absolute()) {
      return tl::unexpected(std::string("The per-user settings folder could not be found."));
    }
    base = home / ".config";
  }
  std::error_code error;
  auto program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return tl::unexpected(error.message());
  return AutostartEntry{base / "autostart" / (std::string(kApplicationId) + ".desktop"),
                        std::move(program)};
}

std::string autostart_entry_text(const std::filesystem::path& program) {
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=" +
         std::string(kProductName) +
         "\n"
         "Exec=" +
         exec_argument(program.string()) +
         "\n"
         "Terminal=false\n"
         "X-GNOME-Autostart-enabled=true\n";
}

bool autostart_entry_exists(const AutostartEntry& entry) {
  std::error_code error;
  return std::filesystem::is_regular_file(entry.file, error);
}

tl::expected<void, std::string> write_autostart_entry(const AutostartEntry& entry) {
  std::error_code error;
  std::filesystem::create_directories(entry.file.parent_path(), error);
  if (error) return tl::unexpected(error.message());
  auto temporary = entry.file;
  temporary += ".tmp";
  auto written = replace_file_durably(entry.file, temporary, autostart_entry_text(entry.program));
  if (!written) std::filesystem::remove(temporary, error);
  return written;
}

tl::expected<void, std::string> remove_autostart_entry(const AutostartEntry& entry) {
  std::error_code error;
  std::filesystem::remove(entry.file, error);
  if (error) return tl::unexpected(error.message());
  return {};
}

}  // namespace tindlemarsh::platform
