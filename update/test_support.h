#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/test_support.h"

namespace tindlemarsh::update::testing {

// A minisign key pair made by the minisign program, in a scratch folder of its own.
class SigningKey {
 public:
  SigningKey();
  // The public key as the build carries it: base64 of the whole public-key file.
  std::string public_key_text() const;
  std::filesystem::path public_key_file() const { return folder_.path() / "key.pub"; }
  std::filesystem::path secret_key_file() const { return folder_.path() / "key.sec"; }
  // The .minisig text for `content` made by the minisign program: the prehashed ("ED") form,
  // or with `legacy` the plain ("Ed") form.
  std::string sign(std::string_view content, bool legacy = false,
                   const std::string& trusted_comment = "timestamp:1700000000\tfile:release") const;

 private:
  platform::testing::TemporaryFolder folder_;
};

// The key pair made once per test program whose releases the tests trust.
const SigningKey& signing_key();

// Runs a program with its standard streams on /dev/null; gives its exit status.
int run_program(const std::vector<std::string>& arguments);

// The names in a folder, sorted.
std::vector<std::string> folder_entries(const std::filesystem::path& folder);

// Runs `work` without the power to write where only the owner may: in a child process under an
// unprivileged user when this process is root (which writes anywhere), else right here.
// Gives what `work` gave.
std::string run_unprivileged(const std::function<std::string()>& work);

}  // namespace tindlemarsh::update::testing
