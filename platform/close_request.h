#pragma once

#include <functional>
#include <memory>
#include <string>

#include <tl/expected.hpp>

// How an installer asks the running program to close before it replaces the program's files:
// the copy that holds the one-program-per-user lock listens, and closes as if the worker had
// closed its window.
namespace tindlemarsh::platform {

// The request's name on Windows: an event in the session's own namespace, named after the
// application identifier. packaging/windows/installer.nsi sets it under the same name.
std::string close_request_name();

class CloseRequestError {
 public:
  enum class Kind {
    NameTaken,    // another program holds the name (another copy listens, or anyone else)
    Unavailable,  // the system refused: its text
  };

  static CloseRequestError name_taken() { return {Kind::NameTaken, {}}; }
  static CloseRequestError unavailable(std::string error) {
    return {Kind::Unavailable, std::move(error)};
  }

  Kind kind() const { return kind_; }
  std::string display_text() const;

 private:
  CloseRequestError(Kind kind, std::string detail) : kind_(kind), detail_(std::move(detail)) {}

  Kind kind_;
  std::string detail_;
};

// Listens until destroyed, calling `on_request` on a thread of its own once for each request.
// On Windows only processes of this user in this session can make one (the event's access list
// names this user alone; a sandboxed page of lower integrity cannot set it), and a name another
// program already holds is refused, never shared. On Linux nothing asks: a release replaces the
// program file in place there, so listening succeeds and never calls.
class CloseRequestListener {
 public:
  static tl::expected<std::unique_ptr<CloseRequestListener>, CloseRequestError> listen(
      std::function<void()> on_request);

  // Stops listening; waits for a call under way to return. Never from `on_request` itself.
  ~CloseRequestListener();
  CloseRequestListener(const CloseRequestListener&) = delete;
  CloseRequestListener& operator=(const CloseRequestListener&) = delete;

 private:
  struct Impl;
  explicit CloseRequestListener(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace tindlemarsh::platform
