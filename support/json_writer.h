#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tindlemarsh::support {

// Writes compact JSON straight into a string, members in the order they are written. Used where
// the member order is fixed and the output is large: the runtime snapshot.
class JsonWriter {
 public:
  explicit JsonWriter(std::string& out) : out_(out) {}

  JsonWriter& begin_object();
  JsonWriter& end_object();
  JsonWriter& begin_array();
  JsonWriter& end_array();
  // The member's name; the next value written belongs to it.
  JsonWriter& key(std::string_view name);

  JsonWriter& value(std::string_view text);
  JsonWriter& value(const std::string& text) { return value(std::string_view(text)); }
  JsonWriter& value(const char* text) { return value(std::string_view(text)); }
  JsonWriter& value(const std::optional<std::string>& text);
  JsonWriter& value(std::int64_t number);
  JsonWriter& null();
  JsonWriter& value(const std::vector<std::string>& texts);

 private:
  void separate();
  void write_string(std::string_view text);

  std::string& out_;
  // Whether the open array or object already holds an element; false right after an opening.
  bool needs_comma_ = false;
};

}  // namespace tindlemarsh::support
