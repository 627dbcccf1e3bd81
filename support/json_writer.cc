/*
 * Appends JSON to the caller's string as the calls arrive, with no tree in between. One flag,
 * needs_comma_, is enough for nested output: an opening or a key clears it, and a value or a
 * closing sets it. The writer does not check nesting, so callers must pair each begin with its end
 * and follow each key with one value. Texts and keys both pass through write_string, which does
 * the escaping.
 */
#include "support/json_writer.h"

#include <cstdio>

#include "support/utf8.h"

namespace tindlemarsh::support {
namespace {

constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

// The length of the valid UTF-8 sequence at the start of `text`, or 0 when it is not valid.
std::size_t valid_sequence_length(std::string_view text) {
  const auto character = decode_utf8(text);
  return character ? character->length : 0;
}

}  // namespace

// Called before each element or key. For two members, the first key writes no comma and its value
// sets the flag, so the second key writes one.
void JsonWriter::separate() {
  if (needs_comma_) out_.push_back(',');
  needs_comma_ = true;
}

JsonWriter& JsonWriter::begin_object() {
  separate();
  out_.push_back('{');
  needs_comma_ = false;
  return *this;
}

JsonWriter& JsonWriter::end_object() {
  out_.push_back('}');
  // The closed object is itself an element of whatever encloses it, so a sibling that follows
  // needs a comma.
  needs_comma_ = true;
  return *this;
}

JsonWriter& JsonWriter::begin_array() {
  separate();
  out_.push_back('[');
  needs_comma_ = false;
  return *this;
}

JsonWriter& JsonWriter::end_array() {
  out_.push_back(']');
  needs_comma_ = true;
  return *this;
}

JsonWriter& JsonWriter::key(std::string_view name) {
  separate();
  write_string(name);
  out_.push_back(':');
  // The value belongs to this key, so no comma may come between them.
  needs_comma_ = false;
  return *this;
}

JsonWriter& JsonWriter::value(std::string_view text) {
  separate();
  write_string(text);
  return *this;
}

JsonWriter& JsonWriter::value(const std::optional<std::string>& text) {
  return text ? value(std::string_view(*text)) : null();
}

JsonWriter& JsonWriter::value(std::int64_t number) {
  separate();
  out_.append(std::to_string(number));
  return *this;
}

JsonWriter& JsonWriter::null() {
  separate();
  out_.append("null");
  return *this;
}

JsonWriter& JsonWriter::value(const std::vector<std::string>& texts) {
  begin_array();
  for (const auto& text : texts) value(std::string_view(text));
  return end_array();
}

// Escapes what JSON requires; text that is not valid UTF-8 (only possible in a file changed
// outside the program) is written with replacement characters rather than failing the snapshot.
void JsonWriter::write_string(std::string_view text) {
  out_.push_back('"');
  std::size_t i = 0;
  while (i < text.size()) {
    // Unsigned, so that bytes from 0x80 up do not compare as negative and pass for control
    // characters.
    const auto c = static_cast<std::uint8_t>(text[i]);
    if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') {
      // Plain ASCII is copied a run at a time rather than byte by byte.
      std::size_t run = i + 1;
      while (run < text.size()) {
        const auto next = static_cast<std::uint8_t>(text[run]);
        if (next < 0x20 || next >= 0x80 || next == '"' || next == '\\') break;
        ++run;
      }
      out_.append(text.substr(i, run - i));
      i = run;
      continue;
    }
    switch (c) {
      case '"':
        out_.append("\\\"");
        break;
      case '\\':
        out_.append("\\\\");
        break;
      case '\b':
        out_.append("\\b");
        break;
      case '\f':
        out_.append("\\f");
        break;
      case '\n':
        out_.append("\\n");
        break;
      case '\r':
        out_.append("\\r");
        break;
      case '\t':
        out_.append("\\t");
        break;
      default:
        if (c < 0x20) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
          out_.append(escaped);
        } else {
          const std::size_t length = valid_sequence_length(text.substr(i));
          if (length == 0) {
            out_.append(kReplacementCharacter);
            // Moves on by a single byte, so a cut sequence such as E2 82 gives two replacement
            // characters and any valid text after it is kept.
            i += 1;
            continue;
          }
          out_.append(text.substr(i, length));
          i += length;
          continue;
        }
    }
    ++i;
  }
  out_.push_back('"');
}

}  // namespace tindlemarsh::support
