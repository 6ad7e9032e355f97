// The exception family of the dataset layer: the common base with a Message,
// the database error (plain and component-named), the silent abort and the
// conversion error. Handlers catch by reference to the most specific class.
// The base and the conversion error are the engine library's own classes, so
// a text the engine cannot read is the same error here.
#pragma once

#include <initializer_list>
#include <string>

#include "engine/library/system/Exception.h"
#include "engine/library/text/FormatSettings.h"

namespace plat {

// Every exception of the platform layers carries a message the user may see.
using kestro::Exception;

// A failure of a dataset, a field or a database component: wrong state,
// missing name, bad value. The engine's own error derives from it.
class EDatabaseError : public Exception {
public:
  explicit EDatabaseError(std::string message) : Exception(std::move(message)) {}
  ~EDatabaseError() override = default;
};

// A text that could not be read as the requested type (number, date, ...).
using kestro::EConvertError;

// The silent abort: it ends the current operation and no one shows its text.
class EAbort : public Exception {
public:
  explicit EAbort(std::string message = "Operation aborted") : Exception(std::move(message)) {}
  ~EAbort() override = default;
};

// Raises EAbort. Never returns.
[[noreturn]] void Abort();

// Raises EDatabaseError with the message. Never returns.
[[noreturn]] void DatabaseError(const std::string& message);

// Raises EDatabaseError naming the component that failed: "Name: message"
// when the name is not empty, the bare message otherwise. Never returns.
[[noreturn]] void DatabaseError(const std::string& message, const std::string& componentName);

// Formats a message with %s / %d / %u / %% placeholders filled in order from
// the arguments (all given as text); a placeholder with no argument is left
// empty. Used for the fixed texts of this layer ("Field '%s' not found").
std::string FormatMessage(const std::string& format, std::initializer_list<std::string> args);

// Raises EDatabaseError with the formatted message, named after the
// component when componentName is not empty. Never returns.
[[noreturn]] void DatabaseErrorFmt(const std::string& format, std::initializer_list<std::string> args,
                                   const std::string& componentName = std::string());

// Raises EConvertError with the formatted message. Never returns.
[[noreturn]] void ConvertErrorFmt(const std::string& format, std::initializer_list<std::string> args);

}  // namespace plat
