#include "support/json_writer.h"

#include <array>
#include <charconv>
#include <cstdio>

#include "support/utf8.h"

namespace tindlemarsh::support {
namespace {

constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

// The bytes a JSON string holds as they are: printable ASCII but the quote and the backslash.
constexpr auto kPlain = [] {
  std::array<bool, 256> plain{};
  for (int c = 0x20; c < 0x80; ++c) plain[c] = c != '"' && c != '\\';
  return plain;
}();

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
  char digits[24];
  const auto written = std::to_chars(digits, digits + sizeof digits, number);
  out_.append(digits, written.ptr);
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
    // A snapshot is mostly plain ASCII: it is copied a run at a time.
    std::size_t run = i;
    while (run < text.size() && kPlain[static_cast<std::uint8_t>(text[run])]) ++run;
    if (run > i) {
      out_.append(text.data() + i, run - i);
      i = run;
      continue;
    }
    const auto c = static_cast<std::uint8_t>(text[i]);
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
