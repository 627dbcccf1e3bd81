/*
 * Pins down which trusted comments count as a release: two that must be read field by field, and a
 * table of near misses that must give nothing.
 */
#include "update/trusted_comment.h"

#include <gtest/gtest.h>

namespace tindlemarsh::update {
namespace {

TEST(TrustedCommentTest, ReadsTheFormTheReleaseToolingWrites) {
  // The parentheses keep the commas inside the braces from splitting the macro's arguments.
  EXPECT_EQ(read_trusted_comment("tindlemarsh-desktop 0.1.3 linux-x86_64 2025-02-01T09:30:00.000Z"),
            (SignedRelease{"0.1.3", "linux-x86_64", "2025-02-01T09:30:00.000Z"}));
  // The two literals join into one comment. It shows that pre-release and build parts, and a time
  // offset in place of Z, come back unchanged.
  EXPECT_EQ(read_trusted_comment("tindlemarsh-desktop 1.0.0-rc.1+build.7 windows-x86_64 "
                                 "2025-02-01T09:30:00+01:00"),
            (SignedRelease{"1.0.0-rc.1+build.7", "windows-x86_64", "2025-02-01T09:30:00+01:00"}));
}

TEST(TrustedCommentTest, RefusesEveryOtherForm) {
  // Most cases fail by their number of fields: two spaces or a trailing space make five, the tab
  // leaves three. The last three have four fields and reach the checks of version and time.
  const std::vector<std::pair<const char*, const char*>> refused = {
      {"empty", ""},
      {"minisign's own default", "timestamp:1700000000\tfile:tindlemarsh-desktop-0.1.3"},
      {"another program", "other-desktop 0.1.3 linux-x86_64 2025-02-01T09:30:00.000Z"},
      {"no platform", "tindlemarsh-desktop 0.1.3 2025-02-01T09:30:00.000Z"},
      {"no time", "tindlemarsh-desktop 0.1.3 linux-x86_64"},
      {"a field more", "tindlemarsh-desktop 0.1.3 linux-x86_64 2025-02-01T09:30:00.000Z extra"},
      {"two spaces", "tindlemarsh-desktop 0.1.3  linux-x86_64 2025-02-01T09:30:00.000Z"},
      {"tab between fields", "tindlemarsh-desktop\t0.1.3 linux-x86_64 2025-02-01T09:30:00.000Z"},
      {"trailing space", "tindlemarsh-desktop 0.1.3 linux-x86_64 2025-02-01T09:30:00.000Z "},
      {"version with a v", "tindlemarsh-desktop v0.1.3 linux-x86_64 2025-02-01T09:30:00.000Z"},
      {"two-part version", "tindlemarsh-desktop 0.1 linux-x86_64 2025-02-01T09:30:00.000Z"},
      {"time without zone", "tindlemarsh-desktop 0.1.3 linux-x86_64 2025-02-01T09:30:00"},
  };
  for (const auto& [name, comment] : refused) {
    EXPECT_FALSE(read_trusted_comment(comment)) << name;
  }
}

}  // namespace
}  // namespace tindlemarsh::update
