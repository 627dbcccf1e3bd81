#include "worker_record/record_file.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <system_error>

#include "platform/atomic_file.h"
#include "platform/random_source.h"

namespace tindlemarsh::worker_record {
namespace {

// A name no one else uses in that folder, so that a file of the worker's is never overwritten on
// the way.
tl::expected<std::filesystem::path, std::string> temporary_beside(
    const std::filesystem::path& target) {
  std::array<std::uint8_t, 8> random{};
  if (!platform::fill_random(random)) {
    return tl::unexpected(std::string("The system's random source failed."));
  }
  std::string suffix;
  for (const auto byte : random) {
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02x", byte);
    suffix += hex;
  }
  return target.parent_path() / ("." + target.filename().string() + "." + suffix + ".partial");
}

}  // namespace

tl::expected<void, std::string> write_file_whole(const std::filesystem::path& target,
                                                 std::string_view content) {
  auto temporary = temporary_beside(target);
  if (!temporary) return tl::unexpected(temporary.error());
  auto written = platform::replace_file_durably(target, *temporary, content);
  if (!written) {
    std::error_code ignored;
    std::filesystem::remove(*temporary, ignored);
  }
  return written;
}

}  // namespace tindlemarsh::worker_record
