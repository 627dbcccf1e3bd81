/*
 * Defines the error that queue operations return and the result type that carries it. An error is
 * built through one named function per kind, which decides whether a detail is kept; display_text
 * later joins the two into a sentence.
 */
#pragma once

#include <cstdint>
#include <string>

#include <tl/expected.hpp>

namespace tindlemarsh::queue {

// The error of every queue operation; each kind has one display text, which is what the worker
// sees.
class QueueError {
 public:
  // A new kind also needs a function below and a case in display_text, which otherwise shows the
  // bare detail.
  enum class Kind {
    Database,
    Directory,
    PayloadEncoding,
    CredentialVault,
    InvalidKeyFormat,
    Crypto,
    UnsupportedSchemaVersion,
    Message,
  };

  static QueueError database(std::string error) { return {Kind::Database, std::move(error)}; }
  static QueueError directory(std::string error) { return {Kind::Directory, std::move(error)}; }
  static QueueError payload_encoding(std::string error) {
    return {Kind::PayloadEncoding, std::move(error)};
  }
  static QueueError credential_vault(std::string error) {
    return {Kind::CredentialVault, std::move(error)};
  }
  static QueueError invalid_key_format() { return {Kind::InvalidKeyFormat, {}}; }
  static QueueError crypto() { return {Kind::Crypto, {}}; }
  // The number is kept as text, so version 7 is stored as "7".
  static QueueError unsupported_schema_version(std::int64_t version) {
    return {Kind::UnsupportedSchemaVersion, std::to_string(version)};
  }
  static QueueError message(std::string text) { return {Kind::Message, std::move(text)}; }

  Kind kind() const { return kind_; }
  std::string display_text() const;

 private:
  // Private, so outside code cannot pair a kind with a detail it does not use.
  QueueError(Kind kind, std::string detail) : kind_(kind), detail_(std::move(detail)) {}

  Kind kind_;
  std::string detail_;
};

// Holds either the value or a QueueError; void serves for operations without a value.
template <typename T>
using QueueResult = tl::expected<T, QueueError>;

}  // namespace tindlemarsh::queue
