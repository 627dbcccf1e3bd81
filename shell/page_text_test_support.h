#pragma once

// Texts as the page holds them, for the tests of what the program sends it.

#include <glib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <string_view>

#include "support/pieced_text.h"

namespace tindlemarsh::shell::testing {

// The text as the page holds it: UTF-16.
inline std::u16string page_text(std::string_view utf8) {
  glong length = 0;
  gunichar2* units =
      g_utf8_to_utf16(utf8.data(), static_cast<glong>(utf8.size()), nullptr, &length, nullptr);
  EXPECT_NE(units, nullptr) << "not valid UTF-8";
  std::u16string text(reinterpret_cast<const char16_t*>(units), static_cast<std::size_t>(length));
  g_free(units);
  return text;
}

// What the page makes of a change to the text it holds.
inline std::u16string applied(std::u16string_view base, std::size_t head, std::string_view middle,
                              std::size_t tail_from) {
  return std::u16string(base.substr(0, head)) + page_text(middle) +
         std::u16string(base.substr(tail_from));
}

// The text in pieces cut at `cuts` (byte offsets, rising), wherever they fall.
inline support::PiecedText in_pieces(const std::string& text,
                                     std::initializer_list<std::size_t> cuts) {
  support::PiecedText pieces;
  std::size_t from = 0;
  for (std::size_t cut : cuts) {
    cut = std::min(cut, text.size());
    pieces.append(text.substr(from, cut - from));
    from = std::max(from, cut);
  }
  pieces.append(text.substr(from));
  return pieces;
}

}  // namespace tindlemarsh::shell::testing
