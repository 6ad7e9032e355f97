/*
 * Holds the rules an order entry window applies while its header and lines are edited, on tables
 * and hooks supplied by the derived class. The line table's events lead to LineChangeStarts, which
 * refuses changes that existing documents forbid, puts the header into edit, and records the
 * line's old amount and, once, a snapshot of all lines. Closing goes through FormCloseQuery to
 * Store or Abandon, and Abandon uses that snapshot to restore the lines. OpenAndBuild, the grid
 * and the events must be set up before any of this works.
 */
#include "app/sales_orders/OrderWindow.h"

#include <QComboBox>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include "app/ledger/EntrySupport.h"
#include "app/ledger/MasterList.h"
#include "app/ledger/PostingLines.h"
#include "app/payables/EntryBoxes.h"
#include "app/receivables/ARInvRecord.h"
#include "app/receivables/DocumentLookUps.h"
#include "app/shell/main/QV7Form.h"
#include "engine/components/KESTROSession.h"
#include "engine/components/KESTROTable.h"
#include "platform/data/DataSet.h"
#include "platform/data/DataSource.h"
#include "platform/data/DatabaseError.h"
#include "platform/data/Field.h"
#include "platform/data/StandardFields.h"
#include "platform/ui/DBControls.h"
#include "platform/ui/DBGrid.h"
#include "platform/ui/FormSupport.h"
#include "platform/ui/Messages.h"

namespace qv7 {

TOrderWindow::TOrderWindow(TfrmQV7& main, const TOrderKind& kind) : main_(main), kind_(kind) {}

// Only a browsing header is touched; one already in edit or insert keeps its state. Called before
// a header field is set and before a line changes, so a change to the lines alone also puts the
// header into edit.
void TOrderWindow::HeaderIntoEdit() {
  if (Header().State() == plat::dsBrowse)
    Header().Edit();
}

bool TOrderWindow::DocumentsCounted() const { return Header().FieldByName(kind_.CountField)->AsInteger() > 0; }

std::string TOrderWindow::DocumentsExist() const { return std::string(kind_.Documents) + " already exist"; }

void TOrderWindow::cboFrtPaymentMethodChange(int index) {
  HeaderIntoEdit();
  // The box counts from 0 and the stored code from 1: the third entry, index 2, is stored as 3.
  Header().FieldByName("FrtPaymentMethod")->SetAsInteger(index + 1);
}

void TOrderWindow::cboOrderStatusChange(int index) {
  // Statuses 1 (quote, work sheet) and 4 (cancelled).
  const bool frozen = index == 0 || index == 3;
  if (frozen && DocumentsCounted()) {
    const std::string chosen = kind_.StatusText(index + 1);
    // The box already shows the refused choice while the header field is still unchanged, so
    // reading the header back restores the old entry.
    ShowStatusAndFreight();
    plat::MessageDlg("Cannot change status to '" + chosen + "'...\r" + kind_.Documents + " exist for this order",
                     plat::mtError, plat::mbOK);
    return;
  }
  HeaderIntoEdit();
  Header().FieldByName("OrderStatus")->SetAsInteger(index + 1);
  // Reached with documents present only for statuses 2 and 3. The posted check comes before the
  // refresh, so the lines are read again with the new result in place.
  if (DocumentsCounted()) {
    postedDocument_ = PostedDocumentExists(Header().FieldByName("OrderID")->AsInteger());
    Lines().Refresh();
  }
}

void TOrderWindow::ShowStatusAndFreight() {
  const int status = Header().FieldByName("OrderStatus")->AsInteger();
  // A code outside 1 to 4 selects nothing: 2 gives index 1, while 0 or 5 gives -1.
  cboOrderStatus_->setCurrentIndex(status >= 1 && status <= 4 ? status - 1 : -1);
  const int freight = Header().FieldByName("FrtPaymentMethod")->AsInteger();
  cboFrtPaymentMethod_->setCurrentIndex(freight >= 1 && freight <= 4 ? freight - 1 : -1);
}

// The snapshot is marked as taken but left empty, so the first change to a copied line does not
// record the copied lines as an earlier stored state.
void TOrderWindow::CopyFinished(std::int32_t nextSeq) {
  NextSeq = nextSeq;
  snapshotTaken_ = true;
  ClearSnapshot();
  setWindowTitle(QString::fromLatin1(kind_.CopiedCaption));
}

void TOrderWindow::FillCopy(const std::function<void(std::int32_t& nextSeq)>& fill) {
  std::int32_t nextSeq = 1;
  Lines().DisableControls();
  Copying(true);
  // Runs after success and after failure alike, so the controls come back on, copying ends and the
  // window shows whatever was filled. If fill had raised nextSeq to 4 before throwing, NextSeq
  // still becomes 4.
  auto finish = [&] {
    Copying(false);
    Lines().EnableControls();
    CopyFinished(nextSeq);
    show();
  };
  try {
    fill(nextSeq);
  } catch (...) {
    finish();
    throw;
  }
  // Outside the try block, so an exception from finish itself does not run it a second time.
  finish();
}

void TOrderWindow::TakeLineSnapshot() {
  snapshotTaken_ = true;
  ClearSnapshot();
  ReadSnapshot();
}

void TOrderWindow::LineChangeStarts(TLineStart start) {
  if (LineRulesOff())
    return;
  // Editing a line stays allowed when documents exist; only adding and deleting are refused. The
  // exception comes before the header, the old amount and the snapshot are touched, so a refused
  // change leaves them as they were.
  if (start != TLineStart::Edit && DocumentsCounted())
    throw plat::Exception(std::string(start == TLineStart::Insert ? "Order detail lines cannot be added... \r"
                                                                  : "Order detail lines cannot be deleted... \r") +
                          DocumentsExist());
  HeaderIntoEdit();
  if (start == TLineStart::Insert) {
    // A new line had no amount before, so its old amount is zero.
    oldLineAmount_ = plat::Currency();
    NoteOldLine(true);
  } else if (start == TLineStart::Edit || Lines().State() != plat::dsEdit) {
    oldLineAmount_ = LineAmount(Lines());
    NoteOldLine(false);
  }
  // Taken only at the first change, while the lines still stand as they were; later changes must
  // not overwrite it.
  if (!snapshotTaken_)
    TakeLineSnapshot();
}

// The flush happens even while the line rules are off; the result tells the caller whether the
// rules apply to the line just written.
bool TOrderWindow::LineWritten() {
  Lines().FlushBuffers();
  return !LineRulesOff();
}

void TOrderWindow::FocusColumn(int column) {
  grid_->setFocus();
  grid_->SetSelectedIndex(column);
}

void TOrderWindow::GridKeyPress(char& key) {
  const int column = grid_->SelectedIndex();
  OrderLineKeyPress(Lines(), key, column == colItem || column == colDescription, column == colCompleted,
                    [this](char typed) { PickLineItem(typed); });
}

// Page Down is tested before the watched widget, so it works from every widget whose events are
// passed here, whereas Delete counts only in the freight box. True keeps the key from the widget.
bool TOrderWindow::OrderWindowKey(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress)
    return false;
  const int key = static_cast<QKeyEvent*>(event)->key();
  if (key == Qt::Key_PageDown) {
    plat::Guard([&] { EnterGridAtFirstLine(*grid_, Lines()); });
    return true;
  }
  if (watched == cboFrtPaymentMethod_ && key == Qt::Key_Delete) {
    plat::Guard([&] {
      HeaderIntoEdit();
      Header().FieldByName("FrtPaymentMethod")->Clear();
    });
    return true;
  }
  return false;
}

void TOrderWindow::AddLineGrid(QVBoxLayout* layout, plat::TDataSource* source,
                               std::initializer_list<TOrderLineColumn> columns) {
  grid_ = new plat::TDBGrid(this);
  grid_->setObjectName(QStringLiteral("DBGrid1"));
  grid_->SetDataSource(source);
  // The positions are fixed: 1 and 2 are item and description, 4, 6 and 7 read-only, 8 Completed.
  // Columns must therefore come in that order from each window. The search passes 0 to
  // PickLineItem in place of a typed character.
  SetUpOrderLineGrid(
      *grid_, columns, 1, 2, {4, 6, 7}, 8, [this] { PickLineItem(0); }, [this](char& key) { GridKeyPress(key); },
      [this](int& key, Qt::KeyboardModifiers modifiers) { GridKeyDown(key, modifiers); });
  ReturnToFirstCellOnExit(*grid_, Lines());
  grid_->SizeToRows(5);
  layout->addWidget(grid_);
}

plat::TField* TOrderWindow::SetUpOrderHeader(const char* numberField, const char* partyField, const char* partyLabel,
                                              const char* secondDate) {
  kestro::TKESTROTable& header = Header();
  header.FieldByName(partyField)->SetDisplayLabel(partyLabel);
  plat::TField* number = header.FieldByName(numberField);
  number->SetDisplayLabel("Order no.");
  number->SetRequired(true);
  // The money formats apply only if the field is a currency field; any other type is left as it
  // is.
  if (auto* amount = dynamic_cast<plat::TCurrencyField*>(header.FieldByName("OrderAmount"))) {
    amount->SetDisplayFormat(kMoneyFormat);
    amount->SetEditFormat("0.00#");
  }
  for (const char* date : {"OrderDate", secondDate})
    UseTypedDate(*header.FieldByName(date), [this](const std::string& text) { return main_.ParseDateText(text); });
  header.OnEditError = [this](plat::TDataSet& ds, plat::EDatabaseError& e, plat::TDataAction& action) {
    main_.EditError(ds, e, action);
  };
  // Store reads this flag to decide whether the list should move to the order.
  header.AfterPost = [this](plat::TDataSet&) { orderSaved_ = true; };
  return number;
}

void TOrderWindow::SetUpLineEvents() {
  kestro::TKESTROTable& lines = Lines();
  lines.BeforeInsert = [this](plat::TDataSet&) { LineChangeStarts(TLineStart::Insert); };
  lines.BeforeEdit = [this](plat::TDataSet&) { LineChangeStarts(TLineStart::Edit); };
  lines.BeforeDelete = [this](plat::TDataSet&) { LineChangeStarts(TLineStart::Delete); };
  lines.OnNewRecord = [this](plat::TDataSet& line) {
    // The line takes its order from the header's current record, so the header needs its OrderID
    // before a line is added.
    line.FieldByName("OrderID")->SetAsInteger(Header().FieldByName("OrderID")->AsInteger());
    line.FieldByName("Completed")->SetAsBoolean(false);
  };
  lines.BeforePost = [this](plat::TDataSet&) { LineBeforePost(); };
  lines.AfterPost = [this](plat::TDataSet&) { LineAfterPost(); };
  lines.AfterDelete = [this](plat::TDataSet&) { LineAfterDelete(); };
}

// The header opens before the lines that depend on it, and build runs with both open. The closing
// refresh is left out under strict change detection.
void TOrderWindow::OpenAndBuild(const std::function<void()>& build) {
  Header().Open();
  Lines().Open();
  build();
  if (!main_.Session().StrictChangeDetection()) {
    Header().Refresh();
    Lines().Refresh();
  }
}

// The statuses must be listed in the order of their codes, since the position in the box plus one
// is what gets stored.
void TOrderWindow::AddNumberRow(QGridLayout* header, plat::TDataSource* source, const char* numberField,
                                const char* checkName, const char* checkCaption, const char* checkField,
                                std::initializer_list<const char*> statuses) {
  editOrderNo_ = AddFieldBox(header, source, "Order no.:", numberField, 0);
  AddOrderCheckBox(this, header, source, checkName, checkCaption, checkField, 0, 2);
  cboOrderStatus_ = OrderCodeBox(this, "cboOrderStatus", statuses);
  // activated comes only from the user's choice, so setting the index in ShowStatusAndFreight does
  // not run the change handler again.
  QObject::connect(cboOrderStatus_, &QComboBox::activated, this,
                   [this](int index) { plat::Guard([&] { cboOrderStatusChange(index); }); });
  header->addWidget(cboOrderStatus_, 0, 3);
}

// The field names serve for both the line and the item table, so the two must name these columns
// alike. The line's number, description and extended amount are worked out afresh from its item,
// quantity and price.
void TOrderWindow::ShowLineItem(plat::TDataSet& line, kestro::TKESTROTable* items, const char* idField,
                                const char* numberField, const char* descriptionField, const char* priceField) {
  const plat::Variant item = line.FieldByName(idField)->AsVariant();
  line.FieldByName(numberField)->SetAsString(LookUpText(items, idField, item, numberField));
  line.FieldByName(descriptionField)->SetAsString(LookUpText(items, idField, item, descriptionField));
  line.FieldByName("ExtAmount")
      ->SetAsVariant(ARLineAmount(line.FieldByName("QtyOrdered")->AsVariant(), line.FieldByName(priceField)->AsVariant()));
}

void TOrderWindow::ShowBackorder(plat::TDataSet& line, double quantity) {
  if (quantity > 0)
    line.FieldByName("QtyOnBackorder")->SetAsFloat(quantity);
  else
    line.FieldByName("QtyOnBackorder")->Clear();
}

bool TOrderWindow::GridEditKey(int& key, Qt::KeyboardModifiers modifiers, const char* itemField) {
  // The description column counts as an item column, so Delete there clears the item too.
  const int column = grid_->SelectedIndex();
  return OrderLineEditKey(Lines(), key, modifiers & Qt::ControlModifier,
                          column == colItem || column == colDescription, itemField, "OrderID",
                          [this] { FocusColumn(colQuantity); });
}

bool TOrderWindow::PartyBoxEnter(QObject* watched, QEvent* event, QLineEdit* box, QWidget* next) {
  if (watched != box || event->type() != QEvent::KeyPress)
    return false;
  auto* key = static_cast<QKeyEvent*>(event);
  // Both the main and the keypad Enter count, and Shift is not excluded. Ctrl, Alt or Meta leave
  // the key to others.
  const bool plainEnter = (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
                          !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
  if (!plainEnter)
    return false;
  // An empty or blank box moves on to the next control in tab order; one with text jumps straight
  // to Next.
  if (box->text().trimmed().isEmpty())
    focusNextChild();
  else
    next->setFocus();
  return true;
}

void TOrderWindow::Store() {
  CheckBeforeStore();
  StoreDocument(Header(), Lines(), editOrderNo_, "Order no. must be unique");
  // Set by the header's AfterPost, so a Store that never wrote the header leaves the list where it
  // is.
  if (orderSaved_)
    PositionListOn(kind_.ListWindow, kind_.ListTable, "OrderID", Header().FieldByName("OrderID")->AsInteger());
}

void TOrderWindow::Abandon() {
  // Read before AbandonDocument gets the header, so restoring the lines does not depend on which
  // record the header holds by then.
  const std::int32_t id = Header().FieldByName("OrderID")->AsInteger();
  AbandonDocument(Header(), Lines(), snapshotTaken_, restoring_, [&] { RestoreLines(id); });
}

bool TOrderWindow::FormCloseQuery() {
  return DocumentMayClose(Header(), Lines(), snapshotTaken_, [this] { Store(); }, [this] { Abandon(); });
}

void TOrderWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Fitted at the first show only, so a size the user has chosen survives hiding and showing
  // again. The five rows match those AddLineGrid gives the grid.
  if (!fitted_) {
    fitted_ = true;
    FitListToRows(this, grid_, 5, findChild<QWidget*>(QStringLiteral("Panel1")));
  }
}

}  // namespace qv7
