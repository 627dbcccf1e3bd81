#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

namespace tindlemarsh::model {

inline constexpr std::size_t kWorkContextMaxChars = 160;
inline constexpr std::size_t kNoteMaxChars = 1000;

// Removes leading and trailing characters with the Unicode White_Space property. The text must
// be valid UTF-8.
std::string_view trim_unicode_white_space(std::string_view text);

// Unicode code points in valid UTF-8 text.
std::size_t count_code_points(std::string_view text);

// Trims; empty becomes absent; longer than `limit` code points fails with
// "Keep the {label} under {limit} characters.".
tl::expected<std::optional<std::string>, std::string> normalize_optional_text(
    const std::optional<std::string>& value, std::size_t limit, std::string_view label);

}  // namespace tindlemarsh::model
