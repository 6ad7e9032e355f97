// The named options of the operations on a table's cached files: write-back,
// discard and header marks. The shared table takes them and its cursors pass
// them on; callers name only the options they set, e.g. {.Trim = true}.
#pragma once

namespace kestro {

// A write-back of the table's buffers. A forced header is written although
// it did not move.
struct TBufferWrite {
  bool Trim = false;  // shrink each file's cache to its maximum afterwards
  bool ForceDataHeader = false;
  bool Flush = false;  // put the written files on disk (also by the session's setting)
  bool ForceBlobHeader = false;
  bool ForceIndexHeader = false;
  // Cut every file back to its header first (an emptying): in a journaled
  // commit the cut is journaled and made whole with the new headers.
  bool EmptyFirst = false;
};

// A discard of the table's buffers.
struct TBufferDiscard {
  bool Trim = false;           // shrink each file's cache to its maximum
  bool RereadHeaders = false;  // read the headers back from disk
  bool IndexExtra = false;     // also the index definitions
};

// The files of a table whose headers an operation marks.
struct TTableFileSet {
  bool Data = false;
  bool Index = false;
  bool Blob = false;
};

}  // namespace kestro
