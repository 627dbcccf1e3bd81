#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tindlemarsh::support {

// Part of a text kept alive by whoever shares `owner`. The bytes a piece shows never change
// while any piece shows them, so two pieces at the same address read the same.
struct TextPiece {
  std::shared_ptr<const std::string> owner;
  std::string_view text;  // inside *owner
};

// A text handed on as pieces rather than one string: a long answer that repeats most of the
// one before it (every stored event, each time) passes from the queue to the page without
// being copied, and what it repeats is known without being read.
class PiecedText {
 public:
  PiecedText() = default;
  PiecedText(std::string text) { append(std::move(text)); }        // NOLINT: a text is one piece
  PiecedText(const char* text) : PiecedText(std::string(text)) {}  // NOLINT: likewise

  void append(std::string text);
  void append(TextPiece piece);
  // Appends the inside of the answer's top-level list `key`: its items, separated by commas. A
  // reader that holds an earlier answer whose list ends the same way takes only the new items.
  void append_list(std::string key, TextPiece items);

  // Where the marked list is, if there is one.
  struct List {
    std::string key;
    std::size_t piece = 0;
  };
  const std::optional<List>& list() const { return list_; }

  std::size_t size() const { return size_; }
  std::span<const TextPiece> pieces() const { return pieces_; }
  // The whole text in one string (a copy).
  std::string joined() const;

 private:
  std::vector<TextPiece> pieces_;
  std::size_t size_ = 0;
  std::optional<List> list_;
};

}  // namespace tindlemarsh::support
