/*
 * Builds the sentence shown for a queue error from its kind and, for most kinds, the stored
 * detail.
 */
#include "queue/queue_error.h"

namespace tindlemarsh::queue {

std::string QueueError::display_text() const {
  switch (kind_) {
    case Kind::Database:
      return "The local queue could not open: " + detail_;
    case Kind::Directory:
      return "The local queue directory could not be prepared: " + detail_;
    case Kind::PayloadEncoding:
      return "The local encrypted payload could not be encoded: " + detail_;
    case Kind::CredentialVault:
      return "The OS credential vault could not provide the queue key: " + detail_;
    case Kind::InvalidKeyFormat:
      return "The local queue key has an invalid format.";
    // This kind and Crypto carry no detail, so their sentences stand alone.
    case Kind::Crypto:
      return "The local encrypted queue could not encrypt or decrypt an event.";
    case Kind::UnsupportedSchemaVersion:
      return "Queue schema version " + detail_ + " is not supported by this desktop build.";
    case Kind::Message:
      return detail_;
  }
  // Reached only if the kind holds a value outside the enumerators, since every case above
  // returns.
  return detail_;
}

}  // namespace tindlemarsh::queue
