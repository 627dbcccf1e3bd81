/*
 * Checks the lookup and decompression of embedded files against the originals on disk, then
 * against copies of one table entry that are cut short, altered or given a wrong size.
 */
#include "shell/embedded_asset.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "platform/test_support.h"

namespace tindlemarsh::shell {
namespace testing {
// Declared outside the unnamed namespace because it is defined elsewhere; inside it, the name
// would mean a different function, local to this file.
std::span<const EmbeddedAsset> test_page_assets();
}  // namespace testing
namespace {

TEST(EmbeddedAssetTest, EveryFileComesBackByteForByteWithItsType) {
  const auto assets = testing::test_page_assets();
  const std::filesystem::path folder = TEST_PAGE_DIR;
  ASSERT_EQ(assets.size(), 2u);
  const std::pair<std::string_view, std::string_view> expected[] = {
      {"/channel_check.js", "text/javascript; charset=utf-8"},
      {"/index.html", "text/html; charset=utf-8"},
  };
  for (const auto& [path, type] : expected) {
    const EmbeddedAsset* asset = find_asset(assets, path);
    ASSERT_NE(asset, nullptr) << path;
    EXPECT_EQ(asset->content_type, type);
    EXPECT_LT(asset->compressed_size, asset->size) << path;
    auto bytes = inflate_asset(*asset);
    ASSERT_TRUE(bytes) << bytes.error();
    // The leading slash is dropped because joining a folder with "/index.html" would discard the
    // folder.
    EXPECT_EQ(*bytes, platform::testing::read_file(folder / path.substr(1)));
  }
  for (std::string_view near_miss : {"index.html", "/Index.html", "/index.htm", "/"}) {
    EXPECT_EQ(find_asset(assets, near_miss), nullptr) << near_miss;
  }
}

TEST(EmbeddedAssetTest, DamagedDataFailsCleanlyAtEveryLength) {
  const EmbeddedAsset& original = *find_asset(testing::test_page_assets(), "/index.html");
  const std::string damaged_text = "The embedded file /index.html is damaged.";
  // Starts with no data at all and stops one byte before the full length, which would succeed.
  for (std::size_t length = 0; length < original.compressed_size; ++length) {
    EmbeddedAsset cut = original;
    cut.compressed_size = length;
    auto bytes = inflate_asset(cut);
    ASSERT_FALSE(bytes) << "length " << length;
    EXPECT_EQ(bytes.error(), damaged_text);
  }

  std::vector<unsigned char> flipped(original.compressed,
                                     original.compressed + original.compressed_size);
  // The length stays right here, so only zlib's own decoding or its checksum can notice the
  // change.
  flipped[flipped.size() / 2] ^= 0x5a;
  EmbeddedAsset corrupt = original;
  corrupt.compressed = flipped.data();
  EXPECT_FALSE(inflate_asset(corrupt));

  // One byte too few and the output does not fit, which zlib reports; one too many and zlib
  // succeeds, so only the comparison of sizes refuses it.
  for (std::size_t size : {original.size - 1, original.size + 1}) {
    EmbeddedAsset wrong_size = original;
    wrong_size.size = size;
    EXPECT_FALSE(inflate_asset(wrong_size)) << size;
  }
}

}  // namespace
}  // namespace tindlemarsh::shell
