#pragma once

#include <string>

#include "enrollment/enrollment_error.h"
#include "platform/pieced_text.h"
#include "queue/queue_error.h"

namespace tindlemarsh::commands {

// A command's answer: on success the compact JSON result, on failure the plain message that
// the worker sees, with no prefix, code or wrapping. A long answer comes in pieces, shared with
// the queue where it repeats what the queue holds.
struct CommandReply {
  bool ok = false;
  platform::PiecedText body;

  // The whole answer in one string.
  std::string text() const { return body.joined(); }

  static CommandReply success(platform::PiecedText json) { return {true, std::move(json)}; }
  static CommandReply failure(std::string message) { return {false, std::move(message)}; }
  static CommandReply failure(const queue::QueueError& error) {
    return failure(error.display_text());
  }
  static CommandReply failure(const enrollment::EnrollmentError& error) {
    return failure(error.display_text());
  }
};

}  // namespace tindlemarsh::commands
