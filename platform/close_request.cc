/*
 * Builds the event's name from the application identifier and turns a listening failure into text
 * to show; only the unavailable kind appends the system's own detail.
 */
#include "platform/close_request.h"

#include "platform/identity.h"

namespace tindlemarsh::platform {

std::string close_request_name() { return "Local\\" + std::string(kApplicationId) + ".close"; }

std::string CloseRequestError::display_text() const {
  switch (kind_) {
    case Kind::NameTaken:
      return "Another program holds the name of the close request.";
    case Kind::Unavailable:
      return "The close request could not be listened for: " + detail_;
  }
  return {};
}

}  // namespace tindlemarsh::platform
