/*
 * Checks how the data folder is chosen from XDG_DATA_HOME and HOME. The tests change the variables
 * of the whole process through ScopedEnvironment, whose nested scopes restore them in reverse
 * order.
 */
#include "platform/data_directory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace tindlemarsh::platform {
namespace {

// Sets an environment variable for one test and puts the old value back.
class ScopedEnvironment {
 public:
  ScopedEnvironment(const char* name, const char* value) : name_(name) {
    // Copied, because setenv or unsetenv may invalidate the pointer getenv returned. No value
    // stays distinct from an empty one, so the destructor can unset the variable again.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value != nullptr) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnvironment() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  // Not copied, so the name must outlive the object; the tests pass literals.
  const char* name_;
  std::optional<std::string> old_;
};

TEST(DataDirectoryTest, PrefersAnAbsoluteXdgDataHome) {
  ScopedEnvironment home("HOME", "/home/worker");
  {
    ScopedEnvironment xdg("XDG_DATA_HOME", "/data/xdg");
    EXPECT_EQ(application_data_directory().value(), "/data/xdg/com.orvanthide.tindlemarsh.desktop");
  }
  // An empty and a relative value both fall back to HOME.
  for (const char* ignored : {"", "relative/data"}) {
    ScopedEnvironment xdg("XDG_DATA_HOME", ignored);
    EXPECT_EQ(application_data_directory().value(),
              "/home/worker/.local/share/com.orvanthide.tindlemarsh.desktop")
        << ignored;
  }
}

TEST(DataDirectoryTest, FailsWithoutAnyUsableFolder) {
  ScopedEnvironment xdg("XDG_DATA_HOME", nullptr);
  ScopedEnvironment home("HOME", nullptr);
  EXPECT_EQ(application_data_directory().error(), "The per-user data folder could not be found.");
}

}  // namespace
}  // namespace tindlemarsh::platform
