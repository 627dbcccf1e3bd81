// The bytes of the enrollment record file, as read at every enrollment command.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "enrollment/enrollment_record.h"
#include "fuzz/invariant.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using tindlemarsh::fuzz::require;
  namespace enrollment = tindlemarsh::enrollment;

  const auto record =
      enrollment::parse_record_text(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!record) return 0;

  // A record that was read is written back when the status report updates it: the written file
  // must read as the same record, and writing that again must give the same bytes.
  const auto text = enrollment::format_record_text(*record);
  require(text.has_value(), "a read record can be written");
  const auto again = enrollment::parse_record_text(*text);
  require(again && *again == *record, "a written record reads back the same");
  const auto text_again = enrollment::format_record_text(*again);
  require(text_again && *text_again == *text, "writing a record is stable");
  return 0;
}
