/*
 * Copies the files of one folder into another and reports failure as text, with an empty text
 * standing for a cancel. CopyFiles does the work for both public copies: CopyDatabaseFiles writes
 * straight into the target and shows the failure itself, while ReplaceFolderWithCopy fills a
 * folder beside the target, swaps it in by renaming and leaves the message to its caller.
 */
#include "app/shell/main/BackupFiles.h"

#include <QProgressDialog>
#include <filesystem>
#include <system_error>
#include <vector>

#include "engine/library/system/OSErrors.h"
#include "engine/library/system/OSFiles.h"
#include "platform/ui/FormSupport.h"
#include "platform/ui/Messages.h"
#include "platform/ui/TextBoundary.h"

namespace qv7 {

namespace fs = std::filesystem;

namespace {

constexpr std::int32_t kCopyChunk = 1 << 20;

std::string Slashed(std::string name) {
  for (char& c : name)
    if (c == '\\')
      c = '/';
  return name;
}

// Closes a handle of the file layer when it goes.
struct THandle {
  kestro::TOSHandle Value = kestro::INVALID_OS_HANDLE;
  ~THandle() {
    if (Value != kestro::INVALID_OS_HANDLE)
      kestro::CloseOSFile(Value);
  }
  // Gives up the handle before closing, so the destructor does not close it a second time.
  bool Close() { return kestro::CloseOSFile(std::exchange(Value, kestro::INVALID_OS_HANDLE)); }
};

// Call it straight after the failed call, while the last error is still that call's.
std::string SystemReason() { return std::generic_category().message(kestro::GetLastOSError()); }

// Copies one file byte for byte; on failure Reason says why.
bool CopyOneFile(const std::string& from, const std::string& to, std::vector<char>& buffer, std::string& reason) {
  if (SameFolder(from, to)) {
    reason = "The source and destination file are the same.";
    return false;
  }
  // The source is opened before the destination is created, so an unreadable source leaves an
  // existing copy untouched.
  THandle in{kestro::OpenOSFile(from, {.ReadOnly = true})};
  if (in.Value == kestro::INVALID_OS_HANDLE) {
    reason = SystemReason();
    return false;
  }
  THandle out{kestro::CreateOSFile(to, false, false)};
  if (out.Value == kestro::INVALID_OS_HANDLE) {
    reason = SystemReason();
    return false;
  }
  for (;;) {
    const std::int32_t got = kestro::ReadOSFile(in.Value, buffer.data(), kCopyChunk);
    // A short write counts as a failure too. A file of 2.5 MiB takes reads of 1, 1 and 0.5 MiB,
    // then a read of 0 ends the loop.
    if (got < 0 || (got > 0 && kestro::WriteOSFile(out.Value, buffer.data(), got) != got)) {
      reason = SystemReason();
      return false;
    }
    if (got == 0)
      break;
  }
  // A backup is only a backup once it is on the disk.
  if (!kestro::FlushOSFile(out.Value) || !out.Close()) {
    reason = SystemReason();
    return false;
  }
  return true;
}

// The copy of CopyDatabaseFiles without its error box: false with Failure
// saying what went wrong, or with Failure empty when the user cancelled.
bool CopyFiles(const std::string& sourcePattern, const std::string& targetFolder, std::string& failure) {
  plat::TCursorGuard hourglass;
  const std::string pattern = Slashed(sourcePattern);
  const std::size_t slash = pattern.rfind('/');
  const std::string sourceFolder = slash == std::string::npos ? "." : pattern.substr(0, slash);
  std::string target = Slashed(targetFolder);
  while (target.size() > 1 && target.back() == '/')
    target.pop_back();

  std::vector<std::string> names;
  kestro::ListFiles(names, pattern, true);
  std::error_code error;
  fs::create_directories(target, error);
  // Tests the folder itself, since create_directories also returns false when it already existed.
  if (!fs::is_directory(target)) {
    failure = "Cannot create the folder " + target + ": " + error.message();
    return false;
  }

  QProgressDialog progress;
  progress.setWindowTitle(QString::fromLatin1(kBackupProgressTitle));
  progress.setWindowModality(Qt::ApplicationModal);
  progress.setRange(0, static_cast<int>(names.size()));
  progress.setMinimumDuration(500);
  std::vector<char> buffer(kCopyChunk);
  for (std::size_t i = 0; i < names.size(); ++i) {
    progress.setLabelText(plat::ToQString(names[i]));
    // In a modal progress dialog setValue processes events, so a click on Cancel is seen by the
    // next line. A cancel therefore takes effect between files, and failure must have come in
    // empty to tell it from an error.
    progress.setValue(static_cast<int>(i));
    if (progress.wasCanceled())
      return false;
    std::string reason;
    if (!CopyOneFile(sourceFolder + "/" + names[i], target + "/" + names[i], buffer, reason)) {
      progress.cancel();
      failure = "Cannot copy " + names[i] + " to " + target + ":\r" + reason;
      return false;
    }
  }
  progress.setValue(static_cast<int>(names.size()));
  return true;
}

}  // namespace

bool CopyDatabaseFiles(const std::string& sourcePattern, const std::string& targetFolder) {
  std::string failure;
  if (CopyFiles(sourcePattern, targetFolder, failure))
    return true;
  // CopyFiles has returned, so its progress dialog is gone before the box appears.
  if (!failure.empty())
    plat::MessageBox(failure, kBackupProgressTitle, plat::mtError, plat::mbOK);
  return false;
}

bool ReplaceFolderWithCopy(const std::string& sourcePattern, const std::string& folder, std::string& failure) {
  std::string target = Slashed(folder);
  // With a trailing slash left on, ".new" would name a folder inside the target instead of one
  // beside it.
  while (target.size() > 1 && target.back() == '/')
    target.pop_back();
  const std::string staging = target + ".new", previous = target + ".old";
  std::error_code error;
  // What a run that died half way left behind.
  fs::remove_all(staging, error);
  fs::remove_all(previous, error);
  if (!CopyFiles(sourcePattern, staging, failure)) {
    fs::remove_all(staging, error);
    return false;
  }
  const bool hadOld = fs::exists(target);
  if (hadOld) {
    // The old folder is moved aside first, because a rename cannot replace a folder that has files
    // in it.
    fs::rename(target, previous, error);
    if (error) {
      failure = "Cannot replace the folder " + target + ": " + error.message();
      fs::remove_all(staging, error);
      return false;
    }
  }
  fs::rename(staging, target, error);
  if (error) {
    failure = "Cannot replace the folder " + target + ": " + error.message();
    // A separate code, as the failure is already recorded and the old folder is put back as well
    // as can be.
    std::error_code ignored;
    if (hadOld)
      fs::rename(previous, target, ignored);
    fs::remove_all(staging, ignored);
    return false;
  }
  // The new copy is in place by now, so failing to remove the old one does not change the result;
  // the next run tries again.
  fs::remove_all(previous, error);
  return true;
}

std::string WeekdayName(const plat::TFormatSettings& locale) {
  return plat::FormatDateTime("dddd", locale.CurrentDateTime(), locale);
}

// On a Monday with English day names, "/data/acme" gives "/data/acme/backup/Monday", so each
// weekday's folder is reused a week later.
std::string WeekdayBackupFolder(const std::string& company, const plat::TFormatSettings& locale) {
  return company + "/backup/" + WeekdayName(locale);
}

// An error counts as not the same, which lets CopyOneFile go on when the destination does not
// exist yet.
bool SameFolder(const std::string& a, const std::string& b) {
  std::error_code error;
  const bool same = fs::equivalent(Slashed(a), Slashed(b), error);
  return !error && same;
}

}  // namespace qv7
