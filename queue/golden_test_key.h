#pragma once

#include <string_view>

namespace tindlemarsh::queue::testing {

// The queue key the golden queue files in testdata/ were sealed with. A test key, public on
// purpose: the 32 bytes are the ASCII text "golden-fixture-test-key-not-real".
inline constexpr std::string_view kGoldenTestQueueKey =
    "Z29sZGVuLWZpeHR1cmUtdGVzdC1rZXktbm90LXJlYWw=";

}  // namespace tindlemarsh::queue::testing
