// The file side of a backup: CopyDatabaseFiles copies the files directly in
// a company folder into a backup folder through the engine's file layer,
// with the hourglass and a progress dialog "Backing up database"; the
// replacement of a whole backup folder by a complete new copy; the weekday
// folder of the backup on exit; and the test that two folder names lead to
// one folder. GUI thread only.
#pragma once

#include <string>

#include "platform/data/FormatSettings.h"

namespace qv7 {

inline constexpr const char* kBackupProgressTitle = "Backing up database";

// Copies every file SourcePattern names (a folder and a name pattern,
// "folder/*.*"; "\" is taken as "/") into TargetFolder, made first when
// missing; subfolders are not copied and existing files are overwritten.
// True when every file was copied. A failure is shown in an error box
// naming the file and the system's reason (the platform's copy dialog does
// the same); a cancelled progress dialog stops the copy without a message.
// Either way what was copied before stays. A file is never copied onto
// itself: that would empty it.
bool CopyDatabaseFiles(const std::string& sourcePattern, const std::string& targetFolder);

// Copies as CopyDatabaseFiles does, without its error box, into a new
// folder beside Folder (Folder + ".new"), and only once every file is there
// puts it in Folder's place; the old Folder is then removed. A failure or a
// cancelled copy leaves Folder as it was and removes the new one: false,
// with Failure saying why (empty when the user cancelled).
bool ReplaceFolderWithCopy(const std::string& sourcePattern, const std::string& folder, std::string& failure);

// Today's weekday by the locale's long day names, today taken from the
// locale's clock (its Now, or the system clock).
std::string WeekdayName(const plat::TFormatSettings& locale);

// The folder the backup on exit writes: Company + "/backup/" + the weekday.
std::string WeekdayBackupFolder(const std::string& company, const plat::TFormatSettings& locale);

// Whether both names lead to one existing folder or file (the same device
// and inode), however they are spelled: links, "." and ".." parts, trailing
// separators, letter case on a file system that ignores it. False when
// either does not exist.
bool SameFolder(const std::string& a, const std::string& b);

}  // namespace qv7
