#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace tindlemarsh::shell {

// A long answer does not travel inside the channel's message: WebKit copies a message's text
// on its way to the page (into a script value, serialized, and again in the page), which for a
// whole history takes longer than reading it. The message says where the answer waits instead,
// "fetch:<path>", and the page fetches it once from its own origin. An answer with an early part
// (see answer_framing.h) waits as that part, its header line first, and as the answer's text
// alone, "fetch:<early path>,<path>": the page reads and draws the early part before it fetches
// the whole, whose arrival would keep it from drawing, and parses the whole as it reads it.
class FetchedAnswers {
 public:
  // Answers from this size on wait to be fetched.
  static constexpr std::size_t kFetchedFrom = 1024 * 1024;
  // Where they wait, under the page's own origin.
  static constexpr std::string_view kPath = "/answer/";
  static constexpr std::string_view kMessagePrefix = "fetch:";
  static constexpr char kPathSeparator = ',';

  // What the page's message is answered with: `framed` itself when it is short, else where it
  // waits. Short too when no unguessable name can be made for it.
  std::string hand_over(std::string framed);
  // The answer waiting at `path` (an asset path), taken: each is fetched once.
  std::optional<std::string> take(std::string_view path);

 private:
  // A page that goes away unanswered leaves its answers: only the newest few texts are kept (an
  // answer with an early part is two).
  static constexpr std::size_t kMostWaiting = 8;
  std::deque<std::pair<std::string, std::string>> waiting_;  // path, answer; oldest first
};

}  // namespace tindlemarsh::shell
