/*
 * Encodes and decodes byte strings of 0 to 39 bytes and expects the same bytes back, which covers
 * all three padding forms.
 */
#include "support/base64.h"

#include <gtest/gtest.h>

#include <vector>

namespace tindlemarsh::support {
namespace {

TEST(Base64Test, StrictDecodingRoundTripsEveryLength) {
  for (std::size_t size = 0; size < 40; ++size) {
    std::vector<std::uint8_t> bytes(size);
    // The cast wraps at 256, so longer inputs mix high and low values.
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 37 + size);
    const auto decoded = decode_base64_strict(encode_base64(bytes));
    ASSERT_TRUE(decoded) << size;
    EXPECT_EQ(std::vector<std::uint8_t>(decoded->span().begin(), decoded->span().end()), bytes);
  }
}

}  // namespace
}  // namespace tindlemarsh::support
