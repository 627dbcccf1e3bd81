/*
 * Collects a text as shared pieces and keeps its total size, leaving out empty pieces.
 */
#include "support/pieced_text.h"

namespace tindlemarsh::support {

void PiecedText::append(std::string text) {
  if (text.empty()) return;
  auto owner = std::make_shared<const std::string>(std::move(text));
  // The view stays valid when owner is moved, since the string itself does not move.
  const std::string_view all(*owner);
  append(TextPiece{std::move(owner), all});
}

void PiecedText::append(TextPiece piece) {
  if (piece.text.empty()) return;
  size_ += piece.text.size();
  pieces_.push_back(std::move(piece));
}

void PiecedText::append_list(std::string key, TextPiece items) {
  if (items.text.empty()) return;
  // Taken before the append, so the index is that of the piece about to be added. A later list
  // replaces this mark, and an empty one leaves it as it was.
  list_ = List{std::move(key), pieces_.size()};
  append(std::move(items));
}

std::string PiecedText::joined() const {
  std::string out;
  out.reserve(size_);
  for (const auto& piece : pieces_) out.append(piece.text);
  return out;
}

}  // namespace tindlemarsh::support
