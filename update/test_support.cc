/*
 * Gives the update tests real minisign keys and signatures by running the minisign program, and
 * runs work without root's rights. Each SigningKey owns a scratch folder that holds its key pair
 * and the files it signs. Both process helpers fork, and the parent waits for the child and turns
 * its exit status into a result or an exception.
 */
#include "update/test_support.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <stdexcept>

#include "support/base64.h"

namespace tindlemarsh::update::testing {

using platform::testing::read_file;
using platform::testing::write_file;

const SigningKey& signing_key() {
  // Made on the first call and shared from then on; C++ guards this initialisation against
  // concurrent first calls.
  static const SigningKey key;
  return key;
}

int run_program(const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  // The pointers borrow from arguments, which outlives the call, and execv needs the null pointer
  // after the last one.
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  const pid_t child = ::fork();
  if (child < 0) return -1;
  if (child == 0) {
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  // A signal can interrupt the wait, so it is tried again.
  while (::waitpid(child, &status, 0) < 0) {
  }
  // A child ended by a signal has no exit status and gives -1; a program that could not be started
  // gives 127.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

SigningKey::SigningKey() {
  const auto folder = folder_.path();
  // -W: no password on the secret key, so nothing waits for one.
  if (run_program({TINDLEMARSH_MINISIGN_PROGRAM, "-G", "-W", "-p", (folder / "key.pub").string(),
                   "-s", (folder / "key.sec").string()}) != 0) {
    throw std::runtime_error("minisign could not make a key pair");
  }
}

std::string SigningKey::public_key_text() const {
  return support::encode_base64(read_file(folder_.path() / "key.pub"));
}

std::string SigningKey::sign(std::string_view content, bool legacy,
                             const std::string& trusted_comment) const {
  // Shared by all keys and threads, so no two calls use the same file name: the first signs
  // "signed-0" and reads "signed-0.minisig".
  static std::atomic<int> counter{0};
  const auto file = folder_.path() / ("signed-" + std::to_string(counter++));
  write_file(file, content);
  std::vector<std::string> arguments = {TINDLEMARSH_MINISIGN_PROGRAM, "-S"};
  if (legacy) arguments.push_back("-l");
  arguments.insert(arguments.end(),
                   {"-s", (folder_.path() / "key.sec").string(), "-t", trusted_comment, "-x",
                    file.string() + ".minisig", "-m", file.string()});
  if (run_program(arguments) != 0) throw std::runtime_error("minisign could not sign");
  return read_file(file.string() + ".minisig");
}

std::vector<std::string> folder_entries(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string run_unprivileged(const std::function<std::string()>& work) {
  if (::geteuid() != 0) return work();
  int channel[2];
  if (::pipe(channel) != 0) throw std::runtime_error("pipe failed");
  const pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("fork failed");
  // The child leaves through _exit, which skips static destructors, so it does not remove scratch
  // folders the parent still uses.
  if (child == 0) {
    ::close(channel[0]);
    constexpr uid_t kNobody = 65534;
    // The order matters: once setuid has given up root, the process may no longer change its
    // groups.
    if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) {
      ::_exit(2);
    }
    const std::string answer = work();
    const ssize_t written = ::write(channel[1], answer.data(), answer.size());
    ::_exit(written == static_cast<ssize_t>(answer.size()) ? 0 : 3);
  }
  ::close(channel[1]);
  // The parent has closed its own write end, so read gives 0 once the child is gone. It empties
  // the pipe before waiting, because a child blocked on a full pipe would never exit.
  std::string answer;
  char buffer[512];
  ssize_t length;
  while ((length = ::read(channel[0], buffer, sizeof buffer)) > 0) answer.append(buffer, length);
  ::close(channel[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error("the unprivileged child failed");
  }
  return answer;
}

}  // namespace tindlemarsh::update::testing
