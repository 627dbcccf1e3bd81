#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/pieced_text.h"
#include "platform/webview/webview_shell.h"

namespace tindlemarsh::platform {

// Writes the reply text the page's channel reads. A large answer repeats most of the one before
// it (every stored event, each time), so the newest large answer is held on both sides and the
// next one travels as its change when the page says it holds that one:
//   {"ok":true,"value":…}                       a small answer, as it is
//   {"ok":false,"error":"…"}                    a refusal
//   {"ok":true,"id":N,"units":U}\n<text>          a large answer, whole; the page holds it as N
//   {"ok":true,"id":N,"units":U,"base":B,"head":H,"tailFrom":T}\n<middle>
//                                               a large answer as the change to held answer B
// U is the answer's length in UTF-16 units, which the page checks. An answer with a marked list
// (PiecedText::append_list) names it: "list":"key". When that list ends with the whole list of
// the held answer, the change also says where its new items are, in units of the answer:
//   "listFrom":F,"listNewTo":N,"listTo":L  the list's inside is [F, L), its new items [F, N)
// and the page parses only those, keeping the held answer's items as they are. Runs on one
// thread.
class AnswerFraming {
 public:
  // Answers from this size on are held.
  static constexpr std::size_t kHeldFrom = 64 * 1024;

  // `page_holds`: the held answer the page named when it sent the command.
  std::string frame(CommandAnswer answer, std::optional<std::uint64_t> page_holds);

 private:
  struct Held {
    std::uint64_t id = 0;
    PiecedText text;  // shares the queue's buffers rather than copying them
    std::size_t units = 0;
  };
  std::optional<Held> held_;
  std::uint64_t last_id_ = 0;
};

}  // namespace tindlemarsh::platform
