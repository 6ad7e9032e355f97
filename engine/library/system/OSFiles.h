// The engine's file routines: raw files with 64-bit positions, byte-range
// locks, file facts and directory listing. The handle routines pass through
// the installed file layer (OSFileLayer.h); none throws. A failure returns
// INVALID_OS_HANDLE, -1 or false and leaves an errno value for
// GetLastOSError / TranslateOSError (OSErrors.h).
//
// File names use '/' and accept '\' as a separator too. Names are found
// ignoring case: the exact name first, then a scan of the directory folding
// case by the Windows-1252 table (Win1252Case.h), so "company.DAT" opens
// Company.dat. Every routine here that takes a name looks it up that way.
#pragma once

#include "engine/library/system/OSFileLayer.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kestro {

// Opens an existing file. ReadOnly: reads only, else reads and writes.
// Exclusive: fails (EACCES) while any other handle of any process has the
// file open, and keeps others out while open; otherwise it fails only while
// another handle has it open exclusively. Temporary and Hidden are accepted
// for the record and change nothing on this platform.
TOSHandle OpenOSFile(const std::string& fileName, const TOSOpen& how = {});
// The same for a name as it is on disk (as GetFileReadOnlyState found it).
TOSHandle OpenOSFileAsNamed(const std::string& fileName, const TOSOpen& how = {});

// Creates the file, or empties an existing one, read-write and exclusive. An
// existing file is emptied only when no other handle has it open (else
// EACCES and it keeps its contents); a read-only file is refused (EACCES).
TOSHandle CreateOSFile(const std::string& fileName, bool temporary, bool hidden);
// The same for a name already as it is on disk (made from a resolved name):
// no other letter case is looked for, so no directory is listed.
TOSHandle CreateOSFileAsNamed(const std::string& fileName, bool temporary, bool hidden);

// Closes the handle; its locks and its share go with it.
bool CloseOSFile(TOSHandle handle);

// Deletes the file. Refused (EACCES) while any handle has it open, for a
// read-only file and for a directory.
bool DeleteOSFile(const std::string& fileName);

// Renames OldName to NewName. Never overwrites: fails (EEXIST) when NewName
// exists in any letter case other than OldName's own; refused (EACCES)
// while any handle has OldName open.
bool RenameOSFile(const std::string& oldName, const std::string& newName);

// Moves the handle's position: MoveMethod OS_SEEK_BEGIN, OS_SEEK_CURRENT or
// OS_SEEK_END (from the end forwards). Returns the new position, or -1.
std::int64_t SeekOSFile(TOSHandle handle, int moveMethod, std::int64_t distance);

// Reads up to Count bytes at the handle's position and moves it past them.
// Returns the bytes read (fewer only at the end of the file), or -1.
std::int32_t ReadOSFile(TOSHandle handle, void* buffer, std::int32_t count);
// SeekOSFile to Offset from the start, then ReadOSFile, in one call.
std::int32_t ReadOSFileAt(TOSHandle handle, void* buffer, std::int32_t count, std::int64_t offset);
// ReadOSFileAt of each read of a batch, the layer free to make them at once
// (TOSFileLayer::ReadMany).
void ReadOSFileMany(TOSHandle handle, TOSRead* reads, std::int32_t count);
// TOSFileLayer::VisitAt of the installed layer.
bool VisitOSFileAt(TOSHandle handle, std::int64_t offset, std::int32_t count, TByteVisitor visit, void* context);

// Writes Count bytes at the handle's position and moves it past them.
// Returns Count, or -1 (a read-only handle fails with EACCES).
std::int32_t WriteOSFile(TOSHandle handle, const void* buffer, std::int32_t count);

// Writes a batch, each at its offset; false at the first failure
// (TOSFileLayer::WriteMany).
bool WriteOSFileMany(TOSHandle handle, const TOSWrite* writes, std::int32_t count);

// Cuts (or extends) the file to the handle's position.
bool TruncateOSFile(TOSHandle handle);

// Writes the file's data through to the disk.
bool FlushOSFile(TOSHandle handle);

// Flushes the Count files and, unless it is empty, syncs Directory, all at
// once where the layer can (TOSFileLayer::FlushMany): -1, or the place of
// one that failed.
std::int32_t FlushOSFiles(const TOSHandle* handles, std::int32_t count, const std::string& directory);

// The folder of FileName as the file layer names directories ("." for a
// bare name).
std::string FolderOfFile(const std::string& fileName);

// Makes the names in the directory that holds FileName durable (files made,
// deleted or renamed there), so that they outlive a power cut.
bool SyncFileDirectory(const std::string& fileName);

// Locks Length bytes from Offset, exclusively and without waiting: fails
// (EAGAIN) when any byte is locked already by any handle, this one
// included. Locks beyond the end of the file are allowed.
bool LockOSFileRange(TOSHandle handle, std::int64_t offset, std::int64_t length);

// Unlocks a range this handle locked; Offset and Length must match the lock
// exactly (else ENOLCK).
bool UnlockOSFileRange(TOSHandle handle, std::int64_t offset, std::int64_t length);

// LockOSFileRange of every range, all or none (TOSFileLayer::LockMany): false,
// holding none of them, with the OS error of the one refused.
bool LockOSFileRanges(TOSHandle handle, const TOSRange* ranges, std::int32_t count);

// UnlockOSFileRange of each range in order (TOSFileLayer::UnlockMany): -1,
// or the place of the first range still held, with its OS error.
std::int32_t UnlockOSFileRanges(TOSHandle handle, const TOSRange* ranges, std::int32_t count);

// 1 when the file is read-only (no write permission bit, or not writable
// for this process), 0 when writable, -1 when missing (last OS error ENOENT).
int GetFileReadOnlyState(const std::string& fileName);
// The same, setting Found to the name the file has on disk when it exists.
int GetFileReadOnlyState(const std::string& fileName, std::string& found);

// The file's last-write time as a packed local DOS date and time (date in
// the high 16 bits, time in the low 16 bits), or -1 when the file is
// missing, is a directory, or its time lies outside 1980-2107.
std::int32_t GetFileDosDateTime(const std::string& fileName);

// True when the name is an existing file (not a directory).
bool FileExistsOnDisk(const std::string& fileName);

// Clears List, then adds the name (without path) of every ordinary file that
// matches Mask, a path whose last part may hold the wildcards '*' and '?'
// (matched ignoring case; "*.*" matches every name). Directories and hidden
// (dot) files are left out. Names come sorted ignoring case. Without
// WithExtensions each name loses its extension.
void ListFiles(std::vector<std::string>& list, const std::string& mask, bool withExtensions);

// The name under which the file or directory exists: FileName itself when it
// exists exactly, else the path whose components match ignoring case (the
// first in byte order when several do). Empty when nothing matches.
std::string FindFileNoCase(const std::string& fileName);

// The name to use for FileName: FindFileNoCase when it exists, else
// FileName with '\' turned to '/' and its directory found ignoring case,
// so that a new file lands in the existing directory.
std::string ResolveFileName(const std::string& fileName);

}  // namespace kestro
