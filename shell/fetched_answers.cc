/*
 * Parks long framed replies in a short queue under random paths and gives each out once, by path.
 */
#include "shell/fetched_answers.h"

#include <algorithm>

#include "support/uuid.h"

namespace tindlemarsh::shell {

std::string FetchedAnswers::hand_over(std::string framed) {
  if (framed.size() < kFetchedFrom) return framed;
  const auto name = support::random_uuid_v4();
  // Nothing has been moved yet, so the reply can still go inside the message.
  if (!name) return framed;
  std::string path = std::string(kPath) + name->to_string();
  // Makes room first: a fifth unfetched answer pushes out the oldest.
  if (waiting_.size() == kMostWaiting) waiting_.pop_front();
  waiting_.emplace_back(path, std::move(framed));
  return std::string(kMessagePrefix) + path;
}

std::optional<std::string> FetchedAnswers::take(std::string_view path) {
  const auto found = std::ranges::find(waiting_, path, &std::pair<std::string, std::string>::first);
  if (found == waiting_.end()) return std::nullopt;
  std::string answer = std::move(found->second);
  waiting_.erase(found);
  return answer;
}

}  // namespace tindlemarsh::shell
