// The findings of one header verification, shared by the data, index and
// BLOB files: each finding goes to the log as found, followed by what the
// repair did with it when the run mends. Not for use by several threads.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "engine/core/files/BufferedFile.h"

namespace kestro {

// What a repair adds to a finding it mended.
inline constexpr std::string_view kErrorFixed = ", error fixed";
// What a repair adds to a finding it cannot mend.
inline constexpr std::string_view kErrorNotFixed = ", error cannot be fixed";

// What the header checks of a table's three files found: each true when
// its file was sound (Blob also without BLOB fields).
struct TTableFilesVerified {
  bool Data = true;
  bool Index = true;
  bool Blob = true;
};

class TVerifyReport {
public:
  // Log may be null or empty: the findings are then only counted. VerifyOnly
  // runs report findings without the repair's note. RaiseAtFirst, when
  // given, is called at the first finding instead and must raise (the check
  // that stops at the first fault).
  TVerifyReport(const TVerifyLog* log, bool verifyOnly, std::function<void()> raiseAtFirst = {})
      : log_(log), verifyOnly_(verifyOnly), raiseAtFirst_(std::move(raiseAtFirst)) {}

  // Notes a finding: Message, and Repair after it when the run mends.
  void Note(std::string_view message, std::string_view repair = kErrorFixed) {
    if (raiseAtFirst_)
      raiseAtFirst_();
    sound_ = false;
    if (!log_ || !*log_)
      return;
    std::string line(message);
    if (!verifyOnly_)
      line += repair;
    (*log_)(line);
  }

  // True while nothing was found.
  bool Sound() const { return sound_; }
  bool VerifyOnly() const { return verifyOnly_; }

private:
  const TVerifyLog* log_;
  bool verifyOnly_;
  std::function<void()> raiseAtFirst_;
  bool sound_ = true;
};

}  // namespace kestro
