#include "queue/event_identity.h"

#include <gtest/gtest.h>

#include "queue/sqlite.h"

namespace tindlemarsh::queue {
namespace {

// The ids held in memory are compared as the database compares its rows.
TEST(EventIdentityTest, StoredIdsReduceAsTheDatabaseReducesThem) {
  auto db = sqlite::Connection::open(":memory:").value();
  auto reduce =
      db.prepare("select " + std::string(kStoredEventIdDigits) + " from (select ?1 as event_id)")
          .value();
  const char* stored[] = {
      "0f8fad5b-d9cb-469f-a165-70867728950e",
      "{7C9E6679-7425-40DE-944B-E07FC1F90AE7}",
      "urn:uuid:a8098c1a-f86e-41e5-b0ca-4a8f6f2a5e0b",
      "URN:UUID:A8098C1A-F86E-41E5-B0CA-4A8F6F2A5E0B",
      "urn:urn:uuid:uuid:{x-}",
      "urn:uuiurn:uuid:d:",
      // Marks that would make a prefix once taken out leave it in.
      "urn:-uuid:x",
      "urn:{uuid}:x",
      "{urn:uuid:}",
      "\xC3\x84-{}",
      "",
  };
  for (const std::string text : stored) {
    reduce.reset();
    reduce.bind(1, std::string_view(text));
    ASSERT_TRUE(reduce.step().value()) << text;
    EXPECT_EQ(stored_event_id_digits(text), std::string(reduce.column_text(0))) << text;
  }
}

}  // namespace
}  // namespace tindlemarsh::queue
