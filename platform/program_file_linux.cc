/*
 * Works out the program's file from what the kernel shows under /proc and from PATH.
 * installed_program_file() first resolves the first argument through find_program() and turns to
 * /proc/self/exe only when that finds nothing. The order matters after an upgrade: the link then
 * names the replaced file, while the argument still leads to the new one.
 */
#include "platform/program_file.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/program_search_linux.h"

namespace tindlemarsh::platform {
namespace {

constexpr char kNotFound[] = "The program's installed file could not be found.";
// What the kernel adds to a running program's name once its file is replaced or removed.
constexpr std::string_view kGone = " (deleted)";

// Both tests are needed, since X_OK also succeeds on folders that may be searched. A failed query
// counts as no.
bool is_executable_file(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(path, error) && ::access(path.c_str(), X_OK) == 0;
}

// The first argument this process was started with.
std::string first_argument() {
  std::ifstream command_line("/proc/self/cmdline", std::ios::binary);
  std::string argument;
  // Arguments are separated by null bytes, so this stops after the first. If nothing can be read
  // the text stays empty, and find_program() finds nothing.
  std::getline(command_line, argument, '\0');
  return argument;
}

}  // namespace

std::optional<std::filesystem::path> find_program(std::string_view name,
                                                  const std::filesystem::path& working_folder,
                                                  std::string_view search_path) {
  if (name.empty()) return std::nullopt;
  if (name.find('/') != std::string_view::npos) {
    // Joining drops `working_folder` when `name` is absolute, so both kinds of path are handled
    // here.
    const auto path = (working_folder / name).lexically_normal();
    if (is_executable_file(path)) return path;
    return std::nullopt;
  }
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = search_path.find(':', start);
    // For the last folder `end` is npos and substr() takes the rest. After a trailing colon
    // `start` equals the size, which is still allowed and gives an empty folder.
    const std::string_view folder = search_path.substr(start, end - start);
    const auto path =
        (folder.empty() ? working_folder : working_folder / folder).lexically_normal() / name;
    if (is_executable_file(path)) return path;
    if (end == std::string_view::npos) return std::nullopt;
    start = end + 1;
  }
}

std::filesystem::path running_program_file() {
  std::error_code error;
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  // A replaced file's link text ends in kGone and normally names no file, so the answer is then
  // empty.
  if (error || !std::filesystem::is_regular_file(path, error)) return {};
  return path;
}

tl::expected<std::filesystem::path, std::string> installed_program_file() {
  std::error_code error;
  const auto working_folder = std::filesystem::current_path(error);
  const char* search_path = std::getenv("PATH");
  if (!error) {
    if (auto found = find_program(first_argument(), working_folder,
                                  search_path != nullptr ? search_path : "/bin:/usr/bin")) {
      return *found;
    }
  }
  // Started under another name: the running file, unless it has been replaced since.
  const auto running = std::filesystem::read_symlink("/proc/self/exe", error);
  const std::string& name = running.native();
  // A successful read_symlink() has cleared any error left by current_path(). The size is tested
  // first because the subtraction would wrap round for a shorter name.
  if (error ||
      (name.size() >= kGone.size() &&
       name.compare(name.size() - kGone.size(), kGone.size(), kGone) == 0) ||
      !is_executable_file(running)) {
    return tl::unexpected(std::string(kNotFound));
  }
  return running;
}

bool installed_for_every_user(const std::filesystem::path&) { return false; }

}  // namespace tindlemarsh::platform
