#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "enrollment/enrollment_record.h"

namespace tindlemarsh::enrollment::test_support {

// A record as enrollment writes it, and its exact file bytes.
LocalEnrollmentRecord sample_record();
extern const std::string_view kSampleRecordText;

}  // namespace tindlemarsh::enrollment::test_support
