// The root of the system's error classes: every error whose message a user
// may see. It stands at the bottom of the layers so that the engine's errors
// and the dataset layer's (plat::Exception names this class) share one root;
// handlers catch it to show Message(). Copyable; not shared between threads.
#pragma once

#include <stdexcept>
#include <string>
#include <utility>

namespace kestro {

class Exception : public std::runtime_error {
public:
  explicit Exception(std::string message) : std::runtime_error(message), message_(std::move(message)) {}
  ~Exception() override = default;

  const std::string& Message() const noexcept { return message_; }
  void SetMessage(std::string message) { message_ = std::move(message); }
  const char* what() const noexcept override { return message_.c_str(); }

private:
  std::string message_;
};

}  // namespace kestro
