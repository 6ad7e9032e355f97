/*
 * Edits one vendor cheque together with the invoice lines it pays. BuildFields wires the data sets
 * and opens them, and BuildWindow then binds the controls to them. Choosing an invoice on a line
 * validates it and proposes a payment; posting the line checks the payment against the amount due
 * and then adds the difference to ChequeAmount. lines_ holds the invoice of each line by Seq and
 * serves the header's checks as well. Store posts the cheque, while Abandon puts the lines back
 * from a snapshot taken when they began to change.
 */
#include "app/payables/APChequeForm.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/ledger/BanksForm.h"
#include "app/ledger/MasterList.h"
#include "app/ledger/DocumentWindow.h"
#include "app/ledger/PostingLines.h"
#include "app/payables/PartyList.h"
#include "app/payables/PaymentHeader.h"
#include "app/payables/VendorRecord.h"
#include "app/payables/VendorSearchForm.h"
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

const char* const kChequePostedMessage =
    "Posted cheques cannot be changed...\r\rTo undo a cheque after posting, you must re-enter the invoice(s), and "
    "adjust the bank and expense accounts by GL Journal Voucher.";

// The grid's columns.
enum TChequeColumn { colChqInvoice, colChqDate, colChqDue, colChqAmount, colChqOwing, colChqDiscount, colChqPayment };

}  // namespace

TfrmAPCheque::TfrmAPCheque(TfrmQV7& main) : main_(main) {
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(QString::fromLatin1(kAPChequeCaption));
  BuildFields();
  BuildWindow();
  if (!main_.Session().StrictChangeDetection()) {
    tblAPCheq_->Refresh();
    tblAPInv_->Refresh();
    tblAPInvChq_->Refresh();
  }
}

TfrmAPCheque::~TfrmAPCheque() {
  // Called here because the tables, the data source and the grid still exist; the members and
  // child widgets are destroyed after this body ends.
  ReleaseDocumentWindow(this, *dsAPCheq_, {tblAPInvChq_.get(), tblAPInv_.get(), tblAPInvAll_.get(), tblAPCheq_.get()},
                        grid_);
}

// Besides answering, this leaves tblAPInvAll_ on the invoice found. Callers rely on that when they
// read the invoice's terms straight afterwards.
bool TfrmAPCheque::InvoiceRow(std::int32_t invoiceID) const {
  return tblAPInvAll_->Locate("APInvoiceID", plat::Variant(invoiceID), {});
}

// The order matters: dsAPCheq_ must exist before the invoice and line tables that follow it, and
// tblAPInvAll_ before the lookup fields that read from it. Handlers are set before the tables
// open.
void TfrmAPCheque::BuildFields() {
  kestro::TKESTRODatabase& db = main_.Database();
  tblAPCheq_ = LedgerTable(db, "tblAPCheq", "APCheq.DAT");
  AddSchemaFields(*tblAPCheq_, "APCheq",
                  "ChequeID;ChequeNo;VendorID;BankID;GLYear;GLPeriod;ChequeDate;ChequeAmount;Reconciled;Posted;Void");
  PreparePaymentFields(main_, *tblAPCheq_, "ChequeDate");
  tblAPCheq_->FieldByName("BankID")->SetDisplayLabel("Bank");
  tblAPCheq_->FieldByName("BankID")->SetRequired(true);
  // A new cheque numbers its lines from 1; for a stored one tblAPCheqBeforeEdit sets the next
  // number instead.
  tblAPCheq_->BeforeInsert = [this](plat::TDataSet&) { lines_.NextSeq = 1; };
  tblAPCheq_->OnNewRecord = [this](plat::TDataSet&) { tblAPCheqNewRecord(); };
  tblAPCheq_->BeforeEdit = [this](plat::TDataSet&) { tblAPCheqBeforeEdit(); };
  tblAPCheq_->BeforePost = [this](plat::TDataSet&) { tblAPCheqBeforePost(); };
  // Tells Store that the cheque has really been written, so that the list is not sent to a cheque
  // that was never stored.
  tblAPCheq_->AfterPost = [this](plat::TDataSet&) { savedOnce_ = true; };
  tblAPCheq_->FieldByName("VendorID")->OnValidate = [this](plat::TField& field) { VendorIDValidate(field); };
  tblAPCheq_->FieldByName("VendorID")->OnChange = [this](plat::TField&) { VendorIDChange(); };
  dsAPCheq_ = std::make_unique<plat::TDataSource>(tblAPCheq_.get());
  dsAPCheq_->OnDataChange = [this](plat::TDataSource&, plat::TField*) { UpdateCaption(); };

  // Every invoice, for the lines' columns and checks; the vendor's own,
  // those still owing (and the current line's), for the invoice column.
  TPaymentInvoiceTables invoices =
      MakePaymentInvoiceTables(db, "AP", "VendorID", dsAPCheq_.get(), tblAPInvChq_, "APInvoiceID");
  tblAPInvAll_ = std::move(invoices.All);
  tblAPInv_ = std::move(invoices.Party);
  dsAPInv_ = std::make_unique<plat::TDataSource>(tblAPInv_.get());

  tblAPInvChq_ = LedgerTable(db, "tblAPInvChq", "APInvChq.DAT");
  AddSchemaFields(*tblAPInvChq_, "APInvChq", "APInvoiceID;ChequeID;Seq;PaymentAmount");
  tblAPInvChq_->FieldByName("PaymentAmount")->SetDisplayLabel("Payment");
  UsePaymentMoney(tblAPInvChq_->FieldByName("PaymentAmount"));
  // A line stores just the invoice's identifier and its payment; these columns are looked up in
  // tblAPInvAll_ by APInvoiceID under the same name. The vendor's own table would not do, since an
  // invoice no longer owing can be absent from it and the columns would go blank.
  const struct {
    const char* Name;
    int Kind;  // 0 text, 1 date, 2 money, 3 flag
  } lookups[] = {{"InvoiceNo", 0},     {"InvoiceDate", 1},    {"DueDate", 1},      {"InvoiceAmount", 2},
                 {"Owing", 2},         {"DiscountAmount", 2}, {"DiscountDate", 1}, {"DiscountTaken", 3}};
  for (const auto& lookup : lookups) {
    plat::TField* field = nullptr;
    switch (lookup.Kind) {
      case 0: field = tblAPInvChq_->AddField<plat::TStringField>(lookup.Name, plat::fkLookup, 10); break;
      case 1: {
        auto* date = tblAPInvChq_->AddField<plat::TDateField>(lookup.Name, plat::fkLookup);
        date->SetDisplayFormat(kListDateFormat);
        field = date;
        break;
      }
      case 2: field = tblAPInvChq_->AddField<plat::TCurrencyField>(lookup.Name, plat::fkLookup); break;
      default: field = tblAPInvChq_->AddField<plat::TBooleanField>(lookup.Name, plat::fkLookup); break;
    }
    UsePaymentMoney(field);
    field->SetLookupDataSet(tblAPInvAll_.get());
    field->SetKeyFields("APInvoiceID");
    field->SetLookupKeyFields("APInvoiceID");
    field->SetLookupResultField(lookup.Name);
  }
  tblAPInvChq_->FieldByName("InvoiceNo")->SetDisplayLabel("Invoice no.");
  WirePaymentLines(*tblAPInvChq_, *tblAPCheq_, dsAPCheq_.get(), "ChequeIDSeq", "ChequeID",
                   [this](TPaymentLineChange change) { LineChangeStarts(change); });
  OfferCurrentLineInvoice(*tblAPInvChq_, *tblAPInv_, *tblAPInvAll_, "APInvoiceID");
  tblAPInvChq_->BeforePost = [this](plat::TDataSet&) { tblAPInvChqBeforePost(); };
  tblAPInvChq_->AfterPost = [this](plat::TDataSet&) { tblAPInvChqAfterPost(); };
  tblAPInvChq_->AfterDelete = [this](plat::TDataSet&) { tblAPInvChqAfterDelete(); };
  tblAPInvChq_->FieldByName("APInvoiceID")->OnValidate = [this](plat::TField& field) { APInvoiceIDValidate(field); };
  tblAPInvChq_->FieldByName("APInvoiceID")->OnChange = [this](plat::TField&) { APInvoiceIDChange(); };
  dsAPInvChq_ = std::make_unique<plat::TDataSource>(tblAPInvChq_.get());

  qryLastDetailLineNo_ = DatabaseQuery(db, {"SELECT max(Seq) FROM APInvChq", "WHERE ChequeID=:ChequeID "});
  if (dmLookUps) {
    for (kestro::TKESTROTable* lookup : {dmLookUps->tblVendor, dmLookUps->tblBank})
      if (!lookup->Active())
        lookup->Open();
  }
  // The cheque opens first because the vendor's invoices and the lines depend on its current row.
  tblAPCheq_->Open();
  tblAPInvAll_->Open();
  tblAPInv_->SetFiltered(true);
  tblAPInv_->Open();
  tblAPInvChq_->Open();
}

void TfrmAPCheque::BuildWindow() {
  auto* layout = new QVBoxLayout(this);
  chkVoid_ = new QCheckBox(this);
  chkVoid_->setObjectName(QStringLiteral("chkVoid"));
  // The clicked signal comes from the user and not from setChecked, so UpdateCaption can show the
  // stored value without writing it back to the cheque.
  connect(chkVoid_, &QCheckBox::clicked, this, [this](bool checked) {
    if (chkVoid_->hasFocus())
      plat::Guard([&] { chkVoidClick(checked); });
  });
  TPaymentHeaderSpec spec;
  spec.DateField = "ChequeDate";
  spec.DateBox = "editChequeDate";
  spec.PartyField = "VendorID";
  spec.PartyCaption = "Vendor:";
  spec.PartyBox = "editVendorNo";
  spec.PartyCombo = "cboVendor";
  spec.PartyList = dmLookUps ? dmLookUps->dsVendor : nullptr;
  spec.PartyListFields = "VendorName;VendorNo";
  spec.PartyCommand = "mnuVendorsClick";
  spec.PartyWindow = "frmVendors";
  spec.Extra = chkVoid_;
  spec.ExtraCaption = "Void:";
  spec.PickDate = [this] { btnChequeDateClick(); };
  header_ = AddPaymentHeader(main_, this, layout, dsAPCheq_.get(), spec);
  editChequeNo_ = header_.ChequeNo;
  editChequeDate_ = header_.Date;
  editGLPeriod_ = header_.GLPeriod;
  editChequeAmount_ = header_.Amount;
  editVendorNo_ = header_.PartyNo;
  cboBank_ = header_.Bank;
  lblPosted_ = header_.Posted;
  lblReconciled_ = header_.Reconciled;
  lblAddress_ = header_.Address;
  // The amount is the sum kept by the line handlers, so it takes no typing. Click focus keeps it
  // out of the Tab order, and the event filter explains why keys have no effect.
  editChequeAmount_->setReadOnly(true);
  editChequeAmount_->setFocusPolicy(Qt::ClickFocus);
  editChequeAmount_->installEventFilter(this);
  editChequeDate_->installEventFilter(this);

  grid_ = new plat::TDBGrid(this);
  grid_->setObjectName(QStringLiteral("DBGrid1"));
  grid_->SetDataSource(dsAPInvChq_.get());
  // The order must match TChequeColumn, because the key handling and FocusColumn address columns
  // by number: InvoiceNo is 0 (colChqInvoice) and PaymentAmount is 6 (colChqPayment).
  const struct {
    const char* Field;
    const char* Title;
    int Width;
  } columns[] = {{"InvoiceNo", "Invoice no.", 80}, {"InvoiceDate", "Date", 64}, {"DueDate", "Due", 64},
                 {"InvoiceAmount", "Amount", 80},   {"Owing", "Owing", 80},      {"DiscountAmount", "Discount", 70},
                 {"PaymentAmount", "Payment", 80}};
  for (const auto& column : columns) {
    plat::TColumn& added = grid_->AddColumn(column.Field);
    added.SetTitle(column.Title);
    // Adding 0.5 before the cast rounds to the nearest pixel: a width of 70 at a scale of 1.25
    // gives 87.5 and becomes 88.
    added.SetWidth(static_cast<int>(column.Width * ScreenScale + 0.5));
    // Wrapping the names in std::string makes this compare the text rather than the addresses of
    // the literals.
    if (column.Field != std::string("InvoiceNo") && column.Field != std::string("PaymentAmount"))
      added.SetReadOnly(true);
  }
  // The drop-down offers only the vendor's invoices still owing.
  grid_->Column(0).SetListDataSet(tblAPInv_.get());
  grid_->OnKeyDown = [this](plat::TDBGrid&, int& key, Qt::KeyboardModifiers modifiers) { GridKeyDown(key, modifiers); };
  ReturnToFirstCellOnExit(*grid_, *tblAPInvChq_);
  // A column chosen while the focus was elsewhere does not carry over.
  grid_->OnEnter = [](plat::TDBGrid& entered) { entered.SetSelectedIndex(colChqInvoice); };
  grid_->SizeToRows(7);
  layout->addWidget(grid_);

  TDocumentFootStyle foot;
  foot.OnPanel = false;
  foot.Help = [] { Desktop().ShowHelp(130); };
  btnCancel_ = AddDocumentFoot(
      this, layout, [this] { btnOKClick(); }, [this] { btnCancelClick(); }, foot);
  // Data changes during BuildFields were ignored because the labels did not exist yet, so the
  // header is brought up to date once here.
  UpdateCaption();
}

// Setting key to 0 marks it as dealt with; a key left as it is goes on to the grid's own handling.
void TfrmAPCheque::GridKeyDown(int& key, Qt::KeyboardModifiers modifiers) {
  plat::TDataSet& lines = *tblAPInvChq_;
  if (key == Qt::Key_Return || key == Qt::Key_Enter) {
    if (modifiers & Qt::ControlModifier)
      return;
    key = 0;
    // To the payment; from the payment to the next line's invoice, a new
    // line after the last.
    plat::Guard(
        [&] { LinesGridEnter(*grid_, lines, grid_->SelectedIndex() != colChqPayment ? colChqPayment : -1); });
    return;
  }
  // Page Down starts a new line from wherever the cursor stands.
  if (key == Qt::Key_PageDown) {
    key = 0;
    plat::Guard([&] {
      lines.Append();
      grid_->SetSelectedIndex(colChqInvoice);
    });
    return;
  }
  // Only the first cell of the first line leads back to the header. Elsewhere Shift+Tab keeps its
  // usual meaning of moving back within the grid.
  if (key == Qt::Key_Backtab && grid_->SelectedIndex() == colChqInvoice && lines.Bof()) {
    key = 0;
    chkVoid_->setFocus();
  }
}

void TfrmAPCheque::btnChequeDateClick() {
  PickPaymentDate(main_, this, *tblAPCheq_, "ChequeDate", editChequeDate_, "Cheque Date");
}

bool TfrmAPCheque::eventFilter(QObject* watched, QEvent* event) {
  if (PaymentPartyClick(header_, watched, event, [this](char typed) { editVendorNoKey(typed); }))
    return true;
  // On a posted cheque the date's double click and keys get no special treatment, so neither the
  // calendar nor a date key can change it.
  if (watched == editChequeDate_ && !tblAPCheq_->FieldByName("Posted")->AsBoolean()) {
    if (event->type() == QEvent::MouseButtonDblClick) {
      plat::Guard([this] { btnChequeDateClick(); });
      return true;
    }
    if (DocumentDateKey(
            event, *tblAPCheq_->FieldByName("ChequeDate"), [this] { HeaderIntoEdit(); },
            [this] { btnChequeDateClick(); }))
      return true;
  }
  // Everything below casts the event to a key event, so other kinds must leave here.
  if (event->type() != QEvent::KeyPress)
    return QWidget::eventFilter(watched, event);
  auto* key = static_cast<QKeyEvent*>(event);
  if (watched == editChequeAmount_) {
    const bool navigation = key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab;
    if (!navigation) {
      plat::Guard([] { plat::MessageDlg(kAmountReadOnly, plat::mtInformation, plat::mbOK); });
      return true;
    }
  }
  if (watched == editVendorNo_ &&
      PaymentPartyKey(
          header_, *key, false,
          [this] {
            // The cheque must be in an editing state before the field can be cleared.
            HeaderIntoEdit();
            tblAPCheq_->FieldByName("VendorID")->Clear();
          },
          [this] { UpdateCaption(); }, [this](char typed) { editVendorNoKey(typed); }))
    return true;
  return QWidget::eventFilter(watched, event);
}

void TfrmAPCheque::editVendorNoKey(char key) {
  if (tblAPCheq_->FieldByName("Posted")->AsBoolean())
    return;
  TfrmVendorSearch& search = VendorSearch(main_);
  // Suspended vendors may still be paid.
  search.ForEntryBox(this, editVendorNo_, "Vendor", editVendorNo_->hasFocus(), true,
                     tblAPCheq_->FieldByName("VendorID")->AsInteger(), key);
  // An empty result means no vendor was picked, and the cheque keeps the one it has.
  if (const std::optional<std::int32_t> chosen = search.Pick())
    SetVendor(*chosen);
}

// Setting the field runs VendorIDValidate, which refuses while the cheque has lines, and then
// VendorIDChange, which picks the bank.
void TfrmAPCheque::SetVendor(std::int32_t vendorID) {
  HeaderIntoEdit();
  tblAPCheq_->FieldByName("VendorID")->SetAsInteger(vendorID);
}

// Insert runs the BeforeInsert and OnNewRecord handlers, which reset the line numbering, take a
// ChequeID and forget the previous cheque's lines.
void TfrmAPCheque::NewCheque() { tblAPCheq_->Insert(); }

bool TfrmAPCheque::OpenCheque(std::int32_t id) { return tblAPCheq_->Locate("ChequeID", plat::Variant(id), {}); }

// Runs on data changes of the cheque, some of which arrive before the window is built; a null
// lblPosted_ is the sign of that.
void TfrmAPCheque::UpdateCaption() {
  if (!lblPosted_ || !tblAPCheq_->Active())
    return;
  plat::TDataSet& cheque = *tblAPCheq_;
  const bool posted = cheque.FieldByName("Posted")->AsBoolean();
  grid_->SetReadOnly(posted);
  chkVoid_->setChecked(cheque.FieldByName("Void")->AsBoolean());
  plat::TField* vendor = cheque.FieldByName("VendorID");
  std::optional<std::pair<std::string, std::string>> party;
  // A successful search leaves the shared vendor table on the vendor, which is where the number
  // and name are then read. With no vendor, or one not found, party stays empty.
  if (!vendor->IsNull() && LocateLookUpVendor(vendor->AsInteger()))
    party.emplace(dmLookUps->tblVendor->FieldByName("VendorNo")->AsString(),
                  dmLookUps->tblVendor->FieldByName("VendorName")->AsString());
  ShowPaymentHeader(header_, posted, cheque.FieldByName("Reconciled")->AsBoolean(), party);
  plat::TField* number = cheque.FieldByName("ChequeNo");
  // A fresh cheque reads "New Cheque" until a vendor is chosen, then "Cheque (Not Printed)" while
  // it has no number; with number 1042 it reads "Cheque 1042".
  if (cheque.State() == plat::dsInsert && vendor->AsInteger() == 0 && number->IsNull())
    setWindowTitle(QStringLiteral("New Cheque"));
  else if (number->IsNull())
    setWindowTitle(QStringLiteral("Cheque (Not Printed)"));
  else
    setWindowTitle(QStringLiteral("Cheque ") + plat::ToQString(number->AsString()));
}

// The identifier is taken at once and not at the post, because lines stored before the cheque
// already need it to point to their cheque.
void TfrmAPCheque::tblAPCheqNewRecord() {
  plat::TDataSet& cheque = *tblAPCheq_;
  cheque.FieldByName("ChequeID")->SetAsInteger(TakeChequeID(main_.Database()));
  StartPaymentRow(*main_.tblCompany, cheque, "ChequeDate", {"Reconciled", "Posted", "Void"});
  lines_.Invoices.clear();
}

void TfrmAPCheque::tblAPCheqBeforeEdit() {
  if (tblAPCheq_->FieldByName("Posted")->AsBoolean()) {
    plat::MessageDlg(kChequePostedMessage, plat::mtInformation, plat::mbOK);
    // Abort raises a silent exception: the edit does not start, and no second message follows the
    // one just shown.
    plat::Abort();
  }
  // New lines are numbered after the highest Seq stored for this cheque, so they cannot collide
  // with existing ones.
  lines_.NextSeq = NextSeqAfterLast(*qryLastDetailLineNo_, "ChequeID", tblAPCheq_->FieldByName("ChequeID")->AsInteger());
  // Without this the header checks would take a stored cheque for one without invoices.
  LoadLineList();
}

void TfrmAPCheque::LoadLineList() {
  lines_.Invoices.clear();
  for (const TAPInvChqRecord& line : ChequeLines(main_.Database(), tblAPCheq_->FieldByName("ChequeID")->AsInteger()))
    lines_.Invoices[line.Seq] = line.APInvoiceID;
}

void TfrmAPCheque::VendorIDValidate(plat::TField&) {
  if (!InEdit(*tblAPCheq_))
    return;
  // Both the map and the line table are asked, and either one showing a line is enough to refuse.
  // Lines of one vendor's invoices must not end up on a cheque to another.
  if (!lines_.Invoices.empty() || (tblAPInvChq_->Active() && !tblAPInvChq_->IsEmpty()))
    throw plat::Exception("Vendor cannot be changed unless invoices are removed first");
}

void TfrmAPCheque::VendorIDChange() {
  plat::TField* vendor = tblAPCheq_->FieldByName("VendorID");
  // Clearing the vendor, or naming one that is not found, leaves the bank as it was.
  if (vendor->IsNull() || !LocateLookUpVendor(vendor->AsInteger()))
    return;
  // The first bank (by name) of the vendor's currency, none when no bank has it.
  FollowPartyCurrency(*tblAPCheq_->FieldByName("BankID"),
                      dmLookUps->tblVendor->FieldByName("CurrencyID")->AsInteger(), true);
}

// A void cheque carries no date or period, which tblAPCheqBeforePost insists on, so ticking the
// box clears them. A vendor or lines are left in place for the user to remove. Unticking fills in
// today's date and the company's default period.
void TfrmAPCheque::chkVoidClick(bool checked) {
  HeaderIntoEdit();
  plat::TDataSet& cheque = *tblAPCheq_;
  cheque.FieldByName("Void")->SetAsBoolean(checked);
  if (checked) {
    for (const char* field : {"ChequeDate", "GLPeriod", "GLYear"})
      cheque.FieldByName(field)->Clear();
    return;
  }
  cheque.FieldByName("ChequeDate")->SetAsDateTime(plat::Today());
  const int period = main_.tblCompany->FieldByName("DefaultPeriodPP")->AsInteger();
  const int year = main_.tblCompany->FieldByName("DefaultPeriodYYYY")->AsInteger();
  // A default of zero or less counts as not set: the field stays empty and the user must enter it.
  if (period > 0)
    cheque.FieldByName("GLPeriod")->SetAsInteger(period);
  if (year > 0)
    cheque.FieldByName("GLYear")->SetAsInteger(year);
}

// A cheque already being inserted or edited is left alone. From browsing, Edit runs
// tblAPCheqBeforeEdit, so a posted cheque is turned away here, before a caller changes anything.
void TfrmAPCheque::HeaderIntoEdit() {
  if (tblAPCheq_->State() == plat::dsBrowse)
    tblAPCheq_->Edit();
}

// Line changes are announced here so that the cheque itself can go into editing, which the later
// update of ChequeAmount needs, and so that the stored lines can be copied while they are still
// unchanged.
void TfrmAPCheque::LineChangeStarts(TPaymentLineChange change) {
  lines_.Starts(
      change, *tblAPInvChq_, [this] { HeaderIntoEdit(); }, [this] { SnapshotChequeLines(); });
}

// Posted lines go to the table at once, so cancelling the cheque alone would not undo them. This
// copy is what Abandon restores from.
void TfrmAPCheque::SnapshotChequeLines() {
  lines_.SnapshotTaken = true;
  snapshot_.clear();
  plat::TCursorGuard hourglass;
  snapshot_ = ChequeLines(main_.Database(), tblAPCheq_->FieldByName("ChequeID")->AsInteger());
}

void TfrmAPCheque::APInvoiceIDValidate(plat::TField& field) {
  if (!InEdit(*tblAPInvChq_))  // a search's key, not a choice
    return;
  // Moving to Cancel makes the grid give up its cell, and a half-entered invoice should then not
  // hold the user back with an error.
  if (btnCancel_->hasFocus())
    plat::Abort();
  // An emptied cell is accepted for now; posting the line demands an invoice.
  if (field.IsNull())
    return;
  const std::int32_t invoice = field.AsInteger();
  // The InvoiceRow argument is evaluated before the call begins, so tblAPInvAll_ already stands on
  // the invoice, if there is one, when CheckInvoice receives it.
  lines_.CheckInvoice(invoice, InvoiceRow(invoice), *tblAPInvAll_, *tblAPInvChq_->FieldByName("Seq"), "cheque");
}

void TfrmAPCheque::APInvoiceIDChange() {
  plat::TField* invoice = tblAPInvChq_->FieldByName("APInvoiceID");
  if (invoice->IsNull() || !InvoiceRow(invoice->AsInteger()))
    return;
  // TermsOf reads the row that InvoiceRow has just found. The proposal depends on the cheque date
  // as well and replaces whatever payment the line had; the user may change it afterwards.
  tblAPInvChq_->FieldByName("PaymentAmount")
      ->SetAsCurrency(ProposedPayment(TermsOf(*tblAPInvAll_), tblAPCheq_->FieldByName("ChequeDate")->AsDateTime()));
}

void TfrmAPCheque::FocusColumn(int column) {
  grid_->setFocus();
  grid_->SetSelectedIndex(column);
}

void TfrmAPCheque::tblAPInvChqBeforePost() {
  if (btnCancel_->hasFocus())
    plat::Abort();
  plat::TDataSet& line = *tblAPInvChq_;
  plat::TField* invoice = line.FieldByName("APInvoiceID");
  // The search is needed even for an invoice validated earlier: it puts tblAPInvAll_ back on this
  // line's invoice, whose terms are read next.
  if (invoice->IsNull() || !InvoiceRow(invoice->AsInteger())) {
    FocusColumn(colChqInvoice);
    throw plat::Exception("Field 'Invoice' must have a value...\rMake changes or press Esc to undo");
  }
  // What other unposted cheques already pay on the invoice is not due here,
  // nor a discount already taken.
  const TInvoiceTerms terms = TermsOf(*tblAPInvAll_);
  const std::int32_t chequeID = tblAPCheq_->FieldByName("ChequeID")->AsInteger();
  // The cheque's own identifier is passed so that its own lines are not counted as paid elsewhere.
  // With 500 owing, no discount and 200 on another unposted cheque, 300 is due and a payment of
  // 350 is refused.
  const plat::Currency due = AmountDue(terms, tblAPCheq_->FieldByName("ChequeDate")->AsDateTime(),
                                       PaidElsewhere(main_.Database(), invoice->AsInteger(), chequeID));
  if (!PaymentWithinDue(due, line.FieldByName("PaymentAmount")->AsCurrency())) {
    FocusColumn(colChqPayment);
    throw plat::Exception(kPaymentExceedsDue);
  }
  plat::TField* seq = line.FieldByName("Seq");
  // The number is given last, so a line refused above uses none up, and an edited line keeps its
  // own. With NextSeq at 3 the line gets 3 and the next one 4.
  if (seq->IsNull())
    seq->SetAsInteger(lines_.NextSeq++);
}

void TfrmAPCheque::tblAPInvChqAfterPost() {
  // The cheque's total moves by the difference and is not summed again: raising a line from 100 to
  // 150 on a cheque of 400 adds 50 and gives 450.
  const plat::Currency change = lines_.Stored(*tblAPInvChq_, "APInvoiceID");
  plat::TField* amount = tblAPCheq_->FieldByName("ChequeAmount");
  amount->SetAsCurrency(amount->AsCurrency() + change);
}

void TfrmAPCheque::tblAPInvChqAfterDelete() {
  const plat::Currency change = lines_.Deleted(*tblAPInvChq_);
  plat::TField* amount = tblAPCheq_->FieldByName("ChequeAmount");
  amount->SetAsCurrency(amount->AsCurrency() + change);
  // With the last line gone the amount becomes empty and not 0.00, as on a cheque that never had
  // lines.
  if (lines_.Invoices.empty())
    amount->Clear();
}

// Goes through the same handlers as a line typed in the grid, so the payment is proposed and
// checked, and a refusal reaches the caller as an exception.
void TfrmAPCheque::AddLine(std::int32_t invoiceID) {
  tblAPInvChq_->Append();
  tblAPInvChq_->FieldByName("APInvoiceID")->SetAsInteger(invoiceID);
  tblAPInvChq_->Post();
}

void TfrmAPCheque::tblAPCheqBeforePost() {
  plat::TDataSet& cheque = *tblAPCheq_;
  if (cheque.FieldByName("Posted")->AsBoolean())
    return;
  // The steps below count on the condition just tested, so a refusal has to leave this method by
  // an exception and not return.
  const auto refuse = RefusePaymentAt;
  const bool hasLines = !lines_.Invoices.empty();
  // A void cheque merely accounts for a used number: the number is required, while lines, vendor,
  // date and period must be empty. The return skips the checks for a real payment.
  if (cheque.FieldByName("Void")->AsBoolean()) {
    if (hasLines)
      refuse(grid_, "Invoices must not be entered if \"Void\" selected");
    if (!cheque.FieldByName("VendorID")->IsNull())
      refuse(editVendorNo_, "Vendor must not be entered if \"Void\" selected");
    if (cheque.FieldByName("ChequeNo")->AsInteger() == 0)
      refuse(editChequeNo_, "Cheque no. must be entered if \"Void\" selected");
    if (!cheque.FieldByName("ChequeDate")->IsNull())
      refuse(editChequeDate_, "Cheque Date must not be entered if \"Void\" selected");
    if (!cheque.FieldByName("GLYear")->IsNull() || !cheque.FieldByName("GLPeriod")->IsNull())
      refuse(editGLPeriod_, "GL Period must not be entered if \"Void\" selected");
    return;
  }
  plat::TField* vendor = cheque.FieldByName("VendorID");
  if (vendor->IsNull())
    refuse(editVendorNo_, "Field 'Vendor' must have a value");
  kestro::TKESTROTable& banks = *dmLookUps->tblBank;
  // The search also puts the bank table on the cheque's bank, so the currency read next is that
  // bank's.
  if (!banks.Locate("BankID", cheque.FieldByName("BankID")->AsVariant(), {}))
    refuse(cboBank_, "Bank no longer exists");
  const std::int32_t bankCurrency = banks.FieldByName("CurrencyID")->AsInteger();
  // The vendor must be located first: the second half reads the currency from the row this search
  // leaves current.
  if (!LocateLookUpVendor(vendor->AsInteger()) ||
      dmLookUps->tblVendor->FieldByName("CurrencyID")->AsInteger() != bankCurrency)
    refuse(cboBank_, "Bank must be same currency as vendor");
  if (cheque.FieldByName("ChequeDate")->IsNull())
    refuse(editChequeDate_, "Field 'Cheque Date' must have a value");
  CheckPaymentPeriod(*main_.tblCompany, *cheque.FieldByName("GLYear"), *cheque.FieldByName("GLPeriod"),
                     editGLPeriod_);
  if (!hasLines)
    refuse(grid_, "Invoices have not been entered");
  // A total of exactly zero passes; -0.01 does not.
  if (cheque.FieldByName("ChequeAmount")->AsCurrency() < plat::Currency())
    refuse(editChequeAmount_, "Cheque Amount cannot be less than zero");
}

// The cheque is posted first, so its checks can stop the save before the document is flushed. An
// exception from them also leaves the list where it was.
void TfrmAPCheque::Store() {
  if (InEdit(*tblAPCheq_))
    tblAPCheq_->Post();
  FlushDocument(*tblAPCheq_, *tblAPInvChq_);
  if (savedOnce_)
    PositionListOn("frmAPCheques", "tblAPCheq", "ChequeID", tblAPCheq_->FieldByName("ChequeID")->AsInteger());
}

void TfrmAPCheque::Abandon() {
  if (!InEdit(*tblAPCheq_) && !InEdit(*tblAPInvChq_))
    return;
  plat::TCursorGuard hourglass;
  // Read before anything is cancelled, because cancelling an insert moves the table off this
  // cheque.
  const std::int32_t id = tblAPCheq_->FieldByName("ChequeID")->AsInteger();
  // Marks the line changes that follow as part of the undo, so that they can be told from the
  // user's own.
  lines_.Restoring = true;
  try {
    // The pending line goes first, then the stored lines are put back, and the cheque is cancelled
    // last. Should the restoring fail, the cheque is therefore still in its editing state.
    tblAPInvChq_->Cancel();
    if (lines_.SnapshotTaken)
      RestoreChequeLines(main_.Database(), id, snapshot_);
  } catch (...) {
    // The mark is taken off on failure too; otherwise the user's next line changes would still
    // count as part of the undo.
    lines_.Restoring = false;
    throw;
  }
  lines_.Restoring = false;
  tblAPCheq_->Cancel();
  // The lines were restored through the database and not through this table, so it has to read
  // them again to show them.
  tblAPInvChq_->Refresh();
}

// SnapshotTaken is passed along because lines may already have been stored and changed even when
// neither table has an edit pending.
bool TfrmAPCheque::FormCloseQuery() {
  return DocumentMayClose(*tblAPCheq_, *tblAPInvChq_, lines_.SnapshotTaken, [this] { Store(); }, [this] { Abandon(); });
}

}  // namespace qv7
