#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tindlemarsh::state {

// Asks the worker where a file of theirs should be saved. Main thread only.
class SaveLocationChooser {
 public:
  virtual ~SaveLocationChooser() = default;

  // The chosen path, or nothing when the worker cancelled. `suggested_name` is the file name
  // offered first.
  virtual std::optional<std::filesystem::path> choose(std::string_view suggested_name) = 0;
};

// Answers every question with one fixed path, or a cancel when the path is empty: for test
// builds, which cannot click through the desktop's dialog.
class FixedSaveLocation final : public SaveLocationChooser {
 public:
  explicit FixedSaveLocation(std::filesystem::path answer) : answer_(std::move(answer)) {}

  std::optional<std::filesystem::path> choose(std::string_view) override {
    if (answer_.empty()) return std::nullopt;
    return answer_;
  }

 private:
  std::filesystem::path answer_;
};

}  // namespace tindlemarsh::state
