// Raising helpers of the dataset layer's exceptions and the small message
// formatter they share.
#include "platform/data/DatabaseError.h"

namespace plat {

void Abort() { throw EAbort(); }

void DatabaseError(const std::string& message) { throw EDatabaseError(message); }

// Puts the component's name in front, as in "Orders: message"; with an empty name the message
// stands alone.
void DatabaseError(const std::string& message, const std::string& componentName) {
  if (componentName.empty())
    throw EDatabaseError(message);
  throw EDatabaseError(componentName + ": " + message);
}

// Replaces %s, %d and %u alike with the next argument, as all arguments are already text: "%s has
// %d" with "A" and "3" gives "A has 3". Surplus arguments are ignored.
std::string FormatMessage(const std::string& format, std::initializer_list<std::string> args) {
  std::string out;
  out.reserve(format.size() + 16);
  auto next = args.begin();
  for (size_t i = 0; i < format.size(); ++i) {
    char c = format[i];
    // A '%' at the very end has no letter after it and is copied as it is.
    if (c != '%' || i + 1 >= format.size()) {
      out += c;
      continue;
    }
    char kind = format[i + 1];
    if (kind == '%') {
      out += '%';
      ++i;
    } else if (kind == 's' || kind == 'd' || kind == 'u') {
      // With the arguments used up, the placeholder is removed and nothing takes its place.
      if (next != args.end())
        out += *next++;
      ++i;
    } else {
      // Only the '%' is copied; the unknown letter follows on the next pass, so "%x" comes out
      // unchanged.
      out += c;
    }
  }
  return out;
}

void DatabaseErrorFmt(const std::string& format, std::initializer_list<std::string> args,
                      const std::string& componentName) {
  // The name is added after formatting, so a '%' in it is not taken for a placeholder.
  DatabaseError(FormatMessage(format, args), componentName);
}

void ConvertErrorFmt(const std::string& format, std::initializer_list<std::string> args) {
  throw EConvertError(FormatMessage(format, args));
}

}  // namespace plat
