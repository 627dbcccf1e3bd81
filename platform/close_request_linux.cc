#include "platform/close_request.h"

namespace tindlemarsh::platform {

// A release replaces the program file in place on Linux (update/install_linux.cc, the package
// manager): no installer waits for the program to end, so there is nothing to listen for.
struct CloseRequestListener::Impl {};

tl::expected<std::unique_ptr<CloseRequestListener>, CloseRequestError> CloseRequestListener::listen(
    std::function<void()>) {
  return std::unique_ptr<CloseRequestListener>(new CloseRequestListener(std::make_unique<Impl>()));
}

CloseRequestListener::CloseRequestListener(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

CloseRequestListener::~CloseRequestListener() = default;

}  // namespace tindlemarsh::platform
