#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "shell/webview_shell.h"
#include "support/pieced_text.h"

namespace tindlemarsh::shell {

// Writes the reply text the page's channel reads. A large answer repeats most of the one before
// it (every stored event, each time), so the newest large answer is kept on both sides as the base
// and the next one travels as its change when the page says it holds that one:
//   {"ok":true,"value":…}                       a small answer, as it is
//   {"ok":false,"error":"…"}                    a refusal
//   {"ok":true,"id":N,"units":U}\n<text>          a large answer, whole; the page keeps it as base
//   N
//   {"ok":true,"id":N,"units":U,"base":B,"head":H,"tailFrom":T}\n<middle>
//                                               a large answer as the change to base answer B
// U is the answer's length in UTF-16 units, which the page checks. An answer with a marked list
// (support::PiecedText::append_list) names it and says where it is, in units of the answer:
//   "list":"key","listFrom":F,"listTo":L     the list's inside is [F, L)
// The page keeps the list's items, parsed, but not their text. So an answer whose base has a
// list goes as its change only when its list ends with the whole list of the base answer and
// the change keeps that list in its tail; it then also says where the new items end:
//   "listNewTo":N                             the new items are [F, N)
// and the page parses only those and what lies outside the list. A whole answer
// whose list has more than kEarlyItems items also says where the first of them end, so that a
// page reading it as it arrives can show those before the rest is in:
//   "early":E,"closing":"…"                 units [0, E) of the text, then the closing text (all
//                                           that follows the list), read as an answer of its own
// Runs on one thread.
// Where the inside of an answer's marked list is: [from_units, to_units) in UTF-16 units, after
// `from_bytes` bytes of the answer.
struct ListPlace {
  std::size_t from_units = 0;
  std::size_t to_units = 0;
  std::size_t from_bytes = 0;
};

class AnswerFraming {
 public:
  // Answers from this size on are kept as the base of the next.
  static constexpr std::size_t kBaseFrom = 64 * 1024;
  // How many of a whole answer's first list items its early part holds: a screen's worth and
  // more, read in a few milliseconds.
  static constexpr std::size_t kEarlyItems = 1000;

  // `page_holds`: the base answer the page named when it sent the command.
  std::string frame(CommandReply answer, std::optional<std::uint64_t> page_holds);

 private:
  struct Base {
    std::uint64_t id = 0;
    support::PiecedText text;  // shares the queue's buffers rather than copying them
    std::size_t units = 0;
    std::optional<ListPlace> list;
  };
  std::optional<Base> base_;
  std::uint64_t last_id_ = 0;
};

}  // namespace tindlemarsh::shell
