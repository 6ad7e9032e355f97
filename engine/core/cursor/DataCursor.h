// TDataCursor: the engine's handle on one table of a database directory.
// While open it uses the directory's shared table object (TDataTable) and
// keeps its own copies of the field definitions, record buffers, the active
// index with its B-tree, its position and the text-index parameters.
//
// This header gathers the whole cursor; its parts live in several sources:
//   DataCursor.cpp        creation, table name, open, close, change
//                         detection, refresh, header and record-buffer
//                         accessors, callbacks
//   CursorStorage.cpp     record slots, index pages, BLOB blocks, the path
//   CursorTextParams.cpp  the text-index parameter page chain
//   CursorTextIndex.cpp   the full-text word index, TEXTSEARCH and TEXTOCCURS
//   CursorCalcFields.cpp  calculated fields
//   IndexMaintenance.cpp  the active index, keys and B-tree calls, adding and
//                         removing indexes, rebuilding the primary index
//   CursorPosition.cpp    the position state that navigation builds on
//   CursorFilters.cpp     filters, their bitmaps, the key list, locate by scan
//   FilterOptimizer.cpp   grading and reordering of filter conditions
//
//   CursorRemote.cpp      the remote exchange, the kept reply, the remote
//                         forms of open, navigation, find, locate, ranges,
//                         posts, BLOBs, locks, indexes, table operations
//   CursorRemoteTasks.cpp the remote forms of filters, text import and
//                         export, streams, optimize, copy, repair, alter
//                         and upgrade
//   CursorRemoteResults.cpp the result cursor of a remote SELECT
//
// Threads: a cursor is used by one thread at a time (its session's).
// A cursor of a remote session sends its requests to the database server
// through the session's remote client.
#pragma once

#include <array>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/cursor/BTree.h"
#include "engine/core/cursor/Filter.h"
#include "engine/core/cursor/IndexKeys.h"
#include "engine/core/files/BlobFile.h"
#include "engine/core/files/BufferOptions.h"
#include "engine/core/files/DataFile.h"
#include "engine/core/files/Definitions.h"
#include "engine/core/files/IndexFile.h"
#include "engine/core/files/IndexPage.h"
#include "engine/core/files/VerifyReport.h"
#include "engine/core/tables/DataDirectory.h"
#include "engine/library/expression/ExpToken.h"
#include "engine/library/expression/ExpressionServices.h"
#include "engine/library/expression/ExpressionTree.h"
#include "engine/library/system/RecordsBitmap.h"
#include "engine/library/system/SafeObject.h"
#include "engine/library/text/LocaleStringList.h"
#include "engine/library/text/Strings.h"

namespace kestro {

class TDataEngine;
class TDataSession;
class TRemoteHandler;
class TDataTable;
class TDataLocale;
struct TCreateTableOptions;
struct TAlterTableOptions;
class TByteStream;

// What a verification or repair of a table does (RepairTable). VerifyOnly
// changes nothing; AdoptBlobBlocks re-stamps BLOB blocks that carry another
// identifier instead of reporting them; ForceIndexRebuild rebuilds every
// index; RecoverDeleted brings back deleted records with the BLOBs found in
// the free-block chain. ProgressWanted and LogWanted only matter to a
// server: a local run calls whichever hooks are set.
struct TRepairOptions {
  bool VerifyOnly = false;
  bool AdoptBlobBlocks = false;
  bool ProgressWanted = false;
  bool LogWanted = false;
  bool ForceIndexRebuild = false;
  bool RecoverDeleted = false;
};

// The callbacks of long operations; each is stored with a context object
// that it receives first. Progress hooks answer whether to go on.
using TCursorProgressHook = std::function<bool(void* context, std::int32_t percentDone)>;
using TCursorSteppedProgressHook =
    std::function<bool(void* context, const std::string& step, std::int32_t percentDone)>;
using TCursorLogHook = std::function<void(void* context, const std::string& message)>;
// Cause 1: a duplicate key (Name: the index); 0: any other error (Name
// empty). The hook may change both flags.
using TCursorDataLostHook =
    std::function<void(void* context, std::int32_t cause, const std::string& name, bool& stopAsking, bool& continueOn)>;

// The format of a delimited text file (ImportTable, ExportTable).
struct TTextFileFormat {
  char Delimiter = ',';
  std::string DateFormat = "yyyy-mm-dd";
  std::string TimeFormat = "hh:nn:ss";
  char DecimalSeparator = '.';
  bool Headers = false;  // the first line names the fields
  bool ProgressWanted = false;
};

// Stream modes: plain records, records with their identity (number,
// RecordID, RecordHash, status), and the changed slots of a copy cursor.
inline constexpr std::uint8_t kStreamPlain = 0;
inline constexpr std::uint8_t kStreamIdentity = 1;
inline constexpr std::uint8_t kStreamChanges = 2;

struct TStreamLoadOptions {
  std::uint8_t Mode = kStreamPlain;
  bool ProgressWanted = false;
  // Carried to a database server, which asks its client through the
  // record-error hook; a local load asks the cursor's hook in mode 2.
  bool AskOnRecordErrors = false;
};

// What a mode 2 load asks the record-error hook about one record.
struct TStreamRecordError {
  std::int32_t RecordNumber = 0;   // the stream's physical number, 0 for a new record
  std::uint8_t* Record = nullptr;  // the record as read from the stream
  bool Retrying = false;
  std::uint8_t Kind = 0;  // 0 new, 1 changed, 2 deleted
  const std::exception* Error = nullptr;
  const std::uint8_t* CurrentRecord = nullptr;  // the cursor's current record image
};
// Answers kEditActionFail (0: re-raise), kEditActionAbort (1: silent abort)
// or kEditActionRetry (2: the same record again).
using TCursorStreamRecordErrorHook =
    std::function<void(void* context, const TStreamRecordError& error, std::uint8_t& action)>;

// Causes the data-lost hook is called with.
inline constexpr std::int32_t kDataLostError = 0;
inline constexpr std::int32_t kDataLostKeyViolation = 1;
inline constexpr std::int32_t kDataLostConstraint = 2;
inline constexpr std::int32_t kDataLostFieldDropped = 3;
inline constexpr std::int32_t kDataLostConversion = 4;

// A cursor's flush of its table (FlushBuffers): Force writes even for an
// exclusive cursor, Trim shrinks the caches afterwards, and the changed
// files' headers are written (or, exclusive without Force, marked).
struct TCursorFlush {
  bool Force = false;
  bool Trim = false;
  bool DataChanged = false;
  bool IndexChanged = false;
  bool BlobChanged = false;
};

// How AppendRecord stores a record: ResyncAfter repositions the cursor's
// view, ComputeHash stamps the record's hash, SkipUniqueChecks is the
// caller's promise that no unique key repeats, KeepAutoIncValues and
// KeepNumberWord keep what the record holds there.
struct TAppendOptions {
  bool ResyncAfter = true;
  bool ComputeHash = true;
  bool SkipUniqueChecks = false;
  bool KeepAutoIncValues = false;
  bool KeepNumberWord = false;
};

// How ModifyRecord stores a record: UnlockAfter gives a pessimistic record
// lock back; ResyncAfter and SkipUniqueChecks as for TAppendOptions.
struct TModifyOptions {
  bool UnlockAfter = true;
  bool ResyncAfter = true;
  bool SkipUniqueChecks = false;
};

// How OpenBlob opens a BLOB: TableField numbers the field in the table
// rather than the cursor; FreeOnRelease marks an open that its last release
// frees; LocalOnly, on a remote cursor, opens the buffer without the server.
struct TBlobOpen {
  bool TableField = false;
  bool FreeOnRelease = false;
  bool LocalOnly = false;
};

// The field numbers a remote locate carries (256 bytes).
inline constexpr std::int32_t kLocateFieldSlots = 128;

// The longest table name a cursor keeps.
inline constexpr std::size_t kMaxCursorTableName = TDataDirectory::kMaxTableNameLength;
// The field-definition copies a cursor can hold.
inline constexpr std::int32_t kMaxCursorFields = 1024;

class TDataCursor : public TSafeObject, public TExpressionSource {
public:
  // A closed cursor of Directory, registered in its cursor list. In a remote
  // session NoRemoteCreate leaves the server cursor to be installed later.
  explicit TDataCursor(TDataDirectory& directory, bool noRemoteCreate = false);
  // Closes (temporary changes discarded) and unregisters. Never raises.
  ~TDataCursor() override;

  // --- Options: set between creation and open -----------------------------

  bool Exclusive = false;
  bool ReadOnly = false;  // also forced on by open
  bool ResultTable = false;
  bool SourceTable = false;
  bool TemporaryFiles = false;
  // Made and opened as a statement's private result (TDataTable::Scratch).
  bool ScratchFiles = false;
  bool BorrowTable = false;
  bool CopyCursor = false;  // an attached copy cursor (record slots skip the free chain)
  bool RepairMode = false;
  bool AlterMode = false;
  bool KeepRecordIDs = false;
  bool NoTriggers = false;
  // Records an ordered append (TOrderedAppend) took whose primary key was
  // not above the key before it, since the cursor was made: each one ended
  // the bulk build of the index or went in after it ended. A caller that
  // sorted its records first expects none.
  std::int64_t AppendedOutOfOrder = 0;
  // Set by the SQL engine on cursors it holds: ResyncIfChanged does nothing.
  bool ChangeCheckOff = false;
  // Records a remote GetNextRecord / GetPriorRecord asks the server for in
  // one reply (at least 1); the steps that follow are served from that
  // reply until it runs out. The dataset layer raises it while it fetches
  // several rows and puts it back afterwards.
  std::int32_t RemoteBlockSize = 1;
  std::int32_t RemoteHandle = 0;

  // --- Identity ----------------------------------------------------------

  TDataDirectory& Directory() const { return directory_; }
  TDataSession& GetSession() const;
  TDataEngine& Engine() const;
  // The shared table while open, else null. Owned by the directory.
  TDataTable* Table() const { return table_; }
  bool IsOpen() const { return isOpen_; }
  bool IsRemote() const;
  bool FilesReadOnly() const { return filesReadOnly_; }
  std::string GetDatabaseName() const;

  const std::string& GetTableName() const { return tableName_; }
  // Stores the file title of Name: no path, the data extension dropped when
  // it is the engine's (ignoring case), cut to 60 characters. Raises 10031
  // (KESTRO_TABLEOPEN) while open.
  void SetTableName(std::string_view name);
  // The same reduction, allowed while open; errors then name the table so.
  void SetTableDisplayName(std::string_view name);
  // The display name, else the table name.
  std::string GetTableDisplayName() const;

  // --- Life ----------------------------------------------------------------

  // Opens the table through the directory (nothing when open already).
  // AlreadyLocked: the caller holds the session's request lock (remote).
  // Raises what the directory's open raises (11013 (KESTRO_OSEACCES) access denied, 11010 (KESTRO_OSENOENT)
  // missing, 10498 (KESTRO_NOTSUFFTABLERIGHTS) no password, header errors) and any later failure; the
  // cursor is closed again first, so it can be opened again.
  void OpenCursor(bool alreadyLocked = false);
  // Closes (nothing when not open): frees filters, buffers, BLOBs, writes
  // changed text-index parameters, releases the shared table. With
  // DiscardTemporary an exclusive temporary table drops its cached changes.
  void CloseCursor(bool discardTemporary);
  // Re-reads after the changes of others (under the table's read lock).
  void Refresh();

  // --- Change detection ----------------------------------------------------

  void SaveChangeCounters();
  // False for an exclusive cursor or read-only files; otherwise whether a
  // change counter of the table's files moved since the last save.
  bool HasTableChanged() const;
  // The change counters of the table's files as this process last saw them:
  // any change moves one.
  std::array<std::uint32_t, 3> ChangeStamp() const;
  // Unless ChangeCheckOff: ResyncToTable when the table changed.
  void ResyncIfChanged();
  // Saves the counters, recomputes range and filters and re-positions.
  void ResyncToTable();
  // ResyncToTable and SetToBegin, without first placing around the old
  // position, which SetToBegin would discard.
  void ResyncToTableAtBegin();
  // Called before reading: with strict change detection the table read
  // lock is taken (ReadLockTable; the caller releases it), otherwise
  // ResyncIfChanged.
  void CheckForChanges();
  // The table's read lock, resynchronising when it shows a change; nothing
  // for exclusive cursors and read-only files. True when it was taken now.
  bool ReadLockTable();
  void ReadUnlockTable();
  // The session's percentage between two progress reports.
  std::int32_t GetProgressStep() const;

  // The dataset layer's record object, attached by its trigger and
  // edit-error handlers on first use; the cursor frees it when it closes.
  TDatasetObject* RecordObject() const { return recordObject_.get(); }
  void SetRecordObject(std::unique_ptr<TDatasetObject> object) { recordObject_ = std::move(object); }

  // --- Header figures (open: the shared table; closed: the data file) ------

  std::int32_t GetLastAutoInc();
  std::int32_t GetBlobBlockSize();
  std::int32_t GetIndexPageSize();
  std::int32_t GetLocaleID();
  std::int16_t GetUserMajorVersion();
  std::int16_t GetUserMinorVersion();
  // Block size - 18, page size - 13.
  std::int32_t GetBlobBlockDataSize() { return GetBlobBlockSize() - kBlockHeaderSize; }
  std::int32_t GetIndexPageDataSize() { return GetIndexPageSize() - kIndexPageHeaderSize; }
  // The 512-byte data header of the table: the shared table's while open,
  // else read from the data file, a header of an older version (0 to 5)
  // laid out in the current form with its own version code, record size and
  // block size and no password check value (maintenance/TableUpgrade.cpp).
  // With Password, an encrypted table's password must be known to the
  // session, which is asked for more while it is not; Password receives it
  // (empty for a plain table). Raises 11010 (KESTRO_OSENOENT) when the file
  // is missing, 9217 (KESTRO_READERR) when it is short, 12036
  // (KESTRO_BADSIGNATURE) for a newer version or a foreign signature, 8961
  // (KESTRO_HEADERCORRUPT) for an old header no table can have, 10498
  // (KESTRO_NOTSUFFTABLERIGHTS) when no password is given.
  void ReadDataHeader(std::uint8_t* header);
  void ReadDataHeader(std::uint8_t* header, std::string* password);

  // --- Record buffers ------------------------------------------------------
  // A record starts with the status byte, a 32-bit word (the slot link or
  // the record number), the RecordID and the 16-byte RecordHash.

  static std::uint8_t GetRecordStatus(const std::uint8_t* record) { return record[kRecordStatusOffset]; }
  static void SetRecordStatus(std::uint8_t* record, std::uint8_t status) { record[kRecordStatusOffset] = status; }
  static std::int32_t GetRecordNumberField(const std::uint8_t* record);
  static void SetRecordNumberField(std::uint8_t* record, std::int32_t number);
  static std::int32_t GetRecordID(const std::uint8_t* record);
  static void SetRecordID(std::uint8_t* record, std::int32_t id);
  static void GetRecordHash(const std::uint8_t* record, std::uint8_t* hash);
  static void SetRecordHash(std::uint8_t* record, const std::uint8_t* hash);
  // The BLOB identifier (second half of the 8-byte reference after the null
  // flag) of BLOB field FieldNo in Record; TableNumbering takes the field
  // from the table's definitions rather than the cursor's. 0 for no such
  // field.
  std::int32_t GetBlobIdentifier(std::int32_t fieldNo, const std::uint8_t* record, bool tableNumbering) const;
  void SetBlobIdentifier(std::int32_t fieldNo, std::uint8_t* record, std::int32_t identifier,
                         bool tableNumbering) const;
  // A record buffer of the record size, zero-filled; the caller owns it.
  std::vector<std::uint8_t> NewRecordBuffer() const;
  // The four record buffers: 0 current, 1 and 2 editing images, 3 keys and
  // filters. Null while closed.
  std::uint8_t* RecordBuffer(int i);

  // --- Field definitions ---------------------------------------------------

  std::int32_t GetFieldCount() const { return static_cast<std::int32_t>(fieldDefs_.size()); }
  std::int32_t GetRecordSize() const { return recordSize_; }
  // Bytes of a record buffer: the record, then any calculated fields that
  // a result's field list placed after it.
  std::int32_t GetRecordBufferSize() const {
    return hasCalcFields_ && calcFieldOffset_ > recordSize_ ? calcFieldOffset_ : recordSize_;
  }
  // Copy N (1-based) of the cursor's field definitions; -1 and -2 give the
  // RecordID and RecordHash pseudo-fields; null otherwise.
  const TFieldDefinition* GetFieldDefinition(std::int32_t n) const;
  TFieldDefinition* GetFieldDefinition(std::int32_t n);
  bool HasRequiredOrRange() const { return hasConstraints_; }
  bool HasDefaults() const { return hasDefaults_; }
  bool HasAutoInc() const { return hasAutoInc_; }
  bool HasCalcFields() const { return hasCalcFields_; }

  // --- Calculated fields ------------------------------------------------------

  // Gives field FieldNo (a computed column of this cursor) its compiled
  // expression; the cursor owns it, the whole tree. Null removes it.
  void SetCalcExpression(std::int32_t fieldNo, std::unique_ptr<TExpToken> expression);
  // The expression of field FieldNo; null when it has none or out of range.
  TExpToken* GetCalcExpression(std::int32_t fieldNo);
  // Evaluates every calculated field with an expression over Record and
  // stores the results there (NULL for a NULL result). Nothing without
  // calculated fields or while an evaluation runs. Evaluation errors pass on.
  void CalcFields(std::uint8_t* record);
  // The column callback of calculated fields: fills Column from Record.
  void ResolveColumnValue(const std::uint8_t* record, TExpToken& column);

  // --- Callbacks ---------------------------------------------------------------

  void SetProgressCallback(void* context, TCursorProgressHook hook);
  void SetSteppedProgressCallback(void* context, TCursorSteppedProgressHook hook);
  void SetLogCallback(void* context, TCursorLogHook hook);
  void SetDataLostCallback(void* context, TCursorDataLostHook hook);
  // Call the stored hook when there is one (progress: true without one).
  bool DoProgress(std::int32_t percentDone);
  bool DoSteppedProgress(const std::string& step, std::int32_t percentDone);
  void DoLog(const std::string& message);
  void DoDataLost(std::int32_t cause, const std::string& name, bool& stopAsking, bool& continueOn);

  // --- Text-index parameters ------------------------------------------------------

  // Loads them once per open: from the parameter page chain of the index
  // file, or the engine's defaults when there is none. Raises 8965 (KESTRO_INDEXCORRUPT) for a
  // damaged chain.
  void LoadTextIndexParams();
  // Replaces the stop words (null clears them) and both character sets; they
  // are written to the chain when the cursor closes.
  void SetTextIndexParams(const TLocaleStringList* stopWords, const TCharSet& spaceChars, const TCharSet& includeChars);
  const TLocaleStringList& GetStopWords();
  const TCharSet& GetSpaceChars();
  const TCharSet& GetIncludeChars();
  void ReadTextIndexParamPages();
  void WriteTextIndexParamPages();

  // --- The full-text word index (CursorTextIndex.cpp) ------------------------------
  // Index slot 31 holds one key per distinct word of each text-indexed field
  // (String fields and memos named in its definition) of each record; its
  // entries carry the physical record number. Key (68 bytes):
  //
  //   offset  width  content
  //        0      1  1 (a value)
  //        1      2  the field number, big-endian (EncodeWordKey)
  //        3     61  the word, upper-cased with the table's locale, zero-filled
  //       64      4  the record's RecordID (EncodeIntegerKey)
  //
  // Stop words get no key and are skipped when words are looked up. The
  // record operations select index 31; the caller selects its own index
  // again afterwards. A Record buffer's number word must hold its slot
  // number (as records read with their number set do). They raise what the
  // B-tree raises (8965 (KESTRO_INDEXCORRUPT) for a key to delete that is
  // missing, 9479 for a full table), what opening a memo raises and 8965 for
  // damaged text-index parameters. Local cursors only.

  // Whether FieldNo is among slot 31's field numbers (up to 128, ending at 0).
  bool IsTextIndexField(std::int32_t fieldNo) const;
  // Whether slot 31 names any field.
  bool HasTextIndexFields() const;
  // The words of Text under the table's parameters into List (cleared, a
  // sorted list of distinct words under the table's locale): with
  // CountOccurrences each word's number is how often it occurs; with
  // AllowWildcard a "*" belongs to a word.
  void SplitWords(const std::string& tableName, const std::string& fieldName, std::string_view text,
                  TLocaleStringList& list, bool countOccurrences, bool allowWildcard);
  // Adds the words of a new record (String fields with a value, and the
  // changed open BLOBs of indexed memos).
  void IndexRecordText(const std::uint8_t* record);
  // Replaces the words of OldRecord (as stored) by those of NewRecord:
  // String fields unless NULL in both, memos through their changed open
  // BLOBs (old contents against current ones). Unchanged words keep their keys.
  // False when no word key changed.
  bool UpdateRecordText(const std::uint8_t* newRecord, const std::uint8_t* oldRecord);
  // Removes the words of a record that goes (memos: the old contents of
  // their changed open BLOBs).
  void RemoveRecordText(const std::uint8_t* record);
  // Adds the words of a stored record, reading each indexed memo from the
  // BLOB file (the text index being rebuilt). Record is not changed.
  void ReindexRecordText(const std::uint8_t* record);
  // True when every word of every indexed field of a stored record has its
  // key with this record's number; false at the first missing one.
  bool CheckRecordText(const std::uint8_t* record);
  // Per word of Text that is not a stop word: inserts its key (KeyFieldNo,
  // RecordID) with RecordNumber.
  void AddWords(std::int16_t keyFieldNo, const TFieldDefinition& field, std::string_view text, std::int32_t recordID,
                std::int32_t recordNumber);
  // Deletes the keys of OldText's words (OldRecordID) and inserts those of
  // NewText's (NewRecordID); with equal RecordIDs words in both stay. True
  // when any key was removed or added.
  bool UpdateWords(std::int16_t keyFieldNo, const TFieldDefinition& field, std::string_view newText,
                   std::string_view oldText, std::int32_t newRecordID, std::int32_t oldRecordID,
                   std::int32_t recordNumber);
  // Deletes the keys of Text's words that exist.
  void RemoveWords(std::int16_t keyFieldNo, const TFieldDefinition& field, std::string_view text,
                   std::int32_t recordID);
  // A deleted record whose indexed fields are all String fields keeps its
  // words for a while: its freed slot, kept off the free chain, holds their
  // text, and a marker key above every word names the slot. Searches leave
  // marked slots out. When the markers pass a sixteenth of the records, all
  // their words go in one purge, key order, and their slots join the free
  // chain. Scattered word leaves were most of a delete's writes; a purge
  // writes each leaf once for many deletes.
  bool DefersWordRemoval() const;
  // Marks slot RecordNumber's words as pending removal.
  void MarkWordsPending(std::int32_t recordNumber);
  // Before Slot (free, about to be reused: a repair chains every free slot)
  // is overwritten: removes its pending words and their marker, if any.
  void DropPendingWords(TRecord& slot);
  // Removes every pending word and marker.
  void PurgePendingWords();
  // Puts slot N (ChainIfUnchained: Slot, read already) on the free chain
  // if it is a free slot kept off it: once the word index is built anew, no
  // word of it is left to wait for.
  void ChainUnchainedSlot(std::int32_t n);
  void ChainIfUnchained(TRecord& slot);
  // Clears the slots with pending words from Bitmap (a word search's).
  void ClearPendingWordSlots(TRecordsBitmap& bitmap);
  // True when the key of every word of Text exists with RecordNumber.
  bool WordsPresent(std::int16_t keyFieldNo, const TFieldDefinition& field, std::string_view text,
                    std::int32_t recordID, std::int32_t recordNumber);
  // TEXTOCCURS: the occurrences in Text of SearchText's words. A word
  // ending in "*" counts every word of Text it begins, stop words included;
  // any other search word that is a stop word counts nothing.
  std::int32_t TextOccurs(std::int16_t fieldNo, const std::string& fieldName, std::string_view searchText,
                          std::string_view text);
  // TEXTSEARCH: true unless a word of SearchText that is no stop word is
  // missing from Text (a "*" word: no word of Text but a stop word begins
  // with it, as the word index, which holds no stop word, would answer). A
  // search of stop words only is true.
  bool TextSearch(std::int16_t fieldNo, const std::string& fieldName, std::string_view searchText,
                  std::string_view text);
  // The key of Word (cut to 61 characters) in field KeyFieldNo of the record
  // with RecordID; Key has room for 68 bytes.
  void BuildWordKey(std::int16_t keyFieldNo, std::string_view word, std::int32_t recordID, std::uint8_t* key) const;
  // The search words of Text for the index (no stop words; a "*" word keeps
  // its "*"), split as TEXTSEARCH splits them.
  std::vector<std::string> SearchWords(const std::string& fieldName, std::string_view text);
  // The first and last keys of index 31 that hold search word Word of field
  // FieldNo: that word, or with a trailing "*" every word it begins.
  void MakeWordRange(std::int16_t fieldNo, const std::string& word, std::uint8_t* start, std::uint8_t* end) const;
  // Sets Bitmap (sized by the caller) to the records whose field FieldNo
  // holds every search word of Text, through index 31 (which the caller
  // selects). A text of stop words only gives every live record.
  void MarkTextMatches(std::int16_t fieldNo, const std::string& fieldName, std::string_view text,
                       TRecordsBitmap& bitmap);

  // --- Storage accessors (the shared table's files through its cache) -----------

  TDataFile& DataFile() const;
  TIndexFile& IndexFile() const;
  TBlobFile& BlobFile() const;

  // First free record slot, or the slot the next append takes.
  std::int32_t GetFirstFreeRecord() const;
  void SetFirstFreeRecord(std::int32_t n);
  // Takes a slot (first free, else a new one) pinned; its number word is its
  // own number. False when the table changed on disk.
  bool AllocRecordSlot(TRecord*& record);
  // Makes Record a free slot (a copy cursor only marks it free).
  void FreeRecordSlot(TRecord& record);
  // Pins record slot N; with SetNumber a live record's number word becomes N
  // (not on copy cursors). False when the table changed on disk.
  bool ReadRecordSlot(std::int32_t n, TRecord*& record, bool setNumber = false, TReadDirection direction = rdNone,
                      bool readAhead = false);
  void ReleaseRecordSlot(TRecord* record);

  std::int32_t GetFirstFreePage() const;
  void SetFirstFreePage(std::int32_t page);
  // A free or new page for the active index (AllocIndexPage) or for the
  // text-index parameters (AllocTextParamPage, index number 31), pinned.
  void AllocIndexPage(TPageRef& page);
  void AllocTextParamPage(TPageRef& page);
  void FreeIndexPage(TPage& page);
  std::int32_t GetRootPage() const;
  void SetRootPage(std::int32_t page);
  std::int32_t GetTextParamPage() const;
  void SetTextParamPage(std::int32_t page);
  // The root of the active index; false when it is empty; 8965 (KESTRO_INDEXCORRUPT) when the
  // page read is not a root with entries.
  bool ReadRootPage(TPageRef& page);
  void ReadIndexPage(std::int32_t number, TPageRef& page);
  // A page of the parameter chain (index 31, any kind).
  void ReadTextParamPage(std::int32_t number, TPageRef& page);
  void ReleasePage(TPageRef& page) { page.Release(); }
  // The cursor's own page buffer (outside the cache) and its release.
  TPage* NewPageBuffer();
  void FreePageBuffer();
  TPage* PageBuffer() const { return pageBuffer_.get(); }

  std::int32_t GetFirstFreeBlock() const;
  void SetFirstFreeBlock(std::int32_t block);
  TBlock* AllocBlobBlock();
  void FreeBlobBlock(TBlock& block);
  bool ReadBlobBlock(std::int32_t number, TBlock*& block);
  void ReleaseBlobBlock(TBlock* block);

  // The B-tree path of the last insert or delete (TBTree).
  std::int32_t GetPathLevel() const { return tree_ ? tree_->GetLevel() : 0; }
  std::int32_t GetPathPage(std::int32_t level) const { return tree_ ? tree_->GetPathPage(level) : 0; }
  std::int32_t GetPathPosition(std::int32_t level) const { return tree_ ? tree_->GetPathPosition(level) : 0; }

  // The sorted key list of the filter state: binary search of Key (active
  // index order over its key length). Found or not, Position is where it is
  // or would go (0-based).
  bool FindInKeyList(const std::uint8_t* key, std::size_t& position) const;
  void ClearKeyList() { keyList_.clear(); }
  std::vector<std::vector<std::uint8_t>>& KeyList() { return keyList_; }

  bool IsPhysicalOrder() const { return keys_.IsPhysicalOrder(); }

  // --- The active index and its keys -----------------------------------------------

  // Makes index Number active (0-30, 31 the text index, 255 physical order)
  // and loads its definition; in physical order the cursor counts as
  // filtered. No range or filter work. 8965 (KESTRO_INDEXCORRUPT) for a definition whose fields
  // are not the table's.
  void SelectIndex(std::uint8_t number);
  void LoadIndexDefinition();
  std::uint8_t GetIndexNumber() const { return keys_.Number(); }
  const TIndexKeys& Keys() const { return keys_; }
  // The B-tree of the active index; null while closed.
  TBTree* Tree() const { return tree_.get(); }
  std::uint16_t GetKeyLength() const { return keys_.GetKeyLength(); }
  void BuildKeyFromRecord(const std::uint8_t* record, std::uint8_t* key) const {
    keys_.BuildKeyFromRecord(record, key);
  }
  int CompareKeys(const std::uint8_t* a, const std::uint8_t* b, std::uint16_t n) const {
    return keys_.CompareKeys(a, b, n);
  }
  bool SearchKey(const std::uint8_t* key);
  bool KeyExists(const std::uint8_t* key) { return SearchKey(key); }
  bool KeyExistsForRecord(const std::uint8_t* key, std::int32_t record);
  void InsertKey(const std::uint8_t* key, std::int32_t record);
  // 8965 (KESTRO_INDEXCORRUPT) when the key is not in the index.
  void DeleteKey(const std::uint8_t* key);
  // Deletes the key when the index holds it; whether it did.
  bool DeleteKeyIfPresent(const std::uint8_t* key);
  void ReplaceKey(const std::uint8_t* oldKey, const std::uint8_t* newKey, std::int32_t record);
  // Every index's key of Stored that Record's differs from replaced by
  // Record's for slot N (the new key first when NewFirst); true when one was.
  // Leaves the last index selected.
  bool ReplaceChangedKeys(const std::uint8_t* record, const std::uint8_t* stored, std::int32_t n, bool newFirst);
  // Raises 9729 (KESTRO_KEYVIOL) naming the active index ("Primary" for an
  // empty name) and the table.
  [[noreturn]] void RaiseKeyViolation() const;
  bool IsUniqueIndex(std::uint8_t number) const;
  bool VerifyIndexPage(std::int32_t page, const std::uint8_t* expectedKey, std::int64_t expectedCount);

  bool HasDefaultPrimaryKey() const;
  std::int32_t GetSecondaryIndexCount() const;
  void SetSecondaryIndexCount(std::int32_t count);
  // Stores the whole definition in slot Number; reloads it when active.
  void SetIndexDefinition(std::uint8_t number, const TIndexDefinition& definition);
  // Stores only name, field numbers and descending flags; reloads when active.
  void SetIndexFields(std::uint8_t number, const TIndexDefinition& definition);
  void SetTableRecordCount(std::int32_t count);
  void IncTableRecordCount();
  void DecTableRecordCount();

  // Define an index and build it over every record (see IndexMaintenance).
  // The table must be open exclusively (10253 (KESTRO_NEEDEXCLACCESS)) and writable (11013 (KESTRO_OSEACCES));
  // 10026 (KESTRO_INVALIDKEY) for an unusable key length. A duplicate in a unique index raises 9729 (KESTRO_KEYVIOL)
  // unless DeleteDuplicates or the data-lost hook lets the record go; a build stopped by the hook leaves the index file
  // as it was. The option bytes are the server's and unused here.
  void AddPrimaryIndex(const TIndexDefinition& definition, bool deleteDuplicates, std::uint8_t option1 = 0,
                       std::uint8_t option2 = 0);
  void AddSecondaryIndex(const TIndexDefinition& definition, bool deleteDuplicates, std::uint8_t option1 = 0,
                         std::uint8_t option2 = 0);
  // Removes the index named Name (trimmed, ignoring case); 10022 (KESTRO_INVALIDINDEXNAME) when none
  // has it; 10253 (KESTRO_NEEDEXCLACCESS) / 11013 (KESTRO_OSEACCES) as above.
  void DeleteIndex(std::string_view name);
  // Removes every index; the default primary index is rebuilt.
  void DeleteAllIndexes();
  // Frees index I's pages and removes its definition (index 0 becomes the
  // default primary index, rebuilt when it was user-defined).
  void RemoveIndex(std::uint8_t i);
  // Record count 0, then every live slot counted and put in the primary index.
  void RebuildPrimaryIndex();
  // Default primary index rebuilt and default text-index definition, under
  // the table's write lock; the buffers are written afterwards.
  void ResetIndexDefinitions();

  // --- Position (built on by navigation) -----------------------------------------

  // Reading the position first finds the place a filter switch put off.
  bool Bof() {
    SettlePlacement();
    return bof_;
  }
  bool Eof() {
    SettlePlacement();
    return eof_;
  }
  std::int64_t GetOrdinal() const { return position_.Ordinal; }
  std::int32_t GetPhysicalRecordNumber() const { return physicalRecord_; }
  std::int64_t RangeFirst() const { return rangeFirst_; }
  std::int64_t RangeLast() const { return rangeLast_; }
  bool IsFiltered() const { return filtered_; }
  std::int32_t GetTableRecordCount() const;
  std::int32_t GetRecordSlotCount() const;
  // Range bounds of the whole index (no range applied, no filters).
  void ApplyFilters();
  // Before the first record.
  void SetToBegin();
  // Re-positions after a change of index, range, filters or table.
  void Resync();
  // A filter switched on, off or dropped leaves the position to be found
  // again on its first use (the count needs none): every operation that
  // reads or moves the position calls this first, a read scope does it.
  void SettlePlacement();
  void DropRange();

  // --- Filters (CursorFilters.cpp, FilterOptimizer.cpp) --------------------------
  // Up to 64 filters; the active ones and the key range make the visible set
  // (filterBitmap_, counted by GetRecordCount) that navigation walks. On a
  // remote cursor each filter mirrors one of the server's (RemoteHandle):
  // the tree is prepared here and judged there, callback filters through
  // server callbacks; the server's errors and 15002 for a damaged reply pass
  // on, and nothing is added or changed here when the request fails.

  // A new inactive filter: from Text (parsed, verified, prepared), else the
  // prepared Tree (owned as Options say), else Callback. Raises 9482
  // (KESTRO_INTERNALLIMIT) at a 65th filter and 10051 (KESTRO_INVALIDFILTER)
  // for a text that does not parse or verify, is not boolean, or when none
  // of the three is given. The cursor owns the filter.
  TFilter* AddFilter(void* callbackContext, std::string_view text, TExpToken* tree, TFilterCallback callback,
                     const TFilterOptions& options);
  // Null means every filter. 10050 (KESTRO_NOSUCHFILTER) for a filter that
  // is not this cursor's. Each re-positions the cursor.
  void DropFilter(TFilter* filter, bool localOnly = false);
  // As DropFilter, but when it leaves a local cursor without filters its
  // visible records stay as they were until the next filter change or
  // SettleFilters: for a caller that places new filters at once, sparing a
  // walk over every record in between.
  void DropFilterUnsettled(TFilter* filter);
  // Brings the visible records up to date after DropFilterUnsettled.
  void SettleFilters();
  void ActivateFilter(TFilter* filter);
  void DeactivateFilter(TFilter* filter);
  // Re-evaluates the constants made from an outer query's columns, then
  // rebuilds the filter's bitmap. Unused is not read (callers pass 0).
  void RefreshFilter(TFilter* filter, std::int32_t unused, TDataQuery* query, TColumnCallback columnCallback,
                     std::uint32_t localeId);
  bool HasActiveCallbackFilter() const;
  std::size_t FilterCount() const { return filters_.size(); }
  TFilter* FilterAt(std::size_t i) const { return filters_[i].get(); }
  // Seconds the last activation spent building bitmaps.
  double LastFilterBuildTime() const { return lastBuildTime_; }
  // The parsed, verified and prepared tree of a filter text (the caller owns
  // it); the errors of AddFilter.
  TExpToken* PrepareFilterText(std::string_view text, bool caseInsensitive, bool noPartialCompare);
  // The column callback of filter expressions (Context: the cursor).
  static void ResolveFilterValue(void* context, const void* record, TExpToken& column);
  // The sorted key list while the visible set is small: entries of the key
  // length followed by the 4-byte record number; the index it was built for.
  bool HasKeyList() const { return keyListIndex_ >= 0; }

  // Incremental upkeep after one record changed.
  bool IsRecordVisible(std::int32_t n, const std::uint8_t* record);
  void UpdateFiltersForRecord(std::int32_t n, const std::uint8_t* record);
  void UpdateKeyListForRecord(std::int32_t n, const std::uint8_t* newRecord, const std::uint8_t* oldRecord);
  void RemoveRecordFromFilters(std::int32_t n);
  void RemoveKeyFromList(std::int32_t n);

  // Index range primitives over the active index (whose first key field is
  // the compared one). MakeRangeKeys turns Start (holding the value's key)
  // into the first and End into the last key of Op's range.
  void MakeRangeKeys(std::uint8_t op, std::uint8_t fieldType, std::uint16_t keyValueSize, std::uint16_t prefix,
                     std::uint8_t* start, std::uint8_t* end, bool valueNull, bool keepNull) const;
  // Clears Bitmap (sized by the caller), then sets the records of the
  // entries from Start to End; returns how many bits it set.
  std::int64_t MarkKeyRange(const std::uint8_t* start, const std::uint8_t* end, TRecordsBitmap& bitmap);
  std::int64_t CountKeyRange(const std::uint8_t* start, const std::uint8_t* end);
  // Appends the record numbers of the entries from Start to End, in key
  // order: for a few entries, where a bitmap over every slot costs more.
  void CollectKeyRange(const std::uint8_t* start, const std::uint8_t* end, std::vector<std::int32_t>& records);
  // CollectKeyRange over Tree, an index of this table with Keys, whether or
  // not it is the active one.
  void CollectKeyRange(TBTree& tree, const TIndexKeys& keys, const std::uint8_t* start, const std::uint8_t* end,
                       std::vector<std::int32_t>& records);
  // The records, ascending, of the entries of Tree (with Keys) whose first
  // field holds the value Start's key begins with; Start is overwritten.
  void CollectValueRange(TBTree& tree, const TIndexKeys& keys, std::uint8_t* start, std::vector<std::int32_t>& records);
  // The candidates of a filter read from one index key range, ascending,
  // without building its bitmap or activating it: the records of its one
  // comparison of a column over which an index runs (=, <, <=, >, >=), or of
  // the first such comparison among the parts of its top AND. Every record
  // the filter lets through is among them; the caller judges each one
  // (TFilter::EvaluateRecord). False, with Records untouched, when the
  // filter has no such comparison or the cursor is remote.
  bool CollectFilterCandidates(TFilter& filter, std::vector<std::int32_t>& records);
  // The same over several filters ANDed: the range of the first one with
  // such a comparison (or, with Between, a BETWEEN of two values), narrowed
  // by the others' comparisons of its column.
  bool CollectFilterCandidates(std::span<TFilter* const> filters, std::vector<std::int32_t>& records,
                               bool between);
  // The records whose key, in an index that starts with field FieldNo,
  // holds Value (a non-NULL constant of the field's own integer type) in
  // that field, ascending, as CollectFilterCandidates finds them for the
  // equality alone, without planning its range. Index names the index to
  // read (any other value: the one with the shortest key is found and set).
  // False, with the active index kept, when no index starts with the field,
  // the types differ or the cursor is remote.
  bool CollectEqualKeyRecords(std::int16_t fieldNo, const TExpToken& value, std::int32_t& index,
                              std::vector<std::int32_t>& records);
  // The records that several filters ANDed let through, counted from the
  // index without a bitmap when each filter is one comparison (or BETWEEN)
  // of the same column that one key range answers (x >= a AND x < b as two
  // filters); -1 when they are not, or the index keeps no counts.
  std::int64_t CountOneRangeFilters(std::span<TFilter* const> filters);
  // The key ranges of one comparison on the active index: their union, or
  // with Invert every live record outside it. Value null or NULL: compared
  // with NULL. KeepNull: NULLs count as below every value.
  struct TKeyRangePlan {
    int Count = 0;
    bool Invert = false;
    std::uint8_t Start[2][kKeyBufferSize];
    std::uint8_t End[2][kKeyBufferSize];
  };
  void PlanCompareRange(std::uint8_t op, const TExpToken& column, const TExpToken* value, std::int32_t prefix,
                        bool keepNull, TKeyRangePlan& plan);
  // Sets Bitmap (sized by the caller) to the plan's records; returns how
  // many bits are set when that is known without counting, else -1.
  std::int64_t MarkRangePlan(const TKeyRangePlan& plan, TRecordsBitmap& bitmap);
  std::int64_t CountRangePlan(const TKeyRangePlan& plan);
  // Makes active the index with the shortest key whose first field is
  // FieldNo (case-insensitive as asked for a String field unless Any); false
  // when there is none (the active index stays).
  bool SelectIndexForField(std::int16_t fieldNo, bool caseInsensitive, bool any);

  // --- Table creation, deletion, renaming and emptying (maintenance/TableCreation.cpp)

  // Creates the files of the cursor's table from the definitions: Fields
  // (FieldCount of them) and Indexes (32 slots: 0 primary, 1..IndexCount
  // secondary, 31 the text index), checked and normalised in place first.
  // The cursor must be closed, exclusive and writable and ends closed,
  // also on failure. Raises the check errors (CheckTableDefinitions), 10253 (KESTRO_NEEDEXCLACCESS),
  // 11013 (KESTRO_OSEACCES), 13060 (KESTRO_TABLEEXISTS) for an existing table without Overwrite, and what the
  // directory raises while it makes the files or the table stores its
  // text-index parameters (nothing is left behind then).
  void CreateTable(const TCreateTableOptions& options, std::int32_t fieldCount, TFieldDefinition* fields,
                   std::int32_t indexCount, TIndexDefinition* indexes);
  // Gives the closed table new definitions and settings (maintenance/
  // TableAlter.cpp): records are copied into a new table and swapped in when
  // their stored form changes, otherwise only definitions and header are
  // rewritten. Losses go to the data-lost hook (causes 0 to 4); an answer
  // that clears its continue flag abandons the run and leaves the table as
  // it was. The same checks and errors as CreateTable, and 10031, 10253, 11013.
  void AlterTable(const TAlterTableOptions& options, std::int32_t fieldCount, TFieldDefinition* fields,
                  std::int32_t indexCount, TIndexDefinition* indexes);
  // Stores these values in the open table's data header (with the check
  // value of Password when Encrypted).
  void InitDataHeader(std::int32_t localeId, std::int16_t userMajorVersion, std::int32_t lastAutoInc,
                      std::int32_t blobBlockSize, std::int32_t indexPageSize, std::string_view description,
                      std::string_view password, bool encrypted, std::uint16_t userMinorVersion);
  // Deletes the closed table's files. Raises 10031 (KESTRO_TABLEOPEN) while this cursor has it
  // open, 12036 (KESTRO_BADSIGNATURE) for a file that is no table, 10498 (KESTRO_NOTSUFFTABLERIGHTS) without its
  // password, 11013 (KESTRO_OSEACCES) while it is in use elsewhere in the process.
  void DeleteTable();
  // Renames the closed table's files to NewName in the same directory. The
  // same errors as DeleteTable, and the OS error of a refused rename.
  void RenameTable(std::string_view newName);
  // Removes every record of the open table, keeping its definitions and
  // text-index parameters; the cursor stands before the first record.
  // Raises 10253 (KESTRO_NEEDEXCLACCESS) unless exclusive, 11013 (KESTRO_OSEACCES) when read-only.
  void EmptyTable();
  // 4096, 8192 or 16384 by the longest key of slots 0..IndexCount; an empty
  // primary slot becomes the default primary index.
  std::int32_t CalcIndexPageSize(std::int32_t fieldCount, const TFieldDefinition* fields, TIndexDefinition* indexes,
                                 std::int32_t indexCount);
  // Replaces the cursor's field copies by checked copies of Fields
  // (calculated fields allowed; they are placed after the stored record).
  void AssignFieldDefs(std::int32_t count, const TFieldDefinition* fields);
  // Origin "table.field", origin number and database of every field copy.
  void SetFieldOrigins();
  // The checks of new definitions, in their fixed order; each raises at the
  // first fault and normalises the definitions up to it (names trimmed,
  // sizes, decimals, value sizes, offsets and key lengths set).
  void CheckTableDefinitions(std::int32_t localeId, bool encrypted, std::string_view password,
                             std::int32_t indexPageSize, std::int32_t blobBlockSize, std::int32_t lastAutoInc,
                             std::int32_t fieldCount, TFieldDefinition* fields, std::int32_t indexCount,
                             TIndexDefinition* indexes, bool calcFieldsAllowed);
  void CheckFieldDefs(bool assignOffsets, std::int32_t count, bool calcFieldsAllowed, TFieldDefinition* fields);
  void CheckIndexDefs(std::int32_t localeId, std::int32_t indexPageSize, TIndexDefinition* indexes,
                      std::int32_t indexCount, const TFieldDefinition* fields, std::int32_t fieldCount);
  // Whether a field's stored form or constraints changed (alter).
  static bool FieldDefChanged(const TFieldDefinition& tableDef, const TFieldDefinition& newDef);
  // Whether an index must be rebuilt; 9985 (KESTRO_OUTOFRANGE) for a new field number that
  // names no new definition.
  bool IndexDefChanged(const TIndexDefinition& tableDef, const TIndexDefinition& newDef,
                       const TFieldDefinition* newFields, std::int32_t count) const;
  // Renumbers the open table's fields 1..n, mapping every index to match.
  void RenumberFieldDefs();
  void MapIndexFieldNumbers(TIndexDefinition& definition) const;
  // Guards: 10253 (KESTRO_NEEDEXCLACCESS) unless Exclusive; 11013 (KESTRO_OSEACCES) when ReadOnly;
  // 10031 (KESTRO_TABLEOPEN) while open.
  void CheckExclusive() const;
  void CheckWritable() const;
  void CheckNotOpen() const;
  // Commits the directory's running transaction (not for a pure result table).
  void CommitPendingTransaction();
  // File operations of the closed (Backup/Move) or open (Index) table.
  void BackupTableFiles();
  void MoveTableFiles(TDataDirectory& target, std::string_view newName);
  void BackupIndexFile(TDataDirectory& target);
  void RestoreIndexFile(TDataDirectory& target, bool keepCurrent, bool deleteBackup);
  void EmptyIndexFile();

  // The folder where alterations and upgrades build their work tables: the
  // in-memory "Temp" for a table of the in-memory database, else the table's
  // own folder with CreateTempTablesInDatabase, else the session's private
  // folder. The caller closes it through the session.
  TDataDirectory* OpenWorkDirectory();

  // Puts the files of table IncomingName of Source in place of this closed
  // cursor's table in one step (TDataDirectory::ReplaceTable): afterwards
  // the name holds either the new table or, after a failure, the old one.
  // KeepBackup leaves the old files under the backup extensions.
  void ReplaceTableFiles(TDataDirectory& source, std::string_view incomingName, bool keepBackup);

  // --- Verify and repair (maintenance/TableRepair.cpp) ---------------------------
  // The closed table is opened exclusively for the run and closed again;
  // findings go to the log hook, progress to the stepped-progress hook.

  // Checks the whole table and, unless How.VerifyOnly, mends it. True when
  // nothing was wrong. Raises 10031 (KESTRO_TABLEOPEN) while open, 10253
  // (KESTRO_NEEDEXCLACCESS) unless exclusive, 11013 (KESTRO_OSEACCES) for a
  // read-only repair, the errors of opening the table (a table another
  // process holds open: 11013) and I/O errors; faults found in the data
  // never raise. A run stopped by an error keeps what it changed so far.
  // A remote run returns the server's result (RecoverDeleted does not travel).
  bool RepairTable(const TRepairOptions& how);

  // --- Upgrade of older formats (maintenance/TableUpgrade.cpp) -------------------

  // Rewrites the closed table of version 0 to 5 in the current format. The
  // old files are checked whole before anything is written, the new ones
  // built in the work folder and swapped in together; the old ones stay
  // under the upgrade extensions, and a repair (wanted flags passed on)
  // rebuilds the indexes and counters. A current or newer table only gets
  // its log line. Raises 10031, 10253, 11013 as preconditions, 8961
  // (KESTRO_HEADERCORRUPT) for old headers or definitions no table can
  // have, 10498 when the password of an encrypted table is not given, 9477
  // (KESTRO_RECTOOBIG) when the new record does not fit, EConvertError for
  // a Float or BCD text that does not read, and I/O errors. An error before
  // the swap leaves the old files under the table's name (the new ones are
  // deleted), one in the closing repair the new files, which a repair with a
  // forced index rebuild finishes. Remotely the server upgrades its table
  // and reports its steps and log lines through the cursor's hooks.
  void UpgradeTable(bool progressWanted, bool logWanted);
  // An old default, minimum or maximum text of a field of FieldType,
  // written in the formats Fs of the table's locale, in its current form:
  // date and time keywords become CURRENT_..., locale dates, times and
  // numbers canonical texts; other types and texts unchanged. Raises
  // EConvertError for a Float or BCD text that does not read.
  static std::string ConvertOldValueText(std::string_view text, std::uint8_t fieldType, const TFormatSettings& fs);
  // The header checks of the open table's three files (findings logged).
  TTableFilesVerified VerifyTableFiles(bool verifyOnly);
  // Whether RecordID is among those a running repair has met; Position is
  // where it is or belongs in their sorted list.
  bool FindSeenRecordID(std::int32_t recordID, std::size_t& position) const;
  // Checks (and unless VerifyOnly mends) the chain of the BLOB whose first
  // block is FirstBlock (0 or a block of the file); a chain unusable at its
  // start gives FirstBlock 0. Findings are logged naming physical record
  // Physical and RecordID. True when the chain is sound.
  bool VerifyBlobChain(bool verifyOnly, std::int32_t& firstBlock, bool adoptBlobBlocks, std::int32_t recordID,
                       std::int32_t physical, std::int32_t blobIdentifier);
  // Looks in the free-block chain for a whole BLOB of BlobIdentifier; when
  // one is found it leaves the free chain as a chain of its own (unless
  // OnlyLook) and FirstBlock receives its first block. A free chain that
  // leaves the file or loops ends the search: not found.
  bool RecoverBlobChain(std::int32_t& firstBlock, std::int32_t blobIdentifier, bool onlyLook = false);

  // --- Optimize and copy (maintenance/TableOptimize.cpp) ---------------------------

  // Rewrites the closed table in the order of index IndexName ("" primary)
  // with no free slots and only live BLOBs, then puts the new files in
  // place of the old ones in one step (the old ones stay as backup files
  // unless NoBackup). Returns the records copied. Raises 10031, 10253,
  // 11013 before anything is done, 10022 (KESTRO_INVALIDINDEXNAME) for an
  // unknown index, and the errors of creating, reading and writing; before
  // the swap the source stays as it was, and a failed swap leaves the old
  // table under its name. A remote run returns 0: the reply carries no count.
  std::int32_t OptimizeTable(std::string_view indexName, bool noBackup, bool progressWanted);
  // Writes the records this open cursor sees (order, range, filters,
  // calculated fields evaluated) into the new table NewTableName of
  // Destination (a path, "Memory", or "" for this cursor's database),
  // replacing a table of that name. Without CopyIndexes the copy has only
  // the default primary index. Raises the errors of opening the
  // destination, creating the table and appending (9729 for a duplicate
  // key in a copied unique index).
  void CopyTable(std::string_view destination, std::string_view newTableName, bool copyIndexes,
                 bool progressWanted);

  // --- Key ranges, find and locate (CursorRanges.cpp) ------------------------------
  // Partial keys cover the first N key fields (0: all) and, for searches,
  // the first P characters of the next String field: (key size + 1) per
  // field, plus P + 1. Local forms; each public operation holds the table's
  // read lock while it runs. Corruption met on the way raises 8965 (KESTRO_INDEXCORRUPT).

  // Restricts the view to Start..End of the active index and re-positions.
  // Start and End are record buffers, or keys of the key length with
  // KeysReady; null means the lowest / highest key. A field count N (0 <
  // N < key fields) covers the leading fields only; in a non-unique index
  // every duplicate is inside. A start above the end gives an empty view.
  void SetRange(bool keysReady, const std::uint8_t* start, std::int32_t startFieldCount, const std::uint8_t* end,
                std::int32_t endFieldCount);
  void ResetRange();
  bool RangeApplied() const { return rangeApplied_; }
  // Positions on Values (a record buffer, or a key with KeysReady) over N
  // fields and P characters; Nearest: on the next key when it is missing.
  // True when the key was found; Result (may be null) receives the record.
  bool Find(bool keysReady, const std::uint8_t* values, std::uint8_t* result, std::uint16_t partialLength, bool nearest,
            std::int32_t fieldCount);
  // Ignores range and filters: true when an entry with Values' key fields
  // exists; positions on it and copies the record into Result.
  bool FindExactKey(const std::uint8_t* values, std::uint8_t* result);
  // Positions on the first key at or after Values' first N fields (0: all);
  // true when its leading fields equal them. At the end: the last record.
  bool FindNearestKey(const std::uint8_t* values, std::int32_t fieldCount);
  // The first record whose Fields (table numbers) equal those of Values
  // (the last one only in its first P characters when P > 0), through the
  // first index that fits them, else by a scan under a temporary filter
  // (the cursor returns to where it stood when nothing is found). Result
  // (may be null) gets the record.
  bool Locate(std::int32_t fieldCount, const std::int16_t* fields, std::uint8_t* result, std::uint16_t partialLength,
              bool caseInsensitive, const std::uint8_t* values);
  // Whether index 0..n has Name (ignoring case).
  bool IndexExists(std::string_view name) const;
  // The first index whose leading fields are Fields; false when none fits.
  bool FindIndexForFields(std::int32_t count, const std::int16_t* fields, bool compareDescending, bool caseInsensitive,
                          std::uint8_t& index) const;
  bool IndexMatchesFields(const TIndexDefinition& wanted, const TIndexDefinition& index, bool compareDescending,
                          bool allowPrefix) const;
  // The key of the current entry (zeros without one) and its comparison
  // with Key over Length.
  void GetCurrentKey(std::uint8_t* key);
  bool CurrentKeyMatches(const std::uint8_t* key, std::uint16_t length);
  // The ordinals of the first and last entries inside the applied range.
  void ComputeRangeBounds();
  // Sets the bits of the records from the leaf entry Position up to the
  // last entry not above EndKey; returns how many bits were clear before.
  std::int64_t MarkRangeRecords(TRecordsBitmap& bitmap, const TIndexPosition& position, const std::uint8_t* endKey);
  // Reads leaf PageNumber of a walk along the leaf chain that read Pages
  // leaves before it; 8965 (KESTRO_INDEXCORRUPT) for a chain that loops or
  // a page that is no leaf.
  void ReadChainLeaf(std::int32_t pageNumber, std::int32_t pages, TPageRef& page);
  void ReadChainLeaf(TBTree& tree, std::int32_t pageNumber, std::int32_t pages, TPageRef& page);
  // Bytes of a partial key over FieldCount fields and Partial characters.
  std::uint16_t PartialKeyLength(std::int32_t fieldCount, std::uint16_t partial) const;
  // Fill Key from Cut to its end with the lowest / highest values of the
  // active index (descending fields take the other end).
  void FillKeyLow(std::uint8_t* key, std::uint16_t cut) const;
  void FillKeyHigh(std::uint8_t* key, std::uint16_t cut) const;
  void LowestKey(std::uint8_t* key) const;
  void HighestKey(std::uint8_t* key) const;
  // Move Key to the next / prior value in index order at byte Q, carrying
  // to the left; Length bounds the fill when the key overflows.
  void IncrementKeyAt(std::uint8_t* key, std::int32_t q, std::uint16_t length) const;
  void DecrementKeyAt(std::uint8_t* key, std::int32_t q, std::uint16_t length) const;
  // Raise Key above Bound (KeyAfter) or lower it below (KeyBefore) over the
  // first Length bytes; IsString steps a trailing String by collation.
  void KeyAfter(std::uint8_t* key, const std::uint8_t* bound, std::uint16_t length, bool isString) const;
  void KeyBefore(std::uint8_t* key, const std::uint8_t* bound, std::uint16_t length, bool isString) const;
  // Collation steps of the table's locale (a character not in the sort
  // table counts as its first place).
  std::uint8_t NextCollationChar(std::uint8_t c) const;
  std::uint8_t PriorCollationChar(std::uint8_t c) const;
  bool IsLowestChar(std::uint8_t c) const;
  bool IsHighestChar(std::uint8_t c) const;
  // Positions on an entry equal over the key length (the RecordID left out
  // in a non-unique index), ignoring range and filters.
  bool SeekExactKey(const std::uint8_t* key);

  // --- BLOBs (CursorBlobs.cpp) -------------------------------------------------
  // Field: a field number of the cursor, or of the table with TableField.
  // While a BLOB is open its field in the record holds the negated handle
  // (first half) and the identifier (second half); the null byte is 0 for an
  // empty value. Values change in memory and reach the BLOB file when the
  // record is posted (AssignBlobIdentifiers, WriteChangedBlobs,
  // SetBlobReferences, FreeAllBlobs). A field that is not a BLOB raises
  // 10753 (KESTRO_NOTABLOB); a handle that names no open BLOB 10030 (KESTRO_INVALIDBLOBHANDLE).

  // Opens the BLOB of Field in Record (again: one more open of the same
  // buffer) and returns its length. Mode 2 read-write, 3 record read, other
  // read-only. Raises 9998 (KESTRO_INVALIDBLOBOFFSET) for a stale handle, 9494 (KESTRO_OPENBLOBLIMIT) at a 129th open
  // BLOB, 8708 (KESTRO_KEYORRECDELETED) when the record was deleted under the cursor, 8963 (KESTRO_MEMOCORRUPT) /
  // 8711 (KESTRO_ENDOFBLOB) for a damaged chain; the field keeps its reference on failure.
  std::uint32_t OpenBlob(std::int32_t field, std::uint8_t* record, std::uint8_t mode, const TBlobOpen& how = {});
  // Releases one open; the last one frees the buffer and puts the stored
  // first block back into the field.
  void FreeBlob(std::int32_t field, std::uint8_t* record, bool tableField, std::uint8_t flag = 0);
  // Copies up to Count bytes from Offset; returns the bytes copied (0 from
  // an offset at or past the end).
  std::uint32_t GetBlob(std::int32_t field, const std::uint8_t* record, std::uint32_t offset, void* target,
                        std::uint32_t count, bool tableField);
  // Mode 2 only (else nothing): writes Count bytes at Offset, growing the
  // value with zero bytes as needed. Raises 10029 (KESTRO_INVALIDBLOBLEN) past 2 GB.
  void PutBlob(std::int32_t field, std::uint8_t* record, std::uint32_t offset, const void* source, std::uint32_t count,
               bool tableField);
  // Mode 2 only: cuts or grows (zero bytes) the value to Size.
  void TruncateBlob(std::int32_t field, std::uint8_t* record, std::uint32_t size, bool tableField);
  std::uint32_t GetBlobSize(std::int32_t field, const std::uint8_t* record, bool tableField);
  void SetBlobReferences(std::uint8_t* record, bool tableField);
  void FreeUnmodifiedBlobs(std::uint8_t* record);
  void FreeAllBlobs(bool all, bool localOnly);
  void OpenAllBlobs(std::uint8_t* record, bool tableField);
  void TruncateRecordBlobs(std::uint8_t* record);
  void AssignBlobIdentifiers(std::uint8_t* record, bool tableField);
  // Stores every changed BLOB (not mode 3) of one record; true when any was
  // changed. 8963 (KESTRO_MEMOCORRUPT) when they belong to different records.
  bool WriteChangedBlobs();
  void CloseRecordBlobs(std::uint8_t* record, bool tableField);
  // The open BLOB with Handle (the positive value), or null; Index its place.
  TBlobBuffer* FindOpenBlob(std::int32_t handle, std::size_t& index) const;
  std::size_t OpenBlobCount() const { return openBlobs_.size(); }
  // Whether Field of Record holds the handle of an open BLOB.
  bool HoldsOpenBlob(std::int32_t field, const std::uint8_t* record, bool tableField) const;
  // Fills Blob from the BLOB file; true when the value changed under the
  // cursor (nothing read then), or, with StaleReference, may have been freed.
  bool ReadBlobData(TBlobBuffer& blob, bool staleReference = false);
  void WriteBlobData(TBlobBuffer& blob);
  void FreeBlobBlocks(TBlobBuffer& blob);
  void FreeBlobChain(TBlobBuffer& blob, std::int32_t first, std::int32_t expected);

  // --- Navigation (CursorNavigation.cpp) ----------------------------------------
  // Local forms. Each public operation checks for changes by others first
  // and gives back the read lock it took when it ends. Record copies answer
  // 0, 8705 (KESTRO_BOF), 8706 (KESTRO_EOF) or 8709 (KESTRO_NOCURRREC) and
  // zero-fill the caller's buffer for the last three; buffers are record
  // size bytes and stay the caller's.

  // Makes the index named Name active (ignoring case; "" is the primary
  // index), dropping the range, and re-positions. 10022 (KESTRO_INVALIDINDEXNAME) when none has it.
  void SetIndexName(std::string_view name);
  // Makes index Number (255: physical order) active when it differs; a
  // remote cursor changes only its local mirror.
  void SetIndexNumber(std::uint8_t number);
  // After the last record.
  void SetToEnd();
  // Moves to logical record RecNo; whether that number was reached.
  bool SetToRecNo(std::int32_t recNo);
  std::uint16_t GetNextRecord(std::uint8_t* record);
  std::uint16_t GetPriorRecord(std::uint8_t* record);
  // With LockForEdit the current record becomes the edit image and, under
  // the pessimistic protocol, is locked (10258 (KESTRO_RECLOCKFAILED) when it cannot be); 8708 (KESTRO_KEYORRECDELETED)
  // when Record's RecordHash no longer matches the record or it is gone.
  std::uint16_t GetCurRecord(std::uint8_t* record, bool lockForEdit = false);
  // The current record as a new one: BLOBs copied, AutoInc fields NULL.
  std::uint16_t CloneCurRecord(std::uint8_t* record);
  // A cursor in physical order stands on the record of slot N, ignoring
  // range and filters, and copies it into Record; false (Record
  // zero-filled) when N is no slot, the slot is free or the cursor walks an
  // index. Local cursors only.
  // Ahead > 0 (a walk that reads slots in rising order): a slot not cached
  // is read together with up to Ahead - 1 slots after it, in one read.
  bool ReadRecordAt(std::int32_t n, std::uint8_t* record, std::int32_t ahead = 0);
  // ReadRecordAt for a caller that may still hold slot N's record as read
  // when the table's ChangeStamp was Stamp: with Held N and the table not
  // changed since (checked as a read checks it) the record is kept, not read
  // again. A caller that reads BLOB fields (BlobsRead) of a table that has
  // them always gets the record read, with the cursor standing on it, as a
  // BLOB read from its record may need; one that reads none keeps it too.
  // Held and Stamp then name what Record holds, Held 0 when it holds no
  // record.
  enum class THeldRead : std::uint8_t { None, Read, Kept };
  THeldRead ReadRecordAt(std::int32_t n, std::uint8_t* record, std::int32_t& held,
                         std::array<std::uint32_t, 3>& stamp, std::int32_t ahead = 0, bool blobsRead = true);
  std::int32_t GetRecNo();
  std::int32_t GetPhysicalRecNo();
  std::int32_t GetRecordCount() const;
  std::int32_t GetIndexPageCount() const;
  std::int32_t GetBlobBlockCount() const;
  // Header figures of the open table, else read from the closed table's file.
  std::string GetDescription();
  TDateTime GetLastUpdated();
  bool IsEncrypted();
  std::string GetPassword() const;
  bool InTransaction() const;
  // Positions on Key in the active index inside range and filters; true
  // when an equal key was found. Nearest: else on the next greater entry
  // (EOF past the last). KeepEnds: BOF / EOF survive the move (resync).
  bool SeekKey(const std::uint8_t* key, bool nearest, bool keepEnds = false);
  // The position machinery the other cursor operations build on; none of
  // these takes a lock.
  void LoadCurrentRecord(TReadDirection direction);
  // One step (MoveBy) with the record it reaches loaded; a physical walk
  // without its bitmap takes the record from the read that found the slot.
  void StepAndLoad(bool forward, TReadDirection direction);
  void CopyRecordIn(const TRecord* record);
  void TakeLiveSlotRecord(std::int32_t n, TRecord* record);
  // The same for a live record's bytes as the file holds them.
  void TakeLiveSlotBytes(std::int32_t n, const std::uint8_t* bytes);
  // Record N's bytes as the file holds them into the record buffer, as
  // LoadCurrentRecord copies a cached record.
  void CopyRecordBytesIn(std::int32_t n, const std::uint8_t* bytes);
  // Ahead > 1: a slot not cached is read with up to Ahead - 1 slots after
  // it, in one read.
  void LoadPhysicalRecord(std::int32_t n, std::int32_t ahead = 0);
  void SkipInvalidRecords(TReadDirection direction);
  void ResyncPhysical();
  void ResyncIndex();
  void SetEmptyPosition();
  void GoToFirst();
  void GoToLast();
  void MoveBy(std::int32_t n);
  // Asks the CPU for what a forward walk through the filter bitmap reads
  // after record R; changes nothing the cursor shows.
  void PrefetchBitmapAhead(std::int64_t r);
  void GoToRecNo(std::int32_t n);
  void GoToPhysicalRecNo(std::int32_t n);
  // The filter state after one appended or modified record (the current
  // one; OldRecord its earlier image or null) and after one deletion.
  void ApplyFiltersForChange(const std::uint8_t* oldRecord);
  void ApplyFiltersForDelete();
  // Whether every active filter must judge records Before and After alike:
  // each reads only stored fields (no BLOB, function, sub-query or
  // calculated field) and none of those differs between the two. False
  // when that cannot be told.
  bool FilterVerdictsKept(const std::uint8_t* before, const std::uint8_t* after) const;
  // Records worth reading ahead of the current one in Direction (at most
  // the data file's read-ahead limit); each estimate is counted.
  std::int32_t CountReadAhead(TReadDirection direction);
  // While records are read in the order of a bitmap's set bits (a filter
  // judging them), read-ahead from record From follows the run of set bits
  // there instead of the cursor's index; null Bitmap: the cursor's order.
  void SetReadAheadBitmap(const TRecordsBitmap* bitmap, std::int64_t from);
  // The records the cursor reads after the current one in Direction, in
  // that order, up to Limit into Numbers: the bitmap's next set bits while
  // a filter judges records, else those of the current index leaf in view
  // (or of the filter in physical order). An estimate: none where the
  // position does not stand.
  void ListUpcomingRecords(TReadDirection direction, std::int32_t limit, std::vector<std::int32_t>& numbers);
  std::int32_t CountConsecutiveRecords(TReadDirection direction);
  std::int32_t CountReadAheadPhysical(TReadDirection direction);
  // The records the cursor will ask for among those a read-ahead run in
  // Direction covers: the filter's bitmap while a filtered walk goes in
  // physical order (the run bridges the gaps between its set bits), else
  // null (every record of the run may be asked for).
  const TRecordsBitmap* ReadAheadWanted(TReadDirection direction) const;
  std::uint32_t ReadAheadEstimateCount() const { return readAheadEstimates_; }
  std::uint64_t ReadAheadEstimateSum() const { return readAheadSum_; }
  // BLOB blocks that hold Bytes: Bytes / (block size - 18), rounded up.
  std::int32_t BlobBlocksForSize(std::int64_t bytes);

  // --- Records and fields (CursorFields.cpp) -------------------------------------

  // Zero-fills Record, then stores the default of every field that has one
  // (not BLOBs). Conversion errors of a default text pass on.
  void InitRecord(std::uint8_t* record);
  void ClearRecordBuffer(std::uint8_t* record) const;
  // Raises 9732 (KESTRO_REQDERR, required and NULL), 9730 (KESTRO_MINVALERR, below the minimum) or
  // 9731 (KESTRO_MAXVALERR) (above the maximum) for the first field that breaks its constraint.
  void ValidateRecord(const std::uint8_t* record) const;
  // Whether the value of field D in Record keeps Bound (a minimum when
  // Minimum, else a maximum). A bound that does not convert keeps nothing out.
  bool CheckValueBound(const TFieldDefinition& d, const std::uint8_t* record, std::string_view bound,
                       bool minimum) const;
  // Update clear: NULL AutoInc fields get the table's next value. Update
  // set: the table's last value rises to the record's values.
  void AssignAutoInc(std::uint8_t* record, bool update);
  // Update clear: the next RecordID (unless KeepRecordIDs). Update set: the
  // table's last RecordID rises to the record's.
  void AssignRecordID(std::uint8_t* record, bool update);
  // The record's RecordHash (16 bytes into Hash).
  void ComputeRecordHash(const std::uint8_t* record, std::uint8_t* hash) const;
  // Hashes Count records about to be written all at once, which a
  // processor with vector lanes does in a fraction of the time: a record
  // ComputeRecordHash is given later whose hashed bytes are byte for byte
  // one of these takes its digest from here. False, keeping none, where
  // the lanes are missing or the hash is not made from the record as it
  // lies (BLOB references, a result table).
  bool HashRecordsAhead(const std::uint8_t* const* records, std::size_t count);
  void DropHashesAhead();
  // The records that forward steps through the filter reach next, in
  // order, up to Max of them, where the cursor walks a filter in physical
  // order; 0 for any other walk.
  std::int32_t UpcomingRecords(std::int32_t* numbers, std::int32_t max) const;
  // Record N as a step onto it loads it (its number word set), into Buffer
  // (GetRecordSize bytes), the cursor staying where it is; false when N is
  // no live record.
  bool PeekRecordAt(std::int32_t n, std::uint8_t* buffer);
  // Field FieldNo of Record (cursor numbering / table numbering; -1
  // RecordID, -2 RecordHash): true when it is NULL; with Value the value is
  // copied there (a BLOB field gives the 4-byte first half of its
  // reference). 9985 (KESTRO_OUTOFRANGE) for a bad number.
  bool GetFieldData(std::int32_t fieldNo, const std::uint8_t* record, void* value) const;
  bool GetTableFieldData(std::int32_t fieldNo, const std::uint8_t* record, void* value) const;
  // Stores Value (null: NULL) in field FieldNo of Record. Strings are cut,
  // trailing blanks dropped (not for fixed-length strings), cased as the
  // field asks; an empty string is NULL. Calculated fields are written only
  // with MayWriteCalculated; RecordID and RecordHash never.
  void SetFieldData(std::int32_t fieldNo, std::uint8_t* record, const void* value, bool mayWriteCalculated = false,
                    bool blobEmpty = false);
  void SetTableFieldData(std::int32_t fieldNo, std::uint8_t* record, const void* value, bool blobEmpty = false);
  // Definitions; 9985 (KESTRO_OUTOFRANGE, naming the number or name) when there is none.
  const TFieldDefinition& GetFieldDef(std::int32_t n) const;
  const TFieldDefinition& GetFieldDefAt(std::int32_t n) const;
  const TFieldDefinition& GetTableFieldDef(std::int32_t n) const;
  bool FieldExists(std::string_view name) const;
  const TFieldDefinition& FieldDefByName(std::string_view name) const;
  // Null when there is none.
  const TFieldDefinition* GetOriginFieldDef(std::string_view name) const;
  const TFieldDefinition* FindTableFieldDef(std::string_view name) const;
  // 0 when there is none; -1, -2 for the RecordID and RecordHash names.
  std::int32_t GetTableFieldNumber(std::string_view name) const;
  void SetTableFieldDef(std::int32_t n, const TFieldDefinition& definition);
  // 0 primary, 1..30 secondary, 31 the text-index parameters.
  const TIndexDefinition& GetIndexDef(std::uint8_t n) const;
  std::int32_t GetTableFieldCount() const;
  std::int32_t GetBlobFieldCount() const;
  std::int64_t GetBlobFileSize() const;
  const std::uint8_t* GetCurrentRecordData() const { return recordBuffers_[0].data(); }

  // --- Record editing (CursorEditing.cpp) ----------------------------------------
  // Each of append, modify and delete runs the before trigger, then its body
  // under the table's write lock (or inside the running transaction), flushes,
  // re-positions and runs the after trigger; the edit-error hook may turn a
  // failure into a silent abort (plat::EAbort) or a retry. Outside a
  // transaction the body runs as an implicit transaction of its table: a
  // failure discards everything it changed, so the files stay as they were.
  // Raises 11013 (KESTRO_OSEACCES) for a read-only cursor, 9729 (KESTRO_KEYVIOL) for a duplicate key (naming
  // the index), 9732 (KESTRO_REQDERR) / 9730 (KESTRO_MINVALERR) / 9731 (KESTRO_MAXVALERR),
  // 8708 (KESTRO_KEYORRECDELETED) for a record changed or deleted elsewhere, 10258 (KESTRO_RECLOCKFAILED) when a record
  // lock cannot be had, 8965 (KESTRO_INDEXCORRUPT) for a broken index.

  // Stores Record as a new record; its number word receives the slot number.
  void AppendRecord(std::uint8_t* record, const TAppendOptions& how = {});
  // Replaces the current record (whose edit began with GetCurRecord's lock
  // flag) by Record.
  void ModifyRecord(std::uint8_t* record, const TModifyOptions& how = {});
  // Ends an edit without posting (the pessimistic record lock goes).
  void CancelRecord();
  // Deletes the current record; Record is the caller's image of it.
  void DeleteRecord(const std::uint8_t* record, bool resyncAfter = true);
  // Deletes the live record in physical slot N, wherever the cursor stood,
  // without placing the cursor again (the caller places it). False, with
  // nothing changed, when the slot is out of the table or free, or the
  // cursor is remote. Raises as DeleteRecord does.
  bool DeleteRecordInSlot(std::int32_t n);
  // Record takes the place of the live record in physical slot N of a
  // table only this cursor uses (WritableWithoutEditSteps; RecordIDs kept
  // or not): the table ends as deleting that record and appending Record
  // would leave it, the record in slot N, but without an edit's steps, and
  // a table of one record keeps its index pages (the new keys go in before
  // the old ones go out). The cursor is not placed again (the caller places
  // it). False, with nothing changed, when the table is not of that kind or
  // the slot is out of the table or free. Raises as AppendRecord does; a
  // failure after the slot was written empties the table.
  bool ReplaceRecordInSlot(std::int32_t n, const std::uint8_t* record, bool computeHash);
  // Writes the table's dirty buffers and the changed headers (an exclusive
  // cursor without Force only marks the headers).
  void FlushBuffers(const TCursorFlush& how);
  void FlushOSBuffers();
  void DiscardBuffers(const TBufferDiscard& how = {});

  // Appends records to a table only this cursor uses (a statement's result:
  // local, exclusive, temporary; no text index, BLOB or required field, and
  // no trigger or edit-error hook that would act; CanAppendInOrder),
  // without the steps an edit of a shared table takes per record: no hooks,
  // locks, journal, resync or flush per record. While the records come in
  // ascending order of the primary index (the RecordID each one gets decides
  // ties) the index is built from their keys in bulk (TSortedIndexLoad); the
  // first one out of order ends that, and it and every later one go into the
  // index one by one. A secondary index's keys are gathered, sorted (equal
  // keys in the order their records came) and built in bulk at Finish when
  // the index was empty. When more records are expected than the data
  // file's cache holds, those that come once it is full go to the file in
  // runs of whole records (AppendRecordRun) instead of each through the
  // cache, which would only write others out to take them: the first ones
  // stay cached for the reader, in the order it reads them. Nothing else
  // may use the
  // cursor until Finish, which leaves the index whole, marks the headers
  // changed and selects the index that was active; the caller positions the
  // cursor. Raises as AppendRecord does; when an Add or Finish fails, or the
  // appender goes without Finish, the table is emptied.
  class TOrderedAppend {
  public:
    // ComputeHash stores each record's hash; Expected, when known, is how
    // many records come.
    TOrderedAppend(TDataCursor& cursor, bool computeHash, std::size_t expected = 0);
    ~TOrderedAppend();
    TOrderedAppend(const TOrderedAppend&) = delete;
    TOrderedAppend& operator=(const TOrderedAppend&) = delete;
    // Record is a record buffer of the cursor; it is not changed.
    void Add(const std::uint8_t* record);
    // Add for a record buffer the caller is done with: the record's own
    // fields (status, RecordID, hash) are set in it, not in a copy.
    void AddOwned(std::uint8_t* record);
    // AddOwned with Key, the record's primary key as BuildKeyFromRecord made
    // it before the append (the RecordID part is written here), so that it
    // is not built again from the record; taken over and changed.
    void AddOwned(std::uint8_t* record, std::uint8_t* key);
    // AddOwned(Record, Key) for a caller that sends the records sorted by the
    // primary index's own comparison of their keys without the RecordID,
    // ties in the order they come: the RecordIDs given here then order the
    // ties, and the bulk build takes each key without comparing it.
    void AddOwnedSorted(std::uint8_t* record, std::uint8_t* key);
    void Finish();
    // The slot the last record added took (0 before the first).
    std::int32_t LastSlot() const { return lastSlot_; }

  private:
    void Append(std::uint8_t* write, std::uint8_t* built = nullptr, bool sorted = false);
    // Append; a throw fails the whole append.
    void AppendOrFail(std::uint8_t* record, std::uint8_t* key, bool sorted);
    // Counts Key (key_) against the one before when the bulk build no
    // longer judges the order.
    void CheckOrderAfterLoad();
    void Fail() noexcept;
    // A secondary index's keys as they come, each followed by its record
    // number.
    struct TSecondary {
      std::uint8_t Number;
      TIndexKeys Keys;
      std::uint16_t Length;
      std::vector<std::uint8_t> Entries;
    };
    void BuildSecondary(TSecondary& index);
    // The records gathered for the next run, appended to the file.
    void WriteRun();
    TDataCursor& cursor_;
    const bool computeHash_;
    const std::uint8_t index_;
    std::unique_ptr<TSortedIndexLoad> load_;
    std::vector<std::uint8_t> key_;
    // The key before key_ once the bulk build ended, and whether there is one.
    std::vector<std::uint8_t> priorKey_;
    bool anyKey_ = false;
    std::int32_t lastSlot_ = 0;
    // The RecordID of the last record a sorted caller sent, and whether it
    // was the record just before.
    std::int32_t lastSortedID_ = 0;
    bool anySorted_ = false;
    // The primary key ends with the RecordID (RecordIDEndsKey).
    bool idEndsKey_ = false;
    std::vector<TSecondary> secondaries_;
    // With runs (inRuns_: may come, filling_: came, the cache was full):
    // the records not yet written, room for runRecords_ of them.
    bool inRuns_ = false;
    bool filling_ = false;
    std::vector<std::uint8_t> run_;
    std::int32_t runRecords_ = 0;
    std::int32_t runCount_ = 0;
    bool open_ = true;
  };
  bool CanAppendInOrder() const;
  // A table only this cursor uses, whose records may be written without an
  // edit's steps: local, exclusive, temporary, writable, no copy cursor, no
  // text index, BLOB or required field, no trigger or edit-error hook.
  bool WritableWithoutEditSteps() const;

  // Bookmarks: the active index's key of the current entry (GetKeyLength
  // bytes; in physical order the 4-byte record number).
  void GetBookmark(std::uint8_t* bookmark);
  void ClearBookmark(std::uint8_t* bookmark) const;
  // Moves to the bookmarked record, or the nearest following one; true with
  // Trust, else whether the bookmark of the position reached is Bookmark.
  bool SetToBookmark(const std::uint8_t* bookmark, bool trust = false, bool skipChangeCheck = false);
  int CompareBookmarks(const std::uint8_t* a, const std::uint8_t* b) const;

  // --- Record and table locks (CursorLocks.cpp) ------------------------------------
  // None is taken for an exclusive cursor or read-only files.

  // Record N (0: the current one); 10258 (KESTRO_RECLOCKFAILED) when it cannot be had. Resyncs
  // when the table changed meanwhile.
  void LockRecord(std::int32_t n = 0);
  // 10242 (KESTRO_UNLOCKFAILED) when it was not locked; inside a transaction it stays until the end.
  void UnlockRecord(std::int32_t n = 0, bool localOnly = false);
  // Inside a transaction, the locks of the records (physical numbers) for
  // the rest of it, taken together (TDataTable::KeepRecordLocks): true when
  // all are held; false when none was taken, and always for an exclusive
  // cursor, read-only files or a remote session, whose edits lock as before.
  bool KeepRecordLocks(std::span<const std::int32_t> records);
  // Inside a transaction, the locks of the slots the next Count appends
  // take when no slot is free (the slots past the table's last), kept as
  // KeepRecordLocks keeps them: one call where each append made a system
  // call. Writers elsewhere wait for the transaction, so no other holder
  // can want those slots before it ends, which gives back any not used.
  // False as KeepRecordLocks, and when a slot is free.
  bool KeepAppendLocks(std::int32_t count);
  // 10241 (KESTRO_LOCKED) when the table is locked or holds record locks here, or the
  // retries run out; 10242 (KESTRO_UNLOCKFAILED) on unlock when not locked.
  void LockTable();
  void UnlockTable();
  // The table lock only when it is free at once (no lock of this process on
  // the table or its records, none of another holder's); false, taking
  // nothing, otherwise and for a remote cursor. Resyncs like LockTable.
  bool TryLockTable();
  // Semaphore N (1-1024) of the table; false when out of range or not had
  // (in a remote session the server's answer).
  bool LockSemaphore(std::int32_t n);
  bool UnlockSemaphore(std::int32_t n);
  // The read lock; whether the table changed (no resync).
  bool ReadLockTableOnly();
  // The write lock (the transaction byte with it), resyncing on a change.
  void WriteLockTable();
  void WriteUnlockTable();

  // --- Text import and export, table streams (maintenance/TextImportExport.cpp,
  //     maintenance/TableStreams.cpp) --------------------------------------------
  // A remote cursor has the server run them on the server's files (import
  // and export then return 0: the reply carries no count; a stream of mode
  // 1 or 2 needs a server from 4.17, else 11313 / 11312).
  // Progress reaches the progress hook in the session's steps
  // when it is wanted, 100 last. Records appended before a failure stay.

  // Appends one record per line of the delimited text file FileName. Fields
  // gives each column's field (a cursor field's definition; null skips the
  // column); with Format.Headers the first line names them instead. Returns
  // the records appended. Raises 11309 (KESTRO_IMPORTERROR) with line and
  // column, 9985 (KESTRO_OUTOFRANGE) for an unknown field name, the OS error
  // of the open, 9217 (KESTRO_READERR) naming the file when a read fails,
  // and the append errors. The cursor is resynced in every case.
  std::int32_t ImportTable(const std::string& fileName, const std::vector<const TFieldDefinition*>& fields,
                           const TTextFileFormat& format);
  // Writes the visible records (and with Format.Headers a line of field
  // names) to the new file FileName; returns the record lines written.
  // Raises 11310 (KESTRO_EXPORTERROR), the OS error of the create and 9218
  // (KESTRO_WRITEERR) naming the file when a write fails.
  std::int32_t ExportTable(const std::string& fileName, const std::vector<const TFieldDefinition*>& fields,
                           const TTextFileFormat& format);
  // Appends the stream of the cursor's records in Mode to Target. Raises
  // 11313 (KESTRO_SAVESTREAMERROR) when Target takes fewer bytes than given.
  void SaveToStream(TByteStream& target, std::uint8_t mode, bool progressWanted);
  // Loads Size bytes of a stream at Buffer (not kept) into the table.
  // Raises 11312 (KESTRO_LOADSTREAMERROR) for a damaged or foreign stream,
  // 9985 for a described field the cursor lacks, the edit errors (in mode 2
  // after the record-error hook) and plat::EAbort when the hook aborts.
  void LoadFromStream(const std::uint8_t* buffer, std::int64_t size, const TStreamLoadOptions& options);
  // The record-error hook of mode 2 loads; the action stays 0 without one.
  void SetStreamRecordErrorCallback(void* context, TCursorStreamRecordErrorHook hook) {
    streamRecordErrorHook_ = std::move(hook);
    streamRecordErrorContext_ = context;
  }
  void ReportStreamRecordError(const TStreamRecordError& error, std::uint8_t& action);
  // Raises Code (11309 .. 11313) with Message, naming the table, its
  // database and FieldName.
  [[noreturn]] void RaiseTransferError(std::uint16_t code, std::string_view message,
                                       std::string_view fieldName = {}) const;

  // Raises Code naming this cursor's table and database.
  [[noreturn]] void RaiseError(std::uint16_t code, std::string_view indexName = {},
                               std::string_view fieldName = {}) const;

  // --- The remote exchange (CursorRemote.cpp) --------------------------------------
  // One exchange: LockSession, CheckConnected, SetRequestCode, BeginRequest,
  // WriteRequestParam per parameter, FinishRequest, SendAndReceive,
  // CheckReply, ReadReplyParam per reply parameter, UnlockSession. Send and
  // receive go once more over a restored connection when the request may run
  // twice (every cursor request that only positions or reads); server
  // callbacks 1, 2, 4, 5, 6 and 8 reach the cursor's filter and hooks on the
  // way. Readers raise 15002 (KESTRO_UNCOMPRESS) for a parameter that is
  // missing, cut or not of its size, and never write past a buffer.

  // The session's remote client; 11280 (KESTRO_REMOTECONNECT) without one.
  TRemoteHandler& Remote() const;
  // The session's request lock (recursive).
  void LockSession();
  void UnlockSession();
  void CheckConnected();
  void SetRequestCode(std::uint16_t code);
  void BeginRequest();
  void WriteRequestParam(const void* bytes, std::uint32_t count);
  void FinishRequest();
  void SendAndReceive();
  // The request code of the last header the cursor kept (0 before any).
  std::uint16_t GetLastRequestCode() const;
  void CheckReply();
  std::uint32_t ReadReplyParam(void* buffer, std::uint32_t room);
  // The server's version (4.26 is 42600); 0 for a local cursor.
  std::int64_t GetServerVersion() const;
  // Copies the current reply; reading starts at its first parameter.
  void KeepReply();
  // The next kept parameter into Buffer (at most Room bytes); its length.
  std::uint32_t ReadKeptReplyParam(void* buffer, std::uint32_t room);
  void SkipKeptReplyParam();
  std::size_t KeptReplyRemaining() const;
  // Whether the kept reply still holds records of request Code, the last
  // one the cursor sent.
  bool RemoteBlockServes(std::uint16_t code) const;
  // The states a reply carries (the file comment of CursorRemote.cpp).
  void ReadTableState();
  void ReadCursorState();
  void ReadKeptCursorState();

  // --- Remote query results (CursorRemoteResults.cpp) ------------------------------
  // The statement that reads a prepared SELECT's reply installs its result
  // cursor with these, under the session lock it holds; each raises 15002
  // (KESTRO_UNCOMPRESS) for a reply that does not hold together and takes
  // nothing of it then.

  // A closed cursor made without its server cursor takes the result's
  // description: RemoteHandle, table name, Exclusive, TemporaryFiles,
  // ResultTable and SourceTable.
  void ReadResultCursor();
  // The open result cursor takes the field list of a live result with
  // chosen columns (AssignFieldDefs), its calculated columns with their
  // expressions, which the cursor owns and evaluates per record it reads.
  void ReadResultFieldDefs();
  // After the statement ran again: open BLOBs freed here, the filters
  // dropped here (the server dropped its own), the kept records forgotten,
  // and the cursor state read from the reply.
  void ReadResultState();

private:
  // The tree of index Number read through probeKeys_, loaded again when the
  // index's definition changed since; null when its definition names no
  // field of the table. Owned by the cursor, dropped as it closes.
  TBTree* ProbeIndex(std::uint8_t number);
  void RemoteRefreshFilter(TFilter& filter, TDataQuery* query, TColumnCallback columnCallback,
                           std::uint32_t localeId);
  void OpenLocal();
  struct TRemoteCursorState;
  void OpenRemote(bool alreadyLocked);
  void CloseRemote() noexcept;
  void RemoteCreate();
  void RemoteFree() noexcept;
  void RemoteRefresh();
  void RemoteLoadTextIndexParams();
  void RemoteReadDataHeader(std::uint8_t* header, std::string* password);
  void AnswerServerCallback(TRemoteHandler& remote, std::uint16_t kind);
  // A cursor request: connection checked, code set, the handle written.
  void BeginCursorRequest(std::uint16_t code);
  // The client's position: current key, BOF, EOF.
  void WritePosition();
  void RunRequest();
  void ReadKeptExact(void* buffer, std::uint32_t size);
  void ApplyCursorState(const TRemoteCursorState& state);
  void RemotePositionRequest(std::uint16_t code, bool withPosition);
  void RemoteSetIndexName(std::string_view name);
  void RemoteSetToRecNo(std::int32_t recNo);
  std::uint16_t RemoteStep(bool forward, std::uint8_t* record);
  std::uint16_t RemoteGetCurRecord(std::uint8_t* record, bool lockForEdit);
  std::uint16_t RemoteCloneCurRecord(std::uint8_t* record);
  bool RemoteSetToBookmark(const std::uint8_t* bookmark, bool trust, bool skipChangeCheck);
  bool RemoteFind(bool keysReady, const std::uint8_t* values, std::uint8_t* result, std::uint16_t partialLength,
                  bool nearest, std::int32_t fieldCount);
  bool RemoteLocate(std::int32_t fieldCount, const std::int16_t* fields, std::uint8_t* result,
                    std::uint16_t partialLength, bool caseInsensitive, const std::uint8_t* values);
  void RemoteSetRange(bool keysReady, const std::uint8_t* start, std::int32_t startFieldCount, const std::uint8_t* end,
                      std::int32_t endFieldCount);
  void RemoteResetRange();
  // Record posts, BLOBs, locks, flushes, indexes and table operations
  // (CursorRemote.cpp). Record images sent carry the server's BLOB handles.
  struct TRemotePost {
    std::uint16_t Code = 0;  // REQUEST_APPENDRECORD, _MODIFYRECORD or _DELETERECORD
    std::uint8_t* Record = nullptr;
    bool UnlockAfter = false;
    bool ResyncAfter = true;
  };
  void RemotePost(const TRemotePost& post);
  void RemoteCancelRecord();
  std::vector<std::uint8_t> RemoteRecordImage(const std::uint8_t* record) const;
  void WriteRemoteChangedBlobs();
  void RemoteOpenBlob(std::int32_t field, std::uint8_t* record, std::uint8_t mode, const TBlobOpen& how,
                      TBlobBuffer& blob);
  void RemoteFreeBlob(std::int32_t field, std::uint8_t* record, bool tableField, std::uint8_t flag,
                      std::int32_t serverHandle);
  void RemoteFreeAllBlobs(bool all);
  void RemoteFlush(const TCursorFlush* how);
  void RemoteLockTable();
  void RemoteUnlockTable();
  void RemoteUnlockRecord(std::int32_t n);
  bool RemoteSemaphore(std::uint16_t code, std::int32_t n);
  void RemoteAddIndex(const TIndexDefinition& definition, bool primary, std::uint8_t option1, std::uint8_t option2);
  void RemoteDeleteIndex(const std::string_view* name);
  // PageSize and BlockSize as the checks rounded them.
  void RemoteCreateTable(const TCreateTableOptions& options, std::int32_t pageSize, std::int32_t blockSize,
                         std::int32_t fieldCount, const TFieldDefinition* fields, std::int32_t indexCount,
                         const TIndexDefinition* indexes);
  void RemoteTableRequest(std::uint16_t code, const std::string_view* newName);
  void RemoteEmptyTable();
  // The parameters CREATETABLE and ALTERTABLE share: the table settings
  // from the locale to the text-index parameters, and the definitions.
  void WriteRemoteTableSettings(const TCreateTableOptions& options, std::int32_t pageSize, std::int32_t blockSize);
  void WriteRemoteDefinitions(std::int32_t fieldCount, const TFieldDefinition* fields, std::int32_t indexCount,
                              const TIndexDefinition* indexes);
  // Filters, text transfers, streams and table maintenance
  // (CursorRemoteTasks.cpp). A remote filter keeps no bitmap: the server
  // judges records and the cursor state it returns holds the visible count.
  void RemoteAddFilter(TFilter& filter, const TFilterOptions& options);
  // DROPFILTER, ACTIVATEFILTER or DEACTIVATEFILTER of Filter (null: all).
  void RemoteFilterRequest(std::uint16_t code, const TFilter* filter);
  void RemoteFilterHandleRequest(std::uint16_t code, std::int32_t handle);
  // IMPORTTABLE (Import) or EXPORTTABLE; the reply carries no count: 0.
  std::int32_t RemoteTextTransfer(bool import, const std::string& fileName,
                                  const std::vector<const TFieldDefinition*>& fields, const TTextFileFormat& format);
  void RemoteSaveToStream(TByteStream& target, std::uint8_t mode, bool progressWanted);
  void RemoteLoadFromStream(const std::uint8_t* buffer, std::int64_t size, const TStreamLoadOptions& options);
  void RemoteOptimizeTable(std::string_view indexName, bool noBackup, bool progressWanted);
  void RemoteCopyTable(std::string_view destination, std::string_view newTableName, bool copyIndexes,
                       bool progressWanted);
  bool RemoteRepairTable(const TRepairOptions& how);
  // Table: the new settings with page and block size rounded.
  void RemoteAlterTable(const TAlterTableOptions& options, const TCreateTableOptions& table, std::int32_t fieldCount,
                        const TFieldDefinition* fields, std::int32_t indexCount, const TIndexDefinition* indexes);
  void RemoteUpgradeTable(bool progressWanted, bool logWanted);

  // Remote state: the key the server reported, its record count, the last
  // request header kept and the kept reply with its read position.
  std::vector<std::uint8_t> remoteKey_ = std::vector<std::uint8_t>(kKeyBufferSize, 0);
  std::int32_t remoteRecordCount_ = 0;
  std::uint16_t requestCode_ = 0;
  std::array<std::uint8_t, 27> lastRequestHeader_{};
  bool haveLastRequest_ = false;
  std::array<std::uint8_t, 27> keptHeader_{};
  std::vector<std::uint8_t> keptReply_;
  std::size_t keptPosition_ = 0;
  void CopyFieldDefinitions();
  void FreeFieldDefs();
  void ClearHooks();
  // The callbacks with their contexts, kept across a close (which clears
  // them) by the maintenance runs that still report after it.
  struct TKeptHooks {
    TCursorProgressHook Progress;
    void* ProgressContext = nullptr;
    TCursorSteppedProgressHook Stepped;
    void* SteppedContext = nullptr;
    TCursorLogHook Log;
    void* LogContext = nullptr;
    TCursorDataLostHook DataLost;
    void* DataLostContext = nullptr;
  };
  TKeptHooks KeepHooks() const;
  void RestoreHooks(const TKeptHooks& hooks);
  // AlterTable's rebuild of the changed indexes in place (TableAlter.cpp):
  // surplus secondary indexes removed, changed and added ones (and the text
  // index when TextChanged) freed, redefined and built over every live
  // record. A record that breaks a new unique index (cause 1) or fails
  // otherwise (cause 0) is put to Lost, which answers whether to go on; the
  // records that broke a unique index leave the table after the whole scan,
  // the others stay with the keys they got. File errors raise. Reported is
  // the progress last reported.
  void RebuildAlteredIndexes(std::int32_t indexCount, const TIndexDefinition* indexes, const TFieldDefinition* fields,
                             std::int32_t fieldCount, bool textChanged,
                             const std::function<bool(std::int32_t, const std::string&)>& lost,
                             std::int32_t& reported);
  // Puts the index file back from the copy in Work and forgets what the
  // rebuild cached.
  void AbandonIndexRebuild(TDataDirectory& work);
  TDataTable& OpenTableOrRaise() const;
  void CheckExclusiveWritable() const;
  std::int32_t ComputeKeyLength(const TIndexDefinition& definition, std::int32_t& fieldCount) const;
  void AddIndex(const TIndexDefinition& definition, bool primary, bool deleteDuplicates, std::uint8_t option1,
                std::uint8_t option2);
  void BuildNewIndex(const TIndexDefinition& definition, bool primary, bool deleteDuplicates);
  void BuildIndex(std::uint8_t number, bool deleteDuplicates);
  // Copies slot N into Record when it holds a live record.
  bool ReadLiveRecord(std::int32_t n, std::uint8_t* record);
  void RemoveRecordForBuild(std::uint8_t builtIndex, std::int32_t recordNumber, const std::uint8_t* record);
  void FreeRecordBlobs(const std::uint8_t* record);
  void RestartFromIndex(std::uint8_t number);
  void ReportBuildProgress(std::int64_t done, std::int64_t total, std::int32_t& reported);
  const TFieldDefinition* BlobFieldOf(std::int32_t fieldNo, bool tableNumbering) const;

  TDataDirectory& directory_;
  TDataTable* table_ = nullptr;
  std::string tableName_;
  std::string displayName_;
  std::uint32_t changeCounters_[3] = {};
  bool isOpen_ = false;
  bool filesReadOnly_ = false;

  // Field definitions (copies), the record size and the field flags.
  std::vector<TFieldDefinition> fieldDefs_;
  TFieldDefinition recordIDDefinition_{};
  TFieldDefinition recordHashDefinition_{};
  std::int32_t recordSize_ = 0;
  bool hasConstraints_ = false;
  bool hasDefaults_ = false;
  bool hasCalcFields_ = false;
  bool hasAutoInc_ = false;
  bool evaluatingCalcFields_ = false;
  std::vector<TExpTreePtr> calcExpressions_;  // by field, 0-based; each owns its whole tree

  std::vector<std::uint8_t> recordBuffers_[4];
  std::unique_ptr<TPage> pageBuffer_;

  // The locale of the table (its ID and the engine's locale object).
  std::uint32_t localeId_ = 0;
  const TDataLocale* locale_ = nullptr;

  // The active index and its tree.
  TIndexKeys keys_;
  std::unique_ptr<TBTree> tree_;
  // Another index read where it is, the active one left as it is (a lookup
  // by a unique key: see ProbeIndex); dropped with the table.
  TIndexKeys probeKeys_;
  std::unique_ptr<TBTree> probeTree_;

  // Position, range and filter state (navigation and filters build on it).
  TIndexPosition position_;
  std::int32_t physicalRecord_ = 0;
  bool bof_ = false;
  bool eof_ = false;
  bool rangeApplied_ = false;
  std::int64_t rangeFirst_ = 1;
  std::int64_t rangeLast_ = 0;
  std::vector<std::uint8_t> rangeStartKey_;
  std::vector<std::uint8_t> rangeEndKey_;
  // CollectFilterCandidates' two key-range plans (16 KB each), made on first use.
  std::unique_ptr<TKeyRangePlan[]> rangePlans_;
  bool filtered_ = false;
  bool filtersChanged_ = false;
  bool filtersUnsettled_ = false;
  // The position still stands where it was before a filter switch; the
  // record buffer holds the record to re-position around (SettlePlacement).
  bool placementPending_ = false;
  // The combined bitmap waits for the bitmap of the one active filter, put
  // off at its activation (filteredCount_ holds the count); a placement is
  // then pending too, and builds it.
  bool filterBitmapPending_ = false;
  std::int64_t filteredCount_ = 0;
  TRecordsBitmap filterBitmap_;
  // HashRecordsAhead's records: their hashed bytes one after another, each
  // Length long, and their digests; Next is where the next search starts.
  // The storage stays from batch to batch.
  struct THashesAhead {
    std::vector<std::uint8_t> Bytes;
    std::vector<const std::uint8_t*> Hashed;  // into Bytes, one a record
    std::vector<TMD5Digest> Digests;
    std::size_t Length = 0;
    std::size_t Next = 0;
  };
  mutable THashesAhead hashesAhead_;
  // The bytes ComputeRecordHash hashes, from kRecordFieldsOffset: false
  // when it hashes a copy that leaves out BLOB references.
  bool HashesRecordAsItLies(std::size_t& length) const;
  // The storage of the last dropped filter's bitmap, handed to the next
  // filter built: a count per filter then allocates and clears no bitmap.
  TRecordsBitmap spareBitmap_;
  std::vector<std::vector<std::uint8_t>> keyList_;

  // Callbacks and their contexts.
  TCursorProgressHook progressHook_;
  void* progressContext_ = nullptr;
  TCursorSteppedProgressHook steppedHook_;
  void* steppedContext_ = nullptr;
  TCursorLogHook logHook_;
  void* logContext_ = nullptr;
  TCursorDataLostHook dataLostHook_;
  void* dataLostContext_ = nullptr;

  std::unique_ptr<TDatasetObject> recordObject_;
  TCursorStreamRecordErrorHook streamRecordErrorHook_;
  void* streamRecordErrorContext_ = nullptr;
  // A stream load's reading state (TableStreams.cpp).
  struct TStreamLoad;
  void ReadStreamFields(TStreamLoad& load, std::uint8_t* record, bool skipValues);
  void LoadStreamRecords(TStreamLoad& load);

  // Text-index parameters.
  TLocaleStringList stopWords_;
  TCharSet spaceChars_;
  TCharSet includeChars_;
  bool textParamsChanged_ = false;
  bool textParamsLoaded_ = false;
  // Markers this cursor set: every 256th from the first, it counts them all.
  std::uint32_t wordMarksSinceCount_ = 0;

  // --- Key ranges (helpers) ----------------------------------------------------------
  struct TKeyByte {
    bool String = false;
    bool Descending = false;
  };
  TKeyByte KeyByteKind(std::int32_t q) const;
  // The shared forms of the mirrored pairs (High / Up: the second one).
  void FillKeyBound(std::uint8_t* key, std::uint16_t cut, bool high) const;
  void FillKeyBound(const TIndexKeys& keys, std::uint8_t* key, std::uint16_t cut, bool high) const;
  void ExtremeKey(std::uint8_t* key, bool high) const;
  std::uint8_t CollationStep(std::uint8_t c, bool up) const;
  void StepKeyAt(std::uint8_t* key, std::int32_t q, std::uint16_t length, bool up) const;
  void StepKeyPast(std::uint8_t* key, const std::uint8_t* bound, std::uint16_t length, bool isString, bool up) const;
  std::uint8_t LowestChar() const { return keys_.SortTable()[0]; }
  std::uint8_t HighestChar() const { return keys_.SortTable()[255]; }
  // 8709 (KESTRO_NOCURRREC) without an open table; 11280 (KESTRO_REMOTECONNECT) in a remote session.
  void CheckLocalTable() const;
  void BuildSearchKey(bool keysReady, const std::uint8_t* values, std::uint8_t* key) const;
  // Seeks Key over N fields and P characters (all of a non-unique index's
  // fields for N = 0, P = 0); Length receives the bytes compared.
  bool SeekPartial(std::uint8_t* key, std::int32_t fieldCount, std::uint16_t partial, bool nearest,
                   std::uint16_t& length);
  void LoadFoundRecord();
  bool LocateByIndex(std::uint8_t index, const std::uint8_t* values, std::uint8_t* result, std::uint16_t partial,
                     bool nearest, std::int32_t fieldCount);
  // --- Filters (state and helpers) ------------------------------------------------
  friend class TFilter;
  void UpdateFilterFlag();
  void SetFilterActive(TFilter* filter, bool active);
  void InsertFilter(std::unique_ptr<TFilter> filter);
  std::size_t FilterIndexOrRaise(const TFilter* filter) const;
  // MayDefer: a filter of one index range only counts its records, the
  // bitmap waits for BuildPendingBitmaps.
  void BuildFilterBitmap(TFilter& filter, bool mayDefer = false);
  // Builds the filter bitmaps an activation put off and their combination;
  // whatever walks or changes the visible set calls it first.
  void BuildPendingBitmaps();
  // Builds the bitmaps of the active filters whose activation put them off.
  void BuildPutOffBitmaps();
  void BuildAllFilterBitmaps();
  void BuildRangeBitmap();
  void CombineFilterBitmaps();
  // CombineFilterBitmaps' count, the bitmaps left pending, when every active
  // filter put its bitmap off and CountOneRangeFilters counts them; false
  // otherwise.
  bool DeferCombinedBitmap();
  // How a list of one-range comparisons of one column narrows to one key
  // range on the index selected for the column (see NarrowKeyRange).
  enum class TNarrowed : std::uint8_t { Range, Empty, None };
  // Start and End of the range Nodes share: Empty when no key lies in it;
  // None when the first node's comparison is not one range, or with Strict
  // any node's (else such a later node is passed over, its range holding
  // the others').
  TNarrowed NarrowKeyRange(std::span<const TExpToken* const> nodes, bool strict, std::uint8_t* start,
                           std::uint8_t* end);
  // The one-range comparisons of Filters on the column the first of them
  // names, into Nodes; that column, or null when there is none. Strict: every
  // filter must be such a comparison whole, of that column, or there is none;
  // else the others are passed over.
  const TExpToken* OneRangeNodes(std::span<TFilter* const> filters, bool between, bool strict,
                                 std::vector<const TExpToken*>& nodes, bool& ignoreCase);
  // Record N's bit of the combined bitmap from the range and filter bits,
  // with the count; false when the combined bitmap is to be built whole.
  bool CombineFilterBit(std::int32_t n);
  void BuildKeyList();
  void MakeKeyList();
  void AfterFilterChange(TFilter* built);
  // Clears the bits of Bitmap that are no live records (through the primary
  // index, so no record is read).
  void RemoveFreeSlots(TRecordsBitmap& bitmap);
  bool RecordInRange(const std::uint8_t* record) const;
  // A step to the next / prior visible entry through the sorted key list.
  bool StepInKeyList(TIndexPosition& position, bool forward);
  // Moves Q forward (backward) over the hidden entries of its leaf Page that
  // follow (precede) it.
  void PassHiddenEntries(const TPage& page, TIndexPosition& q, bool forward);
  // Gives other processes a moment to write during a long scan.
  void ReleaseReadLockSlice();
  // Whether ReleaseReadLockSlice can give the lock back at all: not for an
  // exclusive or read-only table, nor inside a transaction.
  bool ReadLockSlicesApply() const;
  // Locate through a temporary filter of equality comparisons.
  bool LocateByScan(std::int32_t fieldCount, const std::int16_t* fields, std::uint8_t* result,
                    std::uint16_t partialLength, bool caseInsensitive, const std::uint8_t* values);
  std::vector<std::unique_ptr<TFilter>> filters_;
  TRecordsBitmap rangeBitmap_;
  std::int32_t keyListIndex_ = -1;
  bool keyListPending_ = false;
  std::int64_t keyListSkips_ = 0;
  double lastBuildTime_ = 0;

  // --- Table creation and BLOBs (state) ------------------------------------------
  struct TOpenBlob {
    std::int32_t Handle = 0;
    std::unique_ptr<TBlobBuffer> Buffer;
    // The buffer's definition: a copy, so that it outlives the table's.
    std::unique_ptr<TFieldDefinition> Field;
  };
  // OpenBlob without the change check: for callers that hold the table.
  std::uint32_t DoOpenBlob(std::int32_t field, std::uint8_t* record, std::uint8_t mode, const TBlobOpen& how);
  TBlobBuffer& ResolveBlob(std::int32_t field, const std::uint8_t* record, bool tableField,
                           const TFieldDefinition** definition = nullptr) const;
  const TFieldDefinition& BlobField(std::int32_t field, bool tableField) const;
  void ReleaseBlobAt(std::size_t index, std::uint8_t* record, const TFieldDefinition* definition);
  std::int32_t NextBlobHandle();
  void CheckDeletableHeader();
  // The changed open BLOBs (not record reads) of Field, the text index's view.
  std::vector<const TBlobBuffer*> ChangedBlobsOf(const TFieldDefinition& field) const;
  // Calls Visit (key field number, field, text) for each text of the
  // indexed fields of Record: a String field's value (not NULL), a memo's
  // changed open BLOBs (current or old contents) or its stored value. Stops
  // and returns false when Visit does.
  enum class TMemoText { Current, Old, Stored };
  using TRecordTextVisit = std::function<bool(std::int16_t, const TFieldDefinition&, std::string_view)>;
  bool VisitRecordText(const std::uint8_t* record, TMemoText memoText, const TRecordTextVisit& visit);
  std::vector<TOpenBlob> openBlobs_;
  std::int32_t lastBlobHandle_ = 0;
  // Where the next calculated field of AssignFieldDefs goes.
  std::int32_t calcFieldOffset_ = 0;

  // --- Verify, repair, optimize and copy (helpers and state) ----------------------
  struct TRepairRun;
  void RunRepair(TRepairRun& run);
  void LogRepair(std::string message);
  void StartRepairStep(TRepairRun& run, const char* verifying, const char* repairing);
  void ReportRepairStep(TRepairRun& run, std::int64_t done, std::int64_t total);
  void EndRepairStep(TRepairRun& run);
  void RepairRecordSlot(TRepairRun& run, std::int32_t n);
  bool RepairRecord(TRepairRun& run, std::int32_t n, std::uint8_t* record);
  void RepairRecordBlobs(TRepairRun& run, std::int32_t n, std::uint8_t* record);
  void RecoverRecordBlobs(TRepairRun& run, std::int32_t n, std::uint8_t* record);
  void VerifyIndexTrees(TRepairRun& run);
  void RebuildIndexes(TRepairRun& run);
  void RepairCounters(TRepairRun& run);
  std::string RepairClockText();
  // The word index's part of a repair: whether Record's words are all in
  // the text index, and putting them in or taking them out.
  bool RecordWordsIndexed(std::int32_t n, const std::uint8_t* record);
  void ReindexRecordWords(std::int32_t n, const std::uint8_t* record);
  void RemoveRecordWords(std::int32_t n, const std::uint8_t* record);
  // Copies Record (this cursor's layout) into Target's record buffer and
  // appends it there, BLOBs included, identity kept.
  void CopyRecordTo(TDataCursor& target, std::uint8_t* record, std::vector<std::uint8_t>& buffer,
                    bool skipUniqueChecks);
  std::vector<std::int32_t> seenRecordIDs_;

  // --- Navigation and record editing (helpers and state) ---------------------------
  struct TEditCall;
  class TEditFrame;
  void RunEdit(TEditCall& call);
  void RunEditAttempt(TEditCall& call);
  void RunEditTrigger(std::uint8_t kind, std::int32_t number, std::uint8_t* oldRecord, std::uint8_t* newRecord);
  void CloseEditImageBlobs(const TEditCall& call);
  void AppendBody(TEditCall& call);
  void ModifyBody(TEditCall& call);
  // Whether records A and B differ in a field some index keys or in the
  // RecordID a non-unique key ends with: when they do not, every key of the
  // one is the other's.
  bool KeyFieldsDiffer(const std::uint8_t* a, const std::uint8_t* b) const;
  void DeleteBody(TEditCall& call);
  bool HasRecords() const;
  void RefreshBounds(bool recomputeRange = false);
  bool EntryInView(const TIndexPosition& position);
  bool StepForward(TIndexPosition& position) { return Step(position, true); }
  bool StepBackward(TIndexPosition& position) { return Step(position, false); }
  // One visible entry forward or back; false, leaving Position, at the end.
  // Record, when given, receives the reached entry's record number (left as
  // it is when the step fails).
  bool Step(TIndexPosition& position, bool forward, std::int32_t* record = nullptr);
  void GoToEnd(bool last);
  void StoreIndexPosition(const TIndexPosition& position);
  // The same with the entry's record number already read.
  void StoreIndexPosition(const TIndexPosition& position, std::int32_t record);
  bool CurrentRecordValid() const;
  // Whether the cursor stands on record N, valid in its view, with its
  // filter bitmaps built (a physical walk's pending bitmap of live records
  // counts as built).
  bool StandsInViewOn(std::int32_t n) const;
  void DropCurrentFromFilterState();
  void BuildPhysicalBitmap();
  // A physical walk without filters whose bitmap of live records is not
  // built: its steps find the live records slot by slot.
  bool PhysicalBitmapPending() const;
  // Without that bitmap: R moved to the next (or prior) live slot, read
  // slot by slot; false when there is none.
  bool StepLiveSlot(std::int64_t& r, bool forward);
  void ChangeIndex(std::uint8_t number);
  std::uint16_t CopyPositionResult(std::uint8_t* record);
  // SetFieldData of BLOB field D: 10030 (KESTRO_INVALIDBLOBHANDLE) for a
  // reference other than Record's own or none.
  void CheckBlobReference(const TFieldDefinition& d, const std::uint8_t* record, const void* value) const;
  // The record whose edit GetCurRecord with the lock flag began (0: none);
  // ModifyRecord needs it.
  std::int32_t editBegunOn_ = 0;
  // GetNextRecord (Forward) and GetPriorRecord: one record on from the
  // record last returned. A change of the table seen during the step (a
  // resync, or a page read that met a changed header) makes it start again
  // from that record's key in the table as it is now, so a walk never
  // returns a row twice nor skips one that lived throughout.
  std::uint16_t StepRecord(bool forward, std::uint8_t* record);
  // Positions on the anchor record's place after a change: true when the
  // step must still move (the position is not yet beyond the anchor).
  bool ReseekAnchor(bool forward, std::int32_t anchorNumber);
  // The record a step starts from, kept while it runs.
  std::vector<std::uint8_t> anchorRecord_;
  // A record modified out of the filter or range: the cursor stands on the
  // row that followed it, yet a walk's next step must still start from the
  // record's old place, or that row is passed over. Kept until the cursor
  // is placed otherwise (the position it had after the change is the
  // check), or read where it stands.
  struct TResumePoint {
    bool Active = false;
    std::int32_t Record = 0;  // the modified record's slot
    std::int32_t StoodOn = 0;
    bool Bof = false;
    bool Eof = false;
    std::vector<std::uint8_t> Image;  // the record as it was before the change
  };
  TResumePoint resume_;
  // Notes the resume point after a modify whose record left the view.
  void NoteModifiedOutOfView(const std::uint8_t* oldImage, std::int32_t record);
  // The resume point when it still holds (and drops it): the step starts
  // from its image.
  bool TakeResumePoint();
  // Counts the resyncs after changes of the table (ResyncToTable).
  std::uint64_t resyncCount_ = 0;
  // The first entry of the active index as GoToFirst last found it in a
  // view without filter, range or key list, and the state it was found in:
  // placed at the start again while the table, the index and the resyncs
  // are as they were (a result placed at its start, then started by its
  // reader twice), the cursor takes it without a descent.
  struct TFirstEntry {
    const TDataTable* Table = nullptr;
    std::uint8_t Index = 0;
    std::array<std::uint32_t, 3> Stamp{};
    std::uint64_t Resyncs = 0;
    TIndexPosition Position;
    std::int32_t Record = 0;
  };
  TFirstEntry firstEntry_;
  bool FirstEntryMarkable() const;
  bool RecordChangedSince(const std::uint8_t* image) const;
  std::uint32_t readAheadEstimates_ = 0;
  std::uint64_t readAheadSum_ = 0;
  const TRecordsBitmap* readAheadBitmap_ = nullptr;
  std::int64_t readAheadFrom_ = 0;
  // The last record whose cache lookup a bitmap walk asked for ahead.
  std::int64_t lookupAhead_ = 0;
  // While LoadPhysicalRecord reads ahead: the slots it reads at most.
  std::int32_t readAtAhead_ = 0;
  // While a step asks for it: the live slot StepLiveSlot stops at is loaded
  // as the current record there (its number kept), so that the step does
  // not look the same record up a second time.
  bool loadOnLiveStep_ = false;
  std::int32_t loadedOnLiveStep_ = 0;
};

}  // namespace kestro
