// The one pick-dialog mechanism of the master files (vendors here; items
// and vendor items use it too): a read-only table of the master file with a
// find box over its number and one over its name that search by prefix as
// each character is typed, a type box that narrows the caller's base
// filter, and a refusal of suspended rows where the caller allows none. A
// master file describes itself once in a TPickerKind; each picker is kept
// for the rest of the run under its component name, so it keeps its order,
// filter and position between callers. GUI thread only.
//
// Every caller follows the same sequence: find or make the picker, then
// either ForEntryBox (an entry dialog's number box: tool window under the
// box) or ForListFind (a list's Find: dialog border centred over the list),
// which set caption, border, base filter, order, AllowSuspended, position
// and first key; then Pick shows it modally and answers the chosen row.
#pragma once

#include <QDialog>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class QComboBox;
class QLineEdit;

namespace kestro {
class TKESTROTable;
}
namespace plat {
class TDBGrid;
class TDataSource;
}  // namespace plat

namespace qv7 {

class TfrmQV7;

// What a master file's picker is made of.
struct TPickerKind {
  const char* TableName;      // "Vendor.DAT"
  const char* SchemaTable;    // "Vendor"
  const char* Fields;         // the table's fields read ("VendorID;VendorNo;...")
  const char* KeyField;       // "VendorID"
  const char* NumberField;    // "VendorNo": searched case-sensitively in NumberIndex
  const char* NumberIndex;    // "VendorNo"
  const char* NumberTitle;    // "Vendor no."
  const char* NameField;      // "VendorName": searched ignoring case in NameIndex
  const char* NameIndex;      // "VendorName1"
  const char* TypeField;      // "VendorTypeID"
  const char* TypeTable;      // the lookup module's component of the types ("tblVendType")
  const char* TypeNameField;  // "TypeName": its name, also the grid's third column
  const char* TypeHint;       // "Vendor Type Filter"
  const char* Suspended;      // "Vendor": the refusal "Vendor '" + number + ": " + name + "' has been suspended"
  const char *NumberBox, *NameBox, *TypeBox;  // "editFindVendorNo", "editFindVendorName", "cboVendorType"
  int NumberWidth, NameWidth, TypeBoxWidth, TypeColumnWidth;
  const char* NameTitle = "Name";  // the grid's second column
  bool NumberIgnoresCase = false;  // the number search ignores case too
  bool HintAlways = false;         // TypeHint shown also when the box has entries
};

class TSearchPicker : public QDialog {
public:
  TSearchPicker(TfrmQV7& main, const TPickerKind& kind);
  ~TSearchPicker() override;

  // 0, or a row not in the (filtered) table: the first row.
  void PositionOn(std::int32_t id);
  // The current row's identifier; 0 when the table is empty.
  std::int32_t SelectedID() const;
  // The caller's filter, which the type box narrows; applied at once (an
  // empty one turns filtering off).
  void SetBaseFilter(const std::string& filter);
  const std::string& BaseFilter() const { return baseFilter_; }
  void SetIndex(const std::string& indexName);
  // The filter text in force, or empty with filtering off.
  void ApplyFilter(const std::string& filter);
  bool AllowSuspended = true;
  char FirstKey = 0;

  // The set-ups of the calling sequence. Caller is the entry dialog and
  // Box its number box; ByNumber orders by number (the box has the focus).
  void ForEntryBox(QWidget* caller, QWidget* box, const char* caption, bool byNumber, bool allowSuspended,
                   std::int32_t current, char firstKey);
  void ForListFind(QWidget* list, const char* caption, const std::string& listFilter, bool filtered,
                   bool allowSuspended, char firstKey);
  // Shows the picker modally; the chosen identifier, or nullopt on Cancel.
  std::optional<std::int32_t> Pick();

  // The type box chose the type TypeID (nullopt: cleared, as Delete does).
  virtual void cboTypeChange(std::optional<std::int32_t> typeID);
  // OK and a click on a row: refuses a suspended row unless allowed (the
  // picker stays open), else closes with OK.
  void btnOKClick();
  void accept() override;

  kestro::TKESTROTable& Table() const { return *table_; }
  plat::TDBGrid* DBGrid1() const { return grid_; }
  QLineEdit* NumberBox() const { return editNumber_; }
  QLineEdit* NameBox() const { return editName_; }
  QComboBox* TypeBox() const { return cboType_; }

protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void FillTypes();
  const TPickerKind& kind_;
  std::unique_ptr<kestro::TKESTROTable> table_;
  std::unique_ptr<plat::TDataSource> source_;
  plat::TDBGrid* grid_ = nullptr;
  QLineEdit* editNumber_ = nullptr;
  QLineEdit* editName_ = nullptr;
  QComboBox* cboType_ = nullptr;
  std::string baseFilter_;
  bool settingType_ = false;
};

// Moves Window back inside its screen where it sticks out at the bottom or
// the right.
void KeepOnScreen(QWidget* window);

}  // namespace qv7
