// What the order windows (sales orders, purchase orders) share on their
// document window: the header put into edit by a change, the status and
// freight boxes, the start of a line change with its snapshot, the line
// grid fitted to five lines at the first show, the next line number, OK,
// Cancel and closing, and the copy's frame. Each order names its shipments
// or receipts as the documents that freeze it. GUI thread only.
#pragma once

#include <Qt>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>

#include "app/ledger/DocumentWindow.h"
#include "app/sales_orders/OrderLineKeys.h"
#include "platform/data/Variant.h"

class QComboBox;
class QEvent;
class QGridLayout;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace kestro {
class TKESTROTable;
}
namespace plat {
class TDBEdit;
class TDBGrid;
class TDataSet;
class TDataSource;
}  // namespace plat

namespace qv7 {

class TfrmQV7;

// What tells one order window from the other.
struct TOrderKind {
  const char* CopiedCaption;  // "New (copied) Sales Order"
  const char* CountField;     // the header's count of its shipments or receipts
  const char* Documents;      // "Shipment(s)"
  const char* ListWindow;     // the list positioned on a stored order
  const char* ListTable;
  std::string (*StatusText)(int status);
};

class TOrderWindow : public TDocumentWindow {
public:
  // The freight box chose Index (0 "Prepaid" .. 3 "Pick-up").
  void cboFrtPaymentMethodChange(int index);
  // The status box chose Index (0 the quote or work sheet .. 3
  // "Cancelled"); the first and last are refused once documents are
  // counted.
  void cboOrderStatusChange(int index);
  // What the list's Copy leaves: the snapshot taken (empty, so Cancel
  // removes every copied line), the next line number, the caption.
  void CopyFinished(std::int32_t nextSeq);
  // The lines as they are now, for Cancel.
  void TakeLineSnapshot();
  bool FormCloseQuery() override;

  // The line item search of the current column, started with FirstKey.
  virtual void PickLineItem(char firstKey) = 0;
  // The grid's keys; Key becomes 0 when taken.
  virtual void GridKeyDown(int& key, Qt::KeyboardModifiers modifiers) = 0;
  // y, n and space in Completed; a printable key in the item columns opens
  // the search.
  void GridKeyPress(char& key);

  // The list's Copy into this new window: Fill fills the header and lines
  // with the lines' controls off and sets the next line number; then, even
  // when it raises, the copy is finished and the window shown.
  void FillCopy(const std::function<void(std::int32_t& nextSeq)>& fill);

  std::int32_t NextSeq = 1;
  bool SnapshotTaken() const { return snapshotTaken_; }
  bool OrderSaved() const { return orderSaved_; }
  plat::TDBGrid* DBGrid1() const { return grid_; }
  QComboBox* cboOrderStatus() const { return cboOrderStatus_; }
  QComboBox* cboFrtPaymentMethod() const { return cboFrtPaymentMethod_; }

  // The grid's columns both windows share (AddLineGrid's order).
  enum { colQuantity, colItem, colDescription, colCompleted = 8 };

protected:
  TOrderWindow(TfrmQV7& main, const TOrderKind& kind);
  virtual kestro::TKESTROTable& Header() const = 0;
  virtual kestro::TKESTROTable& Lines() const = 0;
  // The lines' snapshot read again (empty when there are none) or emptied.
  virtual void ReadSnapshot() = 0;
  virtual void ClearSnapshot() = 0;
  // Cancel's restore of the snapshot into order ID, in one transaction.
  virtual void RestoreLines(std::int32_t id) = 0;
  // Whether a posted shipment or receipt of order ID exists.
  virtual bool PostedDocumentExists(std::int32_t id) const = 0;
  // A line's amount, 0 while its quantity or price is empty.
  virtual plat::Currency LineAmount(const plat::TDataSet& line) const = 0;
  // Off while a copy fills the lines or Cancel restores them.
  virtual bool LineRulesOff() const { return restoring_; }
  // What the window keeps of a line about to change besides its amount
  // (Inserting: of a new line).
  virtual void NoteOldLine(bool inserting) { (void)inserting; }
  // The window's own checks before OK stores.
  virtual void CheckBeforeStore() {}

  // The header's shared fields, once its schema fields are added: the
  // number NumberField ("Order no.", required), the party PartyField
  // labelled PartyLabel, the amount's formats, the order date and
  // SecondDate typed in the program's date format, edit errors to the main
  // window, a stored order noted.
  plat::TField* SetUpOrderHeader(const char* numberField, const char* partyField, const char* partyLabel,
                                 const char* secondDate);
  // The lines' events: a change's start, a new line's order and Completed,
  // and the window's checks and follow-ups around a store and a delete.
  void SetUpLineEvents();
  virtual void LineBeforePost() = 0;
  virtual void LineAfterPost() = 0;
  virtual void LineAfterDelete() = 0;
  // Opens the header and the lines, runs Build (the window), then reads
  // both again unless strict change detection reads as it goes.
  void OpenAndBuild(const std::function<void()>& build);
  // The header's first row: the number box of NumberField, the check box
  // CheckName ("Printed") on CheckField and the status box of Statuses.
  void AddNumberRow(QGridLayout* header, plat::TDataSource* source, const char* numberField, const char* checkName,
                    const char* checkCaption, const char* checkField, std::initializer_list<const char*> statuses);
  // A line's looked-up item number and description (IdField's row of Items
  // into NumberField and DescriptionField) and its amount at PriceField.
  static void ShowLineItem(plat::TDataSet& line, kestro::TKESTROTable* items, const char* idField,
                           const char* numberField, const char* descriptionField, const char* priceField);
  // "QtyOnBackorder": Quantity when above 0, else empty.
  static void ShowBackorder(plat::TDataSet& line, double quantity);
  // The grid's editing keys shared by both windows (OrderLineEditKey on
  // ItemField); true when taken.
  bool GridEditKey(int& key, Qt::KeyboardModifiers modifiers, const char* itemField);
  // Plain Enter in the party's number box: on to the next box when empty,
  // else to Next. True when taken.
  bool PartyBoxEnter(QObject* watched, QEvent* event, QLineEdit* box, QWidget* next);

  enum class TLineStart { Insert, Edit, Delete };
  // A line is about to be inserted, edited or deleted: refused when
  // inserting or deleting once documents are counted; the header into
  // edit, the old amount noted, the snapshot taken at the first change.
  virtual void LineChangeStarts(TLineStart start);
  // A line was stored or deleted: its buffers flushed; false while the line
  // rules are off.
  bool LineWritten();
  bool DocumentsCounted() const;
  // "Receipt(s) already exist"
  std::string DocumentsExist() const;
  void HeaderIntoEdit();
  void FocusColumn(int column);
  // The status and freight boxes shown from the header.
  void ShowStatusAndFreight();
  // The keys the window takes before its boxes see them: Page Down enters
  // the grid at its first line, Delete empties the freight box. True when
  // taken.
  bool OrderWindowKey(QObject* watched, QEvent* event);
  // The line grid "DBGrid1" on Source (the lines Lines) with Columns, in
  // the order windows' order: quantity, item, description, price, amount,
  // override, done, back order and Completed. Its keys and picks go to the
  // window's; it goes back to its first cell when left; five rows high, on
  // Layout.
  void AddLineGrid(QVBoxLayout* layout, plat::TDataSource* source, std::initializer_list<TOrderLineColumn> columns);
  // The first show fits the grid to five rows; a double click on the
  // bottom panel restores that size.
  void showEvent(QShowEvent* event) override;

  // Around a copy's fill: On true before, false after.
  virtual void Copying(bool on) { (void)on; }

  TfrmQV7& main_;
  plat::TDBGrid* grid_ = nullptr;
  QComboBox *cboOrderStatus_ = nullptr, *cboFrtPaymentMethod_ = nullptr;
  plat::TDBEdit *editOrderNo_ = nullptr, *editOrderDate_ = nullptr;
  QPushButton* btnCancel_ = nullptr;
  plat::Currency oldLineAmount_;
  bool orderSaved_ = false;
  bool snapshotTaken_ = false;
  bool restoring_ = false;
  bool postedDocument_ = false;

private:
  void Store() override;
  void Abandon() override;

  const TOrderKind& kind_;
  bool fitted_ = false;
};

}  // namespace qv7
