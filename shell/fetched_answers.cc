#include "shell/fetched_answers.h"

#include <algorithm>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/uuid.h"

namespace tindlemarsh::shell {
namespace {

// A held answer's header line is short; a longer first line is no header.
constexpr std::size_t kLongestHeader = 4096;

// Where a framed answer's header line ends and its early part (that line, then the text whose
// length in UTF-16 units the header names "early") ends, in bytes. None when it has no early
// part.
struct EarlyPartEnd {
  std::size_t header = 0;
  std::size_t early = 0;
};
std::optional<EarlyPartEnd> early_part_end(std::string_view framed) {
  const auto line_end = framed.substr(0, kLongestHeader).find('\n');
  if (line_end == std::string_view::npos) return std::nullopt;
  const auto header = nlohmann::json::parse(framed.substr(0, line_end), nullptr, false);
  if (!header.is_object() || !header.contains("early") || !header["early"].is_number_unsigned()) {
    return std::nullopt;
  }
  // The text is valid UTF-8 (the framing counted its units): a four-byte character is two.
  auto units = header["early"].get<std::size_t>();
  std::size_t at = line_end + 1;
  while (units > 0 && at < framed.size()) {
    const auto lead = static_cast<unsigned char>(framed[at]);
    const std::size_t bytes = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    units -= std::min<std::size_t>(units, bytes == 4 ? 2 : 1);
    at += bytes;
  }
  return EarlyPartEnd{line_end, at};
}

}  // namespace

std::string FetchedAnswers::hand_over(std::string framed) {
  if (framed.size() < kFetchedFrom) return framed;
  const auto split = early_part_end(framed);
  const std::size_t count = split && split->early < framed.size() ? 2 : 1;
  std::vector<std::string> paths;
  for (std::size_t i = 0; i < count; ++i) {
    const auto name = support::random_uuid_v4();
    if (!name) return framed;
    paths.push_back(std::string(kPath) + name->to_string());
  }
  std::vector<std::string> parts;
  if (count == 2) {
    // The whole after its early part is the answer's text alone, which the page parses as it
    // reads it: it then never holds that text as a string of its own.
    parts.push_back(framed.substr(0, split->early));
    framed.erase(0, split->header + 1);
  }
  parts.push_back(std::move(framed));

  std::string message(kMessagePrefix);
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (waiting_.size() == kMostWaiting) waiting_.pop_front();
    waiting_.emplace_back(paths[i], std::move(parts[i]));
    if (i > 0) message.push_back(kPathSeparator);
    message.append(paths[i]);
  }
  return message;
}

std::optional<std::string> FetchedAnswers::take(std::string_view path) {
  const auto found = std::ranges::find(waiting_, path, &std::pair<std::string, std::string>::first);
  if (found == waiting_.end()) return std::nullopt;
  std::string answer = std::move(found->second);
  waiting_.erase(found);
  return answer;
}

}  // namespace tindlemarsh::shell
