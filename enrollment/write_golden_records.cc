// Writes the golden enrollment records of testdata/ (see golden_records()) with this build's
// enrollment store. Usage: write_golden_records <folder>

#include <cstdio>
#include <filesystem>

#include "enrollment/enrollment_store.h"
#include "enrollment/enrollment_test_support.h"
#include "platform/memory_credential_store.h"

namespace tindlemarsh::enrollment {
namespace {

bool save(const std::filesystem::path& folder, const LocalEnrollmentRecord& record) {
  platform::MemoryCredentialStore unused;
  // The store's constructor asks for a credential store, but only the record is saved here, so an
  // empty in-memory one will do.
  const auto saved = EnrollmentStore(folder, unused).save_record(record);
  if (!saved) std::fprintf(stderr, "%s\n", saved.error().display_text().c_str());
  return saved.has_value();
}

}  // namespace
}  // namespace tindlemarsh::enrollment

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: write_golden_records <folder>\n");
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  using namespace tindlemarsh::enrollment;
  // Each record goes into a subfolder with its golden name, where the test looks for it. The first
  // failure stops the run with status 1 and leaves the records already written in place; wrong
  // usage gives 2.
  for (const auto& [name, fields] : test_support::golden_records()) {
    if (!save(folder / name, test_support::record_from(fields))) return 1;
  }
  return 0;
}
