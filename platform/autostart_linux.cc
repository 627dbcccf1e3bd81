/*
 * Keeps the user's sign-in entry as a desktop file. Writing turns a path into a quoted, then
 * escaped Exec value and replaces the file whole; reading takes the first Exec line and undoes the
 * two layers in reverse order. Reading, writing and removing all find the file through
 * entry_file(), which looks at the environment on each call, so nothing is kept in between.
 * autostart_command() and exec_program() must change together, or a written entry would not read
 * back as the same path.
 */
#include "platform/autostart.h"

#include <glib.h>

#include <cstdlib>
#include <fstream>
#include <system_error>

#include "platform/atomic_file.h"
#include "platform/identity.h"

namespace tindlemarsh::platform {
namespace {

constexpr char kNotUtf8[] =
    "The program's path is not UTF-8 text, which a desktop entry cannot hold.";

// An unset variable and an empty one both give an empty path, so callers have one test for
// absence.
std::filesystem::path environment_path(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::filesystem::path() : std::filesystem::path(value);
}

// <config folder>/autostart/<application id>.desktop
tl::expected<std::filesystem::path, std::string> entry_file() {
  // The XDG rules ignore relative values.
  std::filesystem::path base = environment_path("XDG_CONFIG_HOME");
  if (base.empty() || !base.is_absolute()) {
    const std::filesystem::path home = environment_path("HOME");
    // A relative HOME is refused as well; the entry would otherwise land under the current working
    // folder.
    if (home.empty() || !home.is_absolute()) {
      return tl::unexpected(std::string("The per-user settings folder could not be found."));
    }
    base = home / ".config";
  }
  return base / "autostart" / (std::string(kApplicationId) + ".desktop");
}

// The Exec value's string escapes, applied after its quoting.
std::string escape_value(const std::string& text) {
  std::string escaped;
  for (char c : text) {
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

// The reverse of escape_value(). It also reads \s as a space, which escape_value() itself does not
// write.
std::string unescape_value(const std::string& value) {
  std::string text;
  for (std::size_t i = 0; i < value.size(); ++i) {
    // A backslash at the very end has nothing to escape and is kept; this test also keeps the ++i
    // below in range.
    if (value[i] != '\\' || i + 1 == value.size()) {
      text += value[i];
      continue;
    }
    switch (value[++i]) {
      case 's':
        text += ' ';
        break;
      case 'n':
        text += '\n';
        break;
      case 't':
        text += '\t';
        break;
      case 'r':
        text += '\r';
        break;
      default:
        // Any other escaped character stands for itself, which is how a doubled backslash becomes
        // a single one.
        text += value[i];
    }
  }
  return text;
}

// The program of an Exec value: its first argument, unquoted, with "%%" read as "%".
std::filesystem::path exec_program(const std::string& value) {
  // The string escapes were applied last, so they come off first: \\$ in the file becomes \$ here,
  // and the loop below reads that as $.
  const std::string command = unescape_value(value);
  std::string argument;
  if (!command.empty() && command.front() == '"') {
    std::size_t i = 1;
    for (; i < command.size() && command[i] != '"'; ++i) {
      // Steps over the backslash so that an escaped quote is added as text and does not end the
      // loop.
      if (command[i] == '\\' && i + 1 < command.size()) ++i;
      argument += command[i];
    }
    if (i == command.size()) return {};  // the quote is never closed
  } else {
    argument = command.substr(0, command.find(' '));
  }
  std::string program;
  for (std::size_t i = 0; i < argument.size(); ++i) {
    program += argument[i];
    // Skips the second half of a pair, so %%u gives %u; a single % is kept as it is.
    if (argument[i] == '%' && i + 1 < argument.size() && argument[i + 1] == '%') ++i;
  }
  return program;
}

}  // namespace

tl::expected<std::string, std::string> autostart_command(const std::filesystem::path& program) {
  const std::string& path = program.native();
  if (!g_utf8_validate(path.data(), static_cast<gssize>(path.size()), nullptr)) {
    return tl::unexpected(std::string(kNotUtf8));
  }
  // One argument in double quotes with the quoting characters escaped, "%" doubled (it starts a
  // field code), and then the string escapes every value of the file takes.
  std::string quoted = "\"";
  // For example, a$b%c becomes "a\$b%%c" here, and escape_value() then makes it "a\\$b%%c".
  for (char c : path) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';
    quoted += c;
  }
  quoted += '"';
  return escape_value(quoted);
}

tl::expected<std::optional<std::filesystem::path>, std::string> autostart_program() {
  const auto file = entry_file();
  if (!file) return tl::unexpected(file.error());
  std::ifstream entry(*file, std::ios::binary);
  if (!entry) {
    std::error_code error;
    // No entry is a normal answer, but an entry that exists and will not open is a failure.
    // exists() leaves `error` clear when the file is simply not there.
    if (!std::filesystem::exists(*file, error) && !error) return std::nullopt;
    return tl::unexpected(error ? error.message()
                                : std::string("The sign-in entry could not be read."));
  }
  std::string line;
  while (std::getline(entry, line)) {
    if (line.rfind("Exec=", 0) == 0) return exec_program(line.substr(5));
  }
  // Without an Exec line the path is empty, which renew_autostart() treats like a program that is
  // gone.
  return std::filesystem::path();
}

tl::expected<void, std::string> enable_autostart(const std::filesystem::path& program) {
  // Checked before any folder is made, so a refused path leaves the disk as it was.
  const auto command = autostart_command(program);
  if (!command) return tl::unexpected(command.error());
  const auto file = entry_file();
  if (!file) return tl::unexpected(file.error());
  std::error_code error;
  std::filesystem::create_directories(file->parent_path(), error);
  if (error) return tl::unexpected(error.message());
  auto temporary = *file;
  // Beside the entry, because a rename cannot cross file systems.
  temporary += ".tmp";
  const std::string text =
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Name=" +
      std::string(kProductName) +
      "\n"
      "Exec=" +
      *command +
      "\n"
      "Terminal=false\n"
      "X-GNOME-Autostart-enabled=true\n";
  auto written = replace_file_durably(*file, temporary, text);
  // Clears up what a failed write or rename left. The removal's own outcome is dropped, so the
  // caller gets the first failure.
  if (!written) std::filesystem::remove(temporary, error);
  return written;
}

tl::expected<void, std::string> disable_autostart() {
  const auto file = entry_file();
  if (!file) return tl::unexpected(file.error());
  std::error_code error;
  // A missing file makes remove() return false with `error` clear, so removing an absent entry
  // succeeds.
  std::filesystem::remove(*file, error);
  if (error) return tl::unexpected(error.message());
  return {};
}

}  // namespace tindlemarsh::platform
