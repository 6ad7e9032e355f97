// A page of an owner's entry dialog that lists the owner's rows of one
// table (a vendor's or a customer's contacts, a customer's ship-to
// addresses) in a read-only grid, with New, Edit and Delete: New on an
// owner not yet stored asks to store it first, Edit on an empty page runs
// New, Edit of a row gone meanwhile re-reads the page, Delete confirms with
// the row's label. The rows are read when the page is first shown and
// follow the owner shown. GUI thread only.
#pragma once

#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kestro {
class TKESTROTable;
}
namespace plat {
class TDBGrid;
class TDataSource;
}  // namespace plat

namespace qv7 {

class TfrmQV7;
class TRecordDialog;

struct TOwnedRowsKind {
  const char* Table;       // "VContact"
  const char* Fields;      // the fields read ("VendorID;ContactID;...")
  const char* IndexName;   // "VendorIDFullName": the owner's identifier first
  const char* KeyField;    // "ContactID"
  const char* LabelField;  // "FullName": named by the delete question
  const char* Grid;        // "gridContacts"
  const char* Buttons;     // "Contact": btnNewContact, btnEditContact, btnDeleteContact
  const char* SaveFirst;   // the question before the rows of a new owner
  std::vector<std::pair<const char*, const char*>> Columns;  // field, title
};

// What the page asks of its dialog.
struct TOwnedRowsOwner {
  std::function<std::int32_t()> ID;
  // Whether the owner is new and not yet stored; Store stores it (raising
  // the dialog's messages).
  std::function<bool()> IsNew;
  std::function<void()> Store;
  // A row dialog with the owner's name and identifier given, not shown.
  std::function<TRecordDialog*()> MakeDialog;
  // Adds calculated fields to the closed table (may be empty).
  std::function<void(kestro::TKESTROTable&)> AddFields;
};

class TOwnedRowsPage : public QWidget {
public:
  TOwnedRowsPage(TfrmQV7& main, QWidget* parent, const TOwnedRowsKind& kind, TOwnedRowsOwner owner);
  ~TOwnedRowsPage() override;

  // Opens the table (re-read unless strict change detection) on the owner's rows.
  void ShowRows();
  // Re-reads the rows when they were shown for another owner.
  void OwnerChanged();
  // Goes to the row of Id (the rows shown first).
  void LocateRow(std::int32_t id);

  // The dialog shown, or null (stopped, or a row gone).
  TRecordDialog* btnNewClick();
  TRecordDialog* btnEditClick();
  void btnDeleteClick();

  kestro::TKESTROTable& Table() const { return *table_; }
  plat::TDBGrid* Grid() const { return grid_; }

private:
  // The owner's rows, read unless they are shown already.
  void Ready();

  TfrmQV7& main_;
  const TOwnedRowsKind& kind_;
  TOwnedRowsOwner owner_;
  std::unique_ptr<kestro::TKESTROTable> table_;
  std::unique_ptr<plat::TDataSource> source_;
  plat::TDBGrid* grid_ = nullptr;
  std::int32_t shownFor_ = -1;
};

}  // namespace qv7
