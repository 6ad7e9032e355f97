/*
 * Edits one customer payment: a header row in tblARPmt_ and, under it, lines in tblARInvPmt_ that
 * each pay, discount or write off an invoice. Field and table events drive the work: choosing an
 * invoice fills the amounts, posting a line checks and numbers it, and posting the header compares
 * the cheque with the running total_. total_ and lines_ are loaded when the header goes into edit,
 * so a line change takes the header there through LineChangeStarts. Lines are stored as they are
 * entered, so a snapshot of the earlier ones is kept for Abandon to put back.
 */
#include "app/receivables/ARPaymentForm.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/ledger/DocumentWindow.h"
#include "app/ledger/EntrySupport.h"
#include "app/ledger/MasterList.h"
#include "app/ledger/PostingLines.h"
#include "app/payables/PartyList.h"
#include "app/payables/PaymentHeader.h"
#include "app/receivables/CustomerSearchForm.h"
#include "app/receivables/DocumentLookUps.h"
#include "app/shell/main/LookUpsData.h"
#include "app/shell/main/QV7Form.h"
#include "app/shell/main/ShellServices.h"
#include "engine/components/KESTRODatabase.h"
#include "engine/components/KESTROParams.h"
#include "engine/components/KESTROSession.h"
#include "engine/components/KESTROTable.h"
#include "engine/query/KESTROQuery.h"
#include "platform/data/DataSource.h"
#include "platform/data/DatabaseError.h"
#include "platform/data/DateTime.h"
#include "platform/data/StandardFields.h"
#include "platform/ui/DBControls.h"
#include "platform/ui/DBGrid.h"
#include "platform/ui/DBLookupComboBox.h"
#include "platform/ui/FormSupport.h"
#include "platform/ui/Messages.h"
#include "platform/ui/TextBoundary.h"

namespace qv7 {

namespace {

// Keeps an empty field apart from an entered zero, a difference the line and cheque checks receive
// as a missing value.
std::optional<plat::Currency> OptionalMoney(const plat::TField* field) {
  return field->IsNull() ? std::nullopt : std::optional(field->AsCurrency());
}

std::optional<std::int32_t> OptionalID(const plat::TField* field) {
  return field->IsNull() ? std::nullopt : std::optional(field->AsInteger());
}

// The reverse of OptionalMoney: a missing amount empties the field and does not write 0.
void SetOptionalMoney(plat::TField* field, const std::optional<plat::Currency>& amount) {
  if (amount)
    field->SetAsCurrency(*amount);
  else
    field->Clear();
}

// The write-off account's columns in the grid.
constexpr TAccountColumns kWriteOffColumns{colPmtAccount, "WriteOff"};

// Levels 1 and 2 are matched by number and anything else gives the third table, so callers must
// keep to 1 to 3. Null when there are no look-ups.
kestro::TKESTROTable* PaymentSubTable(int level) {
  if (!dmLookUps)
    return nullptr;
  return level == 1 ? dmLookUps->tblGLAcSub1 : level == 2 ? dmLookUps->tblGLAcSub2 : dmLookUps->tblGLAcSub3;
}

}  // namespace

// The fields come first because the window's controls bind to the data sources BuildFields makes.
// Without strict change detection the tables are then read again, header before lines.
TfrmARPayment::TfrmARPayment(TfrmQV7& main) : main_(main) {
  setObjectName(QStringLiteral("frmARPayment"));
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(QString::fromLatin1(kARPaymentCaption));
  BuildFields();
  BuildWindow();
  if (!main_.Session().StrictChangeDetection()) {
    tblARPmt_->Refresh();
    tblARInv_->Refresh();
    tblARInvPmt_->Refresh();
  }
}

TfrmARPayment::~TfrmARPayment() {
  ReleaseDocumentWindow(this, *dsARPmt_, {tblARInvPmt_.get(), tblARInv_.get(), tblARInvAll_.get(), tblARPmt_.get()},
                        grid_);
}

// Besides answering whether the invoice exists, this leaves tblARInvAll_ standing on it. FillLine,
// ARInvoiceIDValidate and tblARInvPmtBeforePost use that row straight afterwards, so nothing may
// move the table in between.
bool TfrmARPayment::InvoiceRow(std::int32_t invoiceID) const {
  return tblARInvAll_->Locate("ARInvoiceID", plat::Variant(invoiceID), {});
}

// Gives 0 when no customer is set or the customer is not found, so callers must take 0 as no
// currency. A successful call also leaves the shared customer look-up on that customer's row.
std::int32_t TfrmARPayment::CurrencyOfCustomer() const {
  const plat::TField* customer = tblARPmt_->FieldByName("CustomerID");
  if (customer->IsNull() || !LocateLookUp(dmLookUps ? dmLookUps->tblCustomer : nullptr, "CustomerID",
                                          plat::Variant(customer->AsInteger())))
    return 0;
  return dmLookUps->tblCustomer->FieldByName("CurrencyID")->AsInteger();
}

// Makes the tables, fields, events and data sources, and opens the tables only at the end, once
// the events and look-up fields are in place.
void TfrmARPayment::BuildFields() {
  kestro::TKESTRODatabase& db = main_.Database();
  if (dmLookUps)
    for (kestro::TKESTROTable* lookup : {dmLookUps->tblCustomer, dmLookUps->tblBank, dmLookUps->tblGLAccnt,
                                         dmLookUps->tblGLAcSub1, dmLookUps->tblGLAcSub2, dmLookUps->tblGLAcSub3,
                                         dmLookUps->tblCurrency})
      OpenLookUp(lookup);
  tblARPmt_ = LedgerTable(db, "tblARPmt", "ARPmt.DAT");
  AddSchemaFields(*tblARPmt_, "ARPmt",
                  "PaymentID;ChequeNo;CustomerID;BankID;GLYear;GLPeriod;PaymentDate;ChequeAmount;Posted;Reconciled");
  PreparePaymentFields(main_, *tblARPmt_, "PaymentDate");
  tblARPmt_->OnNewRecord = [this](plat::TDataSet&) { tblARPmtNewRecord(); };
  tblARPmt_->BeforeEdit = [this](plat::TDataSet&) { tblARPmtBeforeEdit(); };
  tblARPmt_->BeforePost = [this](plat::TDataSet&) { tblARPmtBeforePost(); };
  // Remembers that the header was stored at least once in this window; Store moves the payments
  // list only then.
  tblARPmt_->AfterPost = [this](plat::TDataSet&) { savedOnce_ = true; };
  tblARPmt_->FieldByName("CustomerID")->OnValidate = [this](plat::TField&) { CustomerIDValidate(); };
  tblARPmt_->FieldByName("CustomerID")->OnChange = [this](plat::TField&) { CustomerIDChange(); };
  dsARPmt_ = std::make_unique<plat::TDataSource>(tblARPmt_.get());
  // This can fire while the tables are being opened, before the window's controls exist;
  // UpdateCaption checks for that itself.
  dsARPmt_->OnDataChange = [this](plat::TDataSource&, plat::TField*) { UpdateCaption(); };

  // Every invoice, for the lines' columns and checks; the customer's own
  // (while Outstanding: those still owing, and the current line's) for the
  // invoice column.
  TPaymentInvoiceTables invoices =
      MakePaymentInvoiceTables(db, "AR", "CustomerID", dsARPmt_.get(), tblARInvPmt_, "ARInvoiceID");
  tblARInvAll_ = std::move(invoices.All);
  tblARInv_ = std::move(invoices.Party);

  tblARInvPmt_ = LedgerTable(db, "tblARInvPmt", "ARInvPmt.DAT");
  AddSchemaFields(*tblARInvPmt_, "ARInvPmt",
                  "ARInvoiceID;PaymentID;Seq;PaymentAmount;DiscTakenAmount;WriteOffAmount;WriteOffGLAccountID;"
                  "WriteOffSubAccount1ID;WriteOffSubAccount2ID;WriteOffSubAccount3ID");
  for (const char* money : {"PaymentAmount", "DiscTakenAmount", "WriteOffAmount"})
    UsePaymentMoney(tblARInvPmt_->FieldByName(money));
  // Ties a look-up field to its source: the value of key in the line is searched in fromKey of the
  // other table, and result is what the field shows.
  auto lookUp = [&](plat::TField* field, plat::TDataSet* from, const char* key, const char* fromKey,
                    const char* result) {
    field->SetLookupDataSet(from);
    field->SetKeyFields(key);
    field->SetLookupKeyFields(fromKey);
    field->SetLookupResultField(result);
  };
  // The number, date and owing amount all come through ARInvoiceID from the unfiltered table.
  // Taken from the filtered one, they would be missing for an invoice the filter hides, such as
  // one already paid in full.
  lookUp(tblARInvPmt_->AddField<plat::TStringField>("InvoiceNo", plat::fkLookup, 10), tblARInvAll_.get(),
         "ARInvoiceID", "ARInvoiceID", "InvoiceNo");
  auto* date = tblARInvPmt_->AddField<plat::TDateField>("InvoiceDate", plat::fkLookup);
  date->SetDisplayFormat(kListDateFormat);
  lookUp(date, tblARInvAll_.get(), "ARInvoiceID", "ARInvoiceID", "InvoiceDate");
  auto* owing = tblARInvPmt_->AddField<plat::TCurrencyField>("Owing", plat::fkLookup);
  UsePaymentMoney(owing);
  lookUp(owing, tblARInvAll_.get(), "ARInvoiceID", "ARInvoiceID", "Owing");
  // Without look-ups these four fields are not created, which is why BuildWindow asks for each
  // field before it adds a column.
  if (dmLookUps) {
    lookUp(tblARInvPmt_->AddField<plat::TStringField>("WriteOffGLAccount", plat::fkLookup, 20), dmLookUps->tblGLAccnt,
           "WriteOffGLAccountID", "GLAccountID", "GLAccount");
    for (int level = 1; level <= 3; ++level) {
      const std::string name = "SubAccount" + std::to_string(level);
      const std::string key = "WriteOffSubAccount" + std::to_string(level) + "ID";
      lookUp(tblARInvPmt_->AddField<plat::TStringField>(name, plat::fkLookup, 10), PaymentSubTable(level),
             key.c_str(), "SubAccountID", "SubAccount");
    }
  }
  tblARInvPmt_->AddField<plat::TStringField>("AccountNamewSubs", plat::fkCalculated, 89);
  tblARInvPmt_->OnCalcFields = [this](plat::TDataSet&) { tblARInvPmtCalcFields(); };
  tblARInvPmt_->FieldByName("InvoiceNo")->SetDisplayLabel("Invoice");
  // Ties the lines to the current payment by PaymentID in Seq order, and reports the start of each
  // line change to LineChangeStarts.
  WirePaymentLines(*tblARInvPmt_, *tblARPmt_, dsARPmt_.get(), "PaymentIDSeq", "PaymentID",
                   [this](TPaymentLineChange change) { LineChangeStarts(change); });
  OfferCurrentLineInvoice(*tblARInvPmt_, *tblARInv_, *tblARInvAll_, "ARInvoiceID");
  tblARInvPmt_->BeforePost = [this](plat::TDataSet&) { tblARInvPmtBeforePost(); };
  tblARInvPmt_->AfterPost = [this](plat::TDataSet&) { tblARInvPmtAfterPost(); };
  tblARInvPmt_->AfterDelete = [this](plat::TDataSet&) { tblARInvPmtAfterDelete(); };
  tblARInvPmt_->FieldByName("ARInvoiceID")->OnValidate = [this](plat::TField& field) { ARInvoiceIDValidate(field); };
  tblARInvPmt_->FieldByName("ARInvoiceID")->OnChange = [this](plat::TField&) { ARInvoiceIDChange(); };
  tblARInvPmt_->FieldByName("WriteOffAmount")->OnChange = [this](plat::TField&) { WriteOffAmountChange(); };
  CheckAccountsAsSet(*tblARInvPmt_, kWriteOffColumns, "GL Account not found...\rPress Esc or enter a different account no");
  dsARInvPmt_ = std::make_unique<plat::TDataSource>(tblARInvPmt_.get());

  // Finds the highest Seq stored for a payment; tblARPmtBeforeEdit uses it to number new lines
  // after the last one.
  qryLastDetailLineNo_ = DatabaseQuery(db, {"SELECT max(Seq) FROM ARInvPmt", "WHERE PaymentID=:PaymentID"});
  // The header opens first because the lines and the customer's invoices depend on its current
  // row. The filter is set before its table opens, and the lines open last, when their invoice
  // look-ups can already be read.
  tblARPmt_->Open();
  tblARInvAll_->Open();
  tblARInv_->SetFiltered(outstanding_);
  tblARInv_->Open();
  tblARInvPmt_->Open();
}

// Lays out the header, grid, popup menu and foot from top to bottom. The caption is refreshed at
// the end because UpdateCaption needs both the header controls and the grid.
void TfrmARPayment::BuildWindow() {
  auto* layout = new QVBoxLayout(this);
  TPaymentHeaderSpec spec;
  spec.DateField = "PaymentDate";
  spec.DateBox = "editPaymentDate";
  spec.PartyField = "CustomerID";
  spec.PartyCaption = "Customer:";
  spec.PartyBox = "editCustomerNo";
  spec.PartyCombo = "cboCustomer";
  spec.PartyList = dmLookUps ? dmLookUps->dsCustomer : nullptr;
  spec.PartyListFields = "CustomerName;CustomerNo";
  spec.PartyCommand = "mnuCustomersClick";
  spec.PartyWindow = "frmCustomers";
  spec.PickDate = [this] { btnPaymentDateClick(); };
  header_ = AddPaymentHeader(main_, this, layout, dsARPmt_.get(), spec);
  // Sends the date box's keys through eventFilter, which handles them there while the payment is
  // unposted.
  header_.Date->installEventFilter(this);

  grid_ = new plat::TDBGrid(this);
  grid_->setObjectName(QStringLiteral("DBGrid1"));
  grid_->SetDataSource(dsARInvPmt_.get());
  const struct {
    const char* Field;
    const char* Title;
    int Width;
    bool ReadOnly;
  } columns[] = {{"InvoiceNo", "Invoice no.", 80, false},
                 {"InvoiceDate", "Date", 64, true},
                 {"Owing", "Owing", 80, true},
                 {"PaymentAmount", "Payment", 80, false},
                 {"DiscTakenAmount", "Discount", 70, false},
                 {"WriteOffAmount", "Write-Off", 70, false},
                 {"WriteOffGLAccount", "W/O GL Acct.", 70, false},
                 {"SubAccount1", "Sub1", 40, false},
                 {"SubAccount2", "Sub2", 40, false},
                 {"SubAccount3", "Sub3", 40, false},
                 {"AccountNamewSubs", "Name", 160, false}};
  // The order of this array sets the column indexes, and the colPmt constants used in GridKeyDown
  // and FocusColumn must agree with it.
  for (const auto& column : columns) {
    if (!tblARInvPmt_->FindField(column.Field))
      continue;
    plat::TColumn& added = grid_->AddColumn(column.Field);
    added.SetTitle(column.Title);
    // Adding 0.5 before the cast rounds to the nearest pixel: a width of 70 at a scale of 1.25 is
    // 87.5 and becomes 88.
    added.SetWidth(static_cast<int>(column.Width * ScreenScale + 0.5));
    added.SetReadOnly(column.ReadOnly);
    // The column just added has index ColumnCount() - 1, so the account column and those after it
    // get the button.
    if (grid_->ColumnCount() - 1 >= colPmtAccount)
      added.SetButtonStyle(plat::cbsEllipsis);
  }
  // The drop-down offers only the customer's invoices (while Outstanding,
  // those still owing).
  grid_->Column(colPmtInvoice).SetListDataSet(tblARInv_.get());
  grid_->OnKeyDown = [this](plat::TDBGrid&, int& key, Qt::KeyboardModifiers modifiers) { GridKeyDown(key, modifiers); };
  // The write-off account's cells pick as the voucher's do: the button, a
  // double click, a click, or a typed key that starts the search.
  grid_->OnEditButtonClick = [this](plat::TDBGrid&) { PickWriteOffAccount(0); };
  grid_->OnDblClick = [this](plat::TDBGrid&) { PickWriteOffAccount(0); };
  grid_->OnCellClick = [this](plat::TDBGrid&, plat::TColumn&) { PickWriteOffAccount(0); };
  // Typing cannot start an account search on a posted payment. The other ways in are stopped
  // inside PickWriteOffAccount.
  grid_->OnKeyPress = [this](plat::TDBGrid&, char& key) {
    if (!tblARPmt_->FieldByName("Posted")->AsBoolean())
      PostingGridKeyPress(main_, *grid_, *tblARInvPmt_, key, kWriteOffColumns);
  };
  ReturnToFirstCellOnExit(*grid_, *tblARInvPmt_);
  grid_->SizeToRows(6);
  layout->addWidget(grid_);

  popup_ = new QMenu(this);
  popup_->setObjectName(QStringLiteral("PopupMenu1"));
  QAction* outstanding = popup_->addAction(QStringLiteral("Outstanding"));
  outstanding->setObjectName(QStringLiteral("mnuOutstanding"));
  outstanding->setCheckable(true);
  outstanding->setChecked(true);
  connect(outstanding, &QAction::triggered, this, [this] { plat::Guard([&] { mnuOutstandingClick(); }); });
  // The action keeps its own copy of run, because this lambda and its arguments are gone by the
  // time the menu is used. Guard wraps the call when the item is chosen.
  auto command = [&](const char* name, const char* caption, std::function<void()> run, const char* keys = nullptr) {
    QAction* action = popup_->addAction(QString::fromLatin1(caption));
    action->setObjectName(QString::fromLatin1(name));
    if (keys)
      action->setShortcut(QKeySequence(QString::fromLatin1(keys)));
    connect(action, &QAction::triggered, this, [run] { plat::Guard(run); });
  };
  command("mnuNew", "New", [this] { mnuNewClick(); }, "Ctrl+Ins");
  command("mnuDelete", "Delete", [this] { mnuDeleteClick(); }, "Ctrl+Del");
  command("mnuNoDiscount", "Pay + no discount", [this] { FillLine(TPaymentFill::NoDiscount); });
  command("mnuTakeDiscount", "Pay + take discount", [this] { FillLine(TPaymentFill::TakeDiscount); });
  command("mnuIfEligible", "Pay + discount if eligible", [this] { FillLine(TPaymentFill::IfEligible); });
  command("mnuWriteOff", "Write-off", [this] { FillLine(TPaymentFill::WriteOff); });
  grid_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(grid_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    // A posted payment gets no menu, so none of the commands that change lines is offered there by
    // mouse.
    if (!tblARPmt_->FieldByName("Posted")->AsBoolean())
      popup_->popup(grid_->mapToGlobal(at));
  });

  // The Cancel button is kept because tblARInvPmtBeforePost looks at its focus to tell leaving the
  // window from storing a line.
  btnCancel_ = AddDocumentFoot(this, layout, [this] { btnOKClick(); }, [this] { btnCancelClick(); });
  if (auto* help = findChild<QPushButton*>(QStringLiteral("btnHelp")))
    connect(help, &QPushButton::clicked, this, [] { Desktop().ShowHelp(230); });
  UpdateCaption();
}

// Handles the grid's own keys; setting key to 0 marks a key as used up. Enter walks the cells to
// be filled, Page Down starts a new line, and Backtab leaves the grid from its first cell. What
// remains goes to ClearAccountColumn, but only for an unposted payment.
void TfrmARPayment::GridKeyDown(int& key, Qt::KeyboardModifiers modifiers) {
  plat::TDataSet& lines = *tblARInvPmt_;
  if ((key == Qt::Key_Return || key == Qt::Key_Enter) && !(modifiers & Qt::ControlModifier)) {
    key = 0;
    plat::Guard([&] {
      // An open cell editor is closed first, so the value just typed is in the line before the
      // write-off test reads it.
      if (grid_->EditorMode())
        grid_->SetEditorMode(false);
      const int column = grid_->SelectedIndex();
      const bool noWriteOff = lines.FieldByName("WriteOffAmount")->AsCurrency() == plat::Currency() &&
                              lines.FieldByName("WriteOffGLAccountID")->IsNull();
      // Enter in the invoice, date or owing column goes to Payment, and from there one column at a
      // time. In the account column with no write-off amount and no account, next stays -1, so the
      // sub-account columns are not visited.
      int next = -1;
      if (column < colPmtPayment)
        next = colPmtPayment;
      else if (column < colPmtName && !(column == colPmtAccount && noWriteOff))
        next = column + 1;
      LinesGridEnter(*grid_, lines, next);
    });
    return;
  }
  if (key == Qt::Key_PageDown) {
    key = 0;
    plat::Guard([&] { mnuNewClick(); });
    return;
  }
  // Only on the first line's invoice cell does Backtab go to the year box; elsewhere in the grid
  // it falls through.
  if (key == Qt::Key_Backtab && grid_->SelectedIndex() == colPmtInvoice && lines.Bof()) {
    key = 0;
    if (auto* year = findChild<QWidget*>(QStringLiteral("editGLYear")))
      year->setFocus();
    return;
  }
  if (!tblARPmt_->FieldByName("Posted")->AsBoolean())
    ClearAccountColumn(*grid_, lines, key, kWriteOffColumns);
}

// Shared by the button, click and double click, which pass 0 because no key was typed. A posted
// payment is left alone.
void TfrmARPayment::PickWriteOffAccount(char firstKey) {
  if (tblARPmt_->FieldByName("Posted")->AsBoolean())
    return;
  plat::Guard([&] { PickForPostingLine(main_, *grid_, *tblARInvPmt_, firstKey, kWriteOffColumns); });
}

void TfrmARPayment::keyPressEvent(QKeyEvent* event) {
  // Page Down outside the grid goes to its first line.
  QWidget* focused = QApplication::focusWidget();
  if (event->key() == Qt::Key_PageDown && !(focused && (focused == grid_ || grid_->isAncestorOf(focused)))) {
    plat::Guard([&] { EnterGridAtFirstLine(*grid_, *tblARInvPmt_); });
    return;
  }
  TDocumentWindow::keyPressEvent(event);
}

void TfrmARPayment::btnPaymentDateClick() {
  PickPaymentDate(main_, this, *tblARPmt_, "PaymentDate", header_.Date, "Payment Date");
}

// A click on the customer box is tried first, then keys for the date box, then keys for the
// customer number box. What none of them uses goes on to the base filter.
bool TfrmARPayment::eventFilter(QObject* watched, QEvent* event) {
  if (PaymentPartyClick(header_, watched, event, [this](char typed) { editCustomerNoKey(typed); }))
    return true;
  if (event->type() != QEvent::KeyPress)
    return QWidget::eventFilter(watched, event);
  if (watched == header_.Date) {
    // On a posted payment the date box keeps its plain key handling, so neither the date keys nor
    // the picker can start an edit.
    if (tblARPmt_->FieldByName("Posted")->AsBoolean())
      return QWidget::eventFilter(watched, event);
    return DocumentDateKey(
               event, *tblARPmt_->FieldByName("PaymentDate"), [this] { HeaderIntoEdit(); },
               [this] { btnPaymentDateClick(); }) ||
           QWidget::eventFilter(watched, event);
  }
  if (watched != header_.PartyNo)
    return QWidget::eventFilter(watched, event);
  return PaymentPartyKey(
             header_, *static_cast<QKeyEvent*>(event), true,
             [this] {
               // The header must be in edit before its customer is cleared. Clearing then runs
               // CustomerIDValidate, which refuses while the payment still has lines.
               HeaderIntoEdit();
               tblARPmt_->FieldByName("CustomerID")->Clear();
             },
             [this] { UpdateCaption(); }, [this](char typed) { editCustomerNoKey(typed); }) ||
         QWidget::eventFilter(watched, event);
}

// Opens the customer search with typed as its first character and the current customer as the
// starting point. Closing the search without a choice leaves the payment as it was.
void TfrmARPayment::editCustomerNoKey(char typed) {
  if (tblARPmt_->FieldByName("Posted")->AsBoolean())
    return;
  TfrmCustomerSearch& search = CustomerSearch(main_);
  search.SetBaseFilter("");
  // Suspended customers may still pay.
  search.ForEntryBox(this, header_.PartyNo, "Customer", header_.PartyNo->hasFocus(), true,
                     tblARPmt_->FieldByName("CustomerID")->AsInteger(), typed);
  if (const std::optional<std::int32_t> chosen = search.Pick())
    SetCustomer(*chosen);
}

// Setting the field also runs CustomerIDValidate and CustomerIDChange, so the customer may be
// refused and the bank may change with it.
void TfrmARPayment::SetCustomer(std::int32_t customerID) {
  HeaderIntoEdit();
  tblARPmt_->FieldByName("CustomerID")->SetAsInteger(customerID);
}

void TfrmARPayment::NewPayment() { StartDocument(*tblARPmt_); }

// Returns false and leaves the filter alone when the payment does not exist. For an unposted
// payment the invoice drop-down is brought back to outstanding invoices if that filter was off.
bool TfrmARPayment::OpenPayment(std::int32_t id) {
  if (!tblARPmt_->Locate("PaymentID", plat::Variant(id), {}))
    return false;
  if (!tblARPmt_->FieldByName("Posted")->AsBoolean() && !outstanding_)
    mnuOutstandingClick();
  return true;
}

// Brings the title, the header and the grid's read-only state in line with the current payment. It
// runs on every data change of the header, so it must stay cheap and must not edit the payment.
void TfrmARPayment::UpdateCaption() {
  // Until AddPaymentHeader has filled header_ there is nothing to update, and the tables are
  // opened before that.
  if (!header_.Posted || !tblARPmt_->Active())
    return;
  plat::TDataSet& payment = *tblARPmt_;
  const bool posted = payment.FieldByName("Posted")->AsBoolean();
  grid_->SetReadOnly(posted);
  plat::TField* customer = payment.FieldByName("CustomerID");
  // Stays empty when no customer is set or the row is not found, so the header is told that there
  // is no party to show.
  std::optional<std::pair<std::string, std::string>> party;
  if (!customer->IsNull() && LocateLookUp(dmLookUps ? dmLookUps->tblCustomer : nullptr, "CustomerID",
                                          plat::Variant(customer->AsInteger())))
    party.emplace(dmLookUps->tblCustomer->FieldByName("CustomerNo")->AsString(),
                  dmLookUps->tblCustomer->FieldByName("CustomerName")->AsString());
  ShowPaymentHeader(header_, posted, payment.FieldByName("Reconciled")->AsBoolean(), party);
  plat::TField* number = payment.FieldByName("ChequeNo");
  setWindowTitle(number->IsNull() || number->AsString().empty()
                     ? QStringLiteral("New Payment")
                     : QStringLiteral("Payment Cheque ") + plat::ToQString(number->AsString()));
}

// A new payment takes its ID at once, before it is stored, because its lines need a PaymentID to
// belong to. The running total, line numbers and invoice map start afresh so nothing carries over
// from the payment before.
void TfrmARPayment::tblARPmtNewRecord() {
  plat::TDataSet& payment = *tblARPmt_;
  payment.FieldByName("PaymentID")->SetAsInteger(TakePaymentID(main_.Database()));
  StartPaymentRow(*main_.tblCompany, payment, "PaymentDate", {"Posted", "Reconciled"});
  total_ = plat::Currency();
  lines_.NextSeq = 1;
  lines_.Invoices.clear();
}

void TfrmARPayment::tblARPmtBeforeEdit() {
  plat::TDataSet& payment = *tblARPmt_;
  if (payment.FieldByName("Posted")->AsBoolean()) {
    plat::MessageDlg(kPostedPaymentMessage, plat::mtInformation, plat::mbOK);
    plat::Abort();
  }
  const std::int32_t id = payment.FieldByName("PaymentID")->AsInteger();
  // The stored cheque amount serves as the starting total, and later line changes are added to it.
  // This relies on a stored cheque agreeing with its lines, which tblARPmtBeforePost checks.
  total_ = payment.FieldByName("ChequeAmount")->AsCurrency();
  lines_.NextSeq = NextSeqAfterLast(*qryLastDetailLineNo_, "PaymentID", id);
  lines_.Invoices.clear();
  for (const TARInvPmtRecord& line : PaymentLines(main_.Database(), id))
    lines_.Invoices[line.Seq] = line.ARInvoiceID;
}

// The lines pay invoices of the current customer, so the customer is fixed while any exist. Both
// the map and the table are asked, since a line may be known to only one of them at that moment.
void TfrmARPayment::CustomerIDValidate() {
  if (!InEdit(*tblARPmt_))
    return;
  if (!lines_.Invoices.empty() || (tblARInvPmt_->Active() && !tblARInvPmt_->IsEmpty()))
    throw plat::Exception("Customer cannot be changed unless invoices are removed first");
}

void TfrmARPayment::CustomerIDChange() {
  if (tblARPmt_->FieldByName("CustomerID")->IsNull() || !dmLookUps)
    return;
  // The first bank of the customer's currency; none leaves the bank be.
  FollowPartyCurrency(*tblARPmt_->FieldByName("BankID"), CurrencyOfCustomer(), false);
}

// Edit is called only from browse, so a payment already being entered or edited is not started
// again and its total_ and lines_ are not reloaded.
void TfrmARPayment::HeaderIntoEdit() {
  if (tblARPmt_->State() == plat::dsBrowse)
    tblARPmt_->Edit();
}

// lines_ decides which of the two steps a change needs: putting the header into edit, or taking
// the snapshot. The snapshot is read from the database, so it must be taken before the first line
// change is stored, or Abandon would put back altered lines.
void TfrmARPayment::LineChangeStarts(TPaymentLineChange change) {
  lines_.Starts(
      change, *tblARInvPmt_, [this] { HeaderIntoEdit(); },
      [this] {
        plat::TCursorGuard hourglass;
        snapshot_ = PaymentLines(main_.Database(), tblARPmt_->FieldByName("PaymentID")->AsInteger());
        lines_.SnapshotTaken = true;
      });
}

// The InvoiceRow argument also moves tblARInvAll_ to the invoice. CheckInvoice receives that table
// by reference, so it sees the row whichever argument is evaluated first.
void TfrmARPayment::ARInvoiceIDValidate(plat::TField& field) {
  if (!InEdit(*tblARInvPmt_) || field.IsNull())
    return;
  const std::int32_t invoice = field.AsInteger();
  lines_.CheckInvoice(invoice, InvoiceRow(invoice), *tblARInvAll_, *tblARInvPmt_->FieldByName("Seq"), "payment");
}

// Choosing an invoice proposes its amounts at once, with the discount only if the payment date
// earns it; clearing the invoice leaves the amounts as they are.
void TfrmARPayment::ARInvoiceIDChange() {
  const plat::TField* invoice = tblARInvPmt_->FieldByName("ARInvoiceID");
  if (!invoice->IsNull())
    FillLine(TPaymentFill::IfEligible);
}

// Fills the current line's three amounts by the chosen rule, replacing whatever was typed. It does
// nothing for a posted payment, a line without an invoice, or an invoice that no longer exists.
void TfrmARPayment::FillLine(TPaymentFill fill) {
  if (tblARPmt_->FieldByName("Posted")->AsBoolean())
    return;
  plat::TDataSet& line = *tblARInvPmt_;
  const plat::TField* invoice = line.FieldByName("ARInvoiceID");
  if (invoice->IsNull() || !InvoiceRow(invoice->AsInteger()))
    return;
  // From the menu the line may only be browsed and needs Edit; coming from ARInvoiceIDChange it is
  // already being edited.
  if (!InEdit(line))
    line.Edit();
  // OfferOf reads the row InvoiceRow has just found. The payment date is passed in, so the result
  // depends on the date in the header and not on today; changing that date later does not refill
  // the line.
  const TARPaymentAmounts amounts =
      FillPayment(fill, OfferOf(*tblARInvAll_), tblARPmt_->FieldByName("PaymentDate")->AsDateTime());
  SetOptionalMoney(line.FieldByName("PaymentAmount"), amounts.Payment);
  SetOptionalMoney(line.FieldByName("DiscTakenAmount"), amounts.Discount);
  // Setting the write-off runs WriteOffAmountChange, which clears or proposes the account that
  // goes with it.
  SetOptionalMoney(line.FieldByName("WriteOffAmount"), amounts.WriteOff);
}

// Keeps the account in step with the amount: a zero write-off clears the account and all three
// sub-accounts. A write-off without an account gets the default of the customer's currency, if
// there is one, while an account already chosen is kept.
void TfrmARPayment::WriteOffAmountChange() {
  plat::TDataSet& line = *tblARInvPmt_;
  plat::TField* account = line.FieldByName("WriteOffGLAccountID");
  if (line.FieldByName("WriteOffAmount")->AsCurrency() == plat::Currency()) {
    account->Clear();
    for (int level = 1; level <= 3; ++level)
      line.FieldByName("WriteOffSubAccount" + std::to_string(level) + "ID")->Clear();
    return;
  }
  if (!account->IsNull() || !dmLookUps)
    return;
  const std::int32_t currency = CurrencyOfCustomer();
  if (LocateLookUp(dmLookUps->tblCurrency, "CurrencyID", plat::Variant(currency))) {
    const plat::TField* dflt = dmLookUps->tblCurrency->FieldByName("DfltWriteOffGLAccountID");
    if (!dflt->IsNull())
      account->SetAsInteger(dflt->AsInteger());
  }
}

// Builds the name shown in the last column from the account's name and the names of its three
// sub-accounts. A line without a write-off account shows an empty name.
void TfrmARPayment::tblARInvPmtCalcFields() {
  plat::TDataSet& line = *tblARInvPmt_;
  const plat::TField* account = line.FieldByName("WriteOffGLAccountID");
  std::string name;
  if (!account->IsNull() && dmLookUps) {
    std::array<std::string, 3> subs;
    // Levels run from 1 to 3 as in the field names, while the array starts at 0, so level 3 goes
    // to subs[2].
    for (int level = 1; level <= 3; ++level)
      subs[static_cast<std::size_t>(level - 1)] =
          LookUpText(PaymentSubTable(level), "SubAccountID",
                     line.FieldByName("WriteOffSubAccount" + std::to_string(level) + "ID")->AsVariant(),
                     "SubAccountName");
    name = AccountNamewSubs(
        LookUpText(dmLookUps->tblGLAccnt, "GLAccountID", plat::Variant(account->AsInteger()), "AccountName"), subs);
  }
  line.FieldByName("AccountNamewSubs")->SetAsString(name);
}

void TfrmARPayment::FocusColumn(int column) {
  grid_->setFocus();
  grid_->SetSelectedIndex(column);
}

// The last gate before a line is stored: it copies the fields into a plain record, lets
// CheckPaymentLine judge it, and numbers the line only if it passes.
void TfrmARPayment::tblARInvPmtBeforePost() {
  // Moving the focus to Cancel can make the grid post its line; stopping here keeps a half-entered
  // line from being stored or complained about on the way out.
  if (btnCancel_ && btnCancel_->hasFocus())
    plat::Abort();
  plat::TDataSet& line = *tblARInvPmt_;
  const plat::TField* invoice = line.FieldByName("ARInvoiceID");
  TARPaymentLine checked;
  // If the invoice is missing or no longer found, checked keeps its initial ID and owing amount,
  // and CheckPaymentLine judges the line on that.
  if (!invoice->IsNull() && InvoiceRow(invoice->AsInteger())) {
    checked.ARInvoiceID = invoice->AsInteger();
    checked.Owing = tblARInvAll_->FieldByName("Owing")->AsCurrency();
  }
  checked.Amounts = {OptionalMoney(line.FieldByName("PaymentAmount")), OptionalMoney(line.FieldByName("DiscTakenAmount")),
                     OptionalMoney(line.FieldByName("WriteOffAmount"))};
  checked.WriteOffGLAccountID = OptionalID(line.FieldByName("WriteOffGLAccountID"));
  for (int level = 1; level <= 3; ++level)
    checked.WriteOffSubAccountID[static_cast<std::size_t>(level - 1)] =
        OptionalID(line.FieldByName("WriteOffSubAccount" + std::to_string(level) + "ID"));
  // The check asks for accounts through this callback: level 0 is the account itself, levels 1 to
  // 3 its sub-accounts. That keeps the look-up tables out of the rule.
  const TPaymentLineVerdict verdict = CheckPaymentLine(checked, [](int level, std::int32_t id) {
    kestro::TKESTROTable* table = level == 0 ? (dmLookUps ? dmLookUps->tblGLAccnt : nullptr) : PaymentSubTable(level);
    return LocateLookUp(table, level == 0 ? "GLAccountID" : "SubAccountID", plat::Variant(id));
  });
  if (verdict.Kind != TPaymentLineVerdict::Store) {
    // The cursor goes to the column at fault first. A corrected write-off is then put into the
    // line, which also proposes its account, and the line stays unstored so the user can look at
    // it. Only Refuse carries a message; the other case stops silently.
    FocusColumn(verdict.Column);
    if (verdict.WriteOff)
      line.FieldByName("WriteOffAmount")->SetAsCurrency(*verdict.WriteOff);
    if (verdict.Kind == TPaymentLineVerdict::Refuse)
      throw plat::Exception(verdict.Message);
    plat::Abort();
  }
  plat::TField* seq = line.FieldByName("Seq");
  // The number is taken after the checks, so a refused line uses none up. An edited line keeps the
  // Seq it already has.
  if (seq->IsNull())
    seq->SetAsInteger(lines_.NextSeq++);
}

// Stored gives the amount by which the total moves, so storing an edited line must yield only the
// difference and not the whole line again.
void TfrmARPayment::tblARInvPmtAfterPost() { total_ += lines_.Stored(*tblARInvPmt_, "ARInvoiceID"); }

// The result of Deleted is added, not subtracted, so it has to carry its own sign. When the last
// line goes, the total is set to exactly zero whatever the sum came to.
void TfrmARPayment::tblARInvPmtAfterDelete() {
  total_ += lines_.Deleted(*tblARInvPmt_);
  if (lines_.Invoices.empty())
    total_ = plat::Currency();
}

// Flips the filter and keeps the menu's tick in step. It is also called from OpenPayment, so the
// tick is set explicitly and not left to the click.
void TfrmARPayment::mnuOutstandingClick() {
  outstanding_ = !outstanding_;
  if (auto* item = popup_ ? popup_->findChild<QAction*>(QStringLiteral("mnuOutstanding")) : nullptr)
    item->setChecked(outstanding_);
  tblARInv_->SetFiltered(outstanding_);
}

void TfrmARPayment::mnuNewClick() {
  tblARInvPmt_->Append();
  FocusColumn(colPmtInvoice);
}

void TfrmARPayment::mnuDeleteClick() {
  try {
    // The second half of the test lets a new line still being typed be dropped when the payment
    // has no stored lines.
    if (!tblARInvPmt_->IsEmpty() || InEdit(*tblARInvPmt_))
      tblARInvPmt_->Delete();
  } catch (const plat::EAbort&) {
    throw;
  } catch (...) {
    // A line that will not go stays; the menu's errors are not shown.
  }
}

// Adds a line for the invoice as if it were picked in the grid: setting the ID runs the same check
// and fills the same amounts. The line is left in edit, not posted.
void TfrmARPayment::ChooseInvoice(std::int32_t invoiceID) {
  tblARInvPmt_->Append();
  tblARInvPmt_->FieldByName("ARInvoiceID")->SetAsInteger(invoiceID);
}

// Checks the header in the order a user would fill it, stopping at the first fault with the
// control concerned. The checks build on each other, so refuse must not return: the currency test,
// for one, reads the bank row that the test before it found.
void TfrmARPayment::tblARPmtBeforePost() {
  plat::TDataSet& payment = *tblARPmt_;
  const auto refuse = RefusePaymentAt;
  if (payment.FieldByName("BankID")->IsNull())
    refuse(header_.Bank, "Field 'Bank' must have a value");
  // A posted payment needs only its bank; the checks after this concern entries that can no longer
  // change.
  if (payment.FieldByName("Posted")->AsBoolean())
    return;
  plat::TField* customer = payment.FieldByName("CustomerID");
  if (customer->IsNull())
    refuse(header_.PartyNo, "Field 'Customer' must have a value");
  if (!LocateLookUp(dmLookUps ? dmLookUps->tblBank : nullptr, "BankID", payment.FieldByName("BankID")->AsVariant()))
    refuse(header_.Bank, "Bank no longer exists");
  if (dmLookUps->tblBank->FieldByName("CurrencyID")->AsInteger() != CurrencyOfCustomer())
    refuse(header_.Bank, "Bank must be same currency as customer");
  if (payment.FieldByName("PaymentDate")->IsNull())
    refuse(header_.Date, "Field 'Cheque Date' must have a value");
  CheckPaymentPeriod(*main_.tblCompany, *payment.FieldByName("GLYear"), *payment.FieldByName("GLPeriod"),
                     header_.GLPeriod);
  // The map is asked, not the table, because it is what the line events keep up to date for this
  // payment.
  if (lines_.Invoices.empty())
    refuse(grid_, "Invoices have not been entered");
  // Compares the cheque with the total of the lines. A refusal shows a message at the amount box;
  // an abort may fill in an amount and stops without one, so the user sees the figure before
  // storing again.
  const TChequeAmountVerdict verdict = CheckChequeAmount(OptionalMoney(payment.FieldByName("ChequeAmount")), total_);
  if (verdict.Kind == TChequeAmountVerdict::Refuse)
    refuse(header_.Amount, verdict.Message);
  if (verdict.Kind == TChequeAmountVerdict::Abort) {
    if (verdict.Fill)
      payment.FieldByName("ChequeAmount")->SetAsCurrency(*verdict.Fill);
    plat::Abort();
  }
}

// Posting the header runs tblARPmtBeforePost, and an exception there leaves this method before
// anything is flushed. The payments list is moved to this payment only if the header was really
// stored.
void TfrmARPayment::Store() {
  if (InEdit(*tblARPmt_))
    tblARPmt_->Post();
  FlushDocument(*tblARPmt_, *tblARInvPmt_);
  if (savedOnce_)
    PositionListOn("frmARPayments", "tblARPmt", "PaymentID", tblARPmt_->FieldByName("PaymentID")->AsInteger());
}

// Undoes the entry. The snapshot flag says whether lines were touched, and the callback writes the
// earlier lines back under the same PaymentID; lines_.Restoring is handed over with them for the
// time of the restore.
void TfrmARPayment::Abandon() {
  AbandonDocument(*tblARPmt_, *tblARInvPmt_, lines_.SnapshotTaken, lines_.Restoring, [this] {
    RestorePaymentLines(main_.Database(), tblARPmt_->FieldByName("PaymentID")->AsInteger(), snapshot_);
  });
}

// Passes the open state of both tables and the snapshot flag to the shared closing question, with
// Store and Abandon as its two outcomes.
bool TfrmARPayment::FormCloseQuery() {
  return DocumentMayClose(*tblARPmt_, *tblARInvPmt_, lines_.SnapshotTaken, [this] { Store(); },
                          [this] { Abandon(); });
}

void ShowARPayment(TfrmQV7& main, std::int32_t paymentID) {
  auto* window = new TfrmARPayment(main);
  // The ID in the object name, such as frmARPayment42, tells the windows of different payments
  // apart.
  window->setObjectName(QStringLiteral("frmARPayment%1").arg(paymentID));
  if (!window->OpenPayment(paymentID)) {
    // The window was never shown, so it gets no close that would delete it and has to be deleted
    // here. Once shown, it deletes itself on closing.
    delete window;
    return;
  }
  window->show();
}

}  // namespace qv7
