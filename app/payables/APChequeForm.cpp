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

void UseChequeMoney(plat::TField* field) {
  if (auto* amount = dynamic_cast<plat::TCurrencyField*>(field)) {
    amount->SetDisplayFormat(kMoneyFormat);
    amount->SetEditFormat("0.00#");
  }
}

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
  ReleaseDocumentWindow(this, *dsAPCheq_, {tblAPInvChq_.get(), tblAPInv_.get(), tblAPInvAll_.get(), tblAPCheq_.get()},
                        grid_);
}

bool TfrmAPCheque::InvoiceRow(std::int32_t invoiceID) const {
  return tblAPInvAll_->Locate("APInvoiceID", plat::Variant(invoiceID), {});
}

void TfrmAPCheque::BuildFields() {
  kestro::TKESTRODatabase& db = main_.Database();
  tblAPCheq_ = LedgerTable(db, "tblAPCheq", "APCheq.DAT");
  AddSchemaFields(*tblAPCheq_, "APCheq",
                  "ChequeID;ChequeNo;VendorID;BankID;GLYear;GLPeriod;ChequeDate;ChequeAmount;Reconciled;Posted;Void");
  tblAPCheq_->FieldByName("ChequeNo")->SetDisplayLabel("Cheque no.");
  tblAPCheq_->FieldByName("GLYear")->SetDisplayLabel("Year of Period");
  tblAPCheq_->FieldByName("GLPeriod")->SetDisplayLabel("Period");
  tblAPCheq_->FieldByName("ChequeDate")->SetDisplayLabel("Cheque Date");
  tblAPCheq_->FieldByName("BankID")->SetDisplayLabel("Bank");
  tblAPCheq_->FieldByName("BankID")->SetRequired(true);
  if (auto* period = dynamic_cast<plat::TIntegerField*>(tblAPCheq_->FieldByName("GLPeriod"))) {
    period->SetMinValue(1);
    period->SetMaxValue(12);
  }
  UseChequeMoney(tblAPCheq_->FieldByName("ChequeAmount"));
  UseTypedDate(*tblAPCheq_->FieldByName("ChequeDate"),
               [this](const std::string& text) { return main_.ParseDateText(text); });
  UseTwoDigitYear(*tblAPCheq_->FieldByName("GLYear"));
  tblAPCheq_->OnEditError = [this](plat::TDataSet& ds, plat::EDatabaseError& e, plat::TDataAction& action) {
    main_.EditError(ds, e, action);
  };
  tblAPCheq_->BeforeInsert = [this](plat::TDataSet&) { nextSeq_ = 1; };
  tblAPCheq_->OnNewRecord = [this](plat::TDataSet&) { tblAPCheqNewRecord(); };
  tblAPCheq_->BeforeEdit = [this](plat::TDataSet&) { tblAPCheqBeforeEdit(); };
  tblAPCheq_->AfterEdit = [this](plat::TDataSet& ds) {
    if (ds.FieldByName("Posted")->AsBoolean()) {
      ds.Cancel();
      plat::Abort();
    }
  };
  tblAPCheq_->BeforePost = [this](plat::TDataSet&) { tblAPCheqBeforePost(); };
  tblAPCheq_->AfterPost = [this](plat::TDataSet&) { savedOnce_ = true; };
  tblAPCheq_->FieldByName("VendorID")->OnValidate = [this](plat::TField& field) { VendorIDValidate(field); };
  tblAPCheq_->FieldByName("VendorID")->OnChange = [this](plat::TField&) { VendorIDChange(); };
  dsAPCheq_ = std::make_unique<plat::TDataSource>(tblAPCheq_.get());
  dsAPCheq_->OnDataChange = [this](plat::TDataSource&, plat::TField*) { UpdateCaption(); };

  // Every invoice, for the lines' columns and checks; the vendor's own,
  // those still owing (and the current line's), for the invoice column.
  tblAPInvAll_ = LedgerTable(db, "tblAPInvAll", "APInv.DAT");
  tblAPInvAll_->SetReadOnly(true);
  tblAPInv_ = LedgerTable(db, "tblAPInv", "APInv.DAT");
  tblAPInv_->SetReadOnly(true);
  tblAPInv_->SetIndexFieldNames("VendorID;InvoiceNo");
  tblAPInv_->SetMasterSource(dsAPCheq_.get());
  tblAPInv_->SetMasterFields("VendorID");
  tblAPInv_->SetOnFilterRecord([this](plat::TDataSet& invoice, bool& accept) {
    accept = invoice.FieldByName("Owing")->AsCurrency() != plat::Currency() ||
             (tblAPInvChq_->Active() && invoice.FieldByName("APInvoiceID")->AsInteger() ==
                                            tblAPInvChq_->FieldByName("APInvoiceID")->AsInteger());
  });
  dsAPInv_ = std::make_unique<plat::TDataSource>(tblAPInv_.get());

  tblAPInvChq_ = LedgerTable(db, "tblAPInvChq", "APInvChq.DAT");
  AddSchemaFields(*tblAPInvChq_, "APInvChq", "APInvoiceID;ChequeID;Seq;PaymentAmount");
  tblAPInvChq_->FieldByName("PaymentAmount")->SetDisplayLabel("Payment");
  UseChequeMoney(tblAPInvChq_->FieldByName("PaymentAmount"));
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
    UseChequeMoney(field);
    field->SetLookupDataSet(tblAPInvAll_.get());
    field->SetKeyFields("APInvoiceID");
    field->SetLookupKeyFields("APInvoiceID");
    field->SetLookupResultField(lookup.Name);
  }
  tblAPInvChq_->FieldByName("InvoiceNo")->SetDisplayLabel("Invoice no.");
  tblAPInvChq_->SetIndexName("ChequeIDSeq");
  tblAPInvChq_->SetMasterSource(dsAPCheq_.get());
  tblAPInvChq_->SetMasterFields("ChequeID");
  tblAPInvChq_->OnEditError = tblAPCheq_->OnEditError;
  tblAPInvChq_->BeforeInsert = [this](plat::TDataSet&) { LineChangeStarts(TLineChange::Insert); };
  tblAPInvChq_->BeforeEdit = [this](plat::TDataSet&) { LineChangeStarts(TLineChange::Edit); };
  tblAPInvChq_->BeforeDelete = [this](plat::TDataSet&) { LineChangeStarts(TLineChange::Delete); };
  tblAPInvChq_->OnNewRecord = [this](plat::TDataSet& line) {
    line.FieldByName("ChequeID")->SetAsInteger(tblAPCheq_->FieldByName("ChequeID")->AsInteger());
  };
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
  editChequeAmount_->setReadOnly(true);
  editChequeAmount_->setFocusPolicy(Qt::ClickFocus);
  editChequeAmount_->installEventFilter(this);

  grid_ = new plat::TDBGrid(this);
  grid_->setObjectName(QStringLiteral("DBGrid1"));
  grid_->SetDataSource(dsAPInvChq_.get());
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
    added.SetWidth(static_cast<int>(column.Width * ScreenScale + 0.5));
    if (column.Field != std::string("InvoiceNo") && column.Field != std::string("PaymentAmount"))
      added.SetReadOnly(true);
  }
  // The drop-down offers only the vendor's invoices still owing.
  grid_->Column(0).SetListDataSet(tblAPInv_.get());
  grid_->OnKeyDown = [this](plat::TDBGrid&, int& key, Qt::KeyboardModifiers modifiers) { GridKeyDown(key, modifiers); };
  grid_->SizeToRows(7);
  layout->addWidget(grid_);

  TDocumentFootStyle foot;
  foot.OnPanel = false;
  foot.Help = [] { Desktop().ShowHelp(130); };
  btnCancel_ = AddDocumentFoot(
      this, layout, [this] { btnOKClick(); }, [this] { btnCancelClick(); }, foot);
  UpdateCaption();
}

void TfrmAPCheque::GridKeyDown(int& key, Qt::KeyboardModifiers modifiers) {
  plat::TDataSet& lines = *tblAPInvChq_;
  if (key == Qt::Key_Return || key == Qt::Key_Enter) {
    if (modifiers & Qt::ControlModifier)
      return;
    key = 0;
    plat::Guard([&] {
      // To the payment; from the payment to the next line's invoice, a new
      // line after the last.
      if (grid_->EditorMode())
        grid_->SetEditorMode(false);
      if (grid_->SelectedIndex() != colChqPayment) {
        grid_->SetSelectedIndex(colChqPayment);
        return;
      }
      if (InEdit(lines))
        lines.Post();
      lines.Next();
      if (lines.Eof())
        lines.Append();
      grid_->SetSelectedIndex(colChqInvoice);
    });
    return;
  }
  if (key == Qt::Key_PageDown) {
    key = 0;
    plat::Guard([&] {
      lines.Append();
      grid_->SetSelectedIndex(colChqInvoice);
    });
    return;
  }
  if (key == Qt::Key_Backtab && grid_->SelectedIndex() == colChqInvoice && lines.Bof()) {
    key = 0;
    chkVoid_->setFocus();
  }
}

bool TfrmAPCheque::eventFilter(QObject* watched, QEvent* event) {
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
  if (watched == editVendorNo_) {
    const QString text = key->text();
    if (key->key() == Qt::Key_Delete) {
      plat::Guard([&] {
        HeaderIntoEdit();
        tblAPCheq_->FieldByName("VendorID")->Clear();
      });
      return true;
    }
    if (key->key() == Qt::Key_Escape) {
      UpdateCaption();
      return true;
    }
    if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && !editVendorNo_->text().isEmpty()) {
      editChequeNo_->setFocus();
      return true;
    }
    if (text.size() == 1 && text[0].unicode() > 27 && text[0].unicode() < 256) {
      plat::Guard([&] { editVendorNoKey(static_cast<char>(text[0].unicode())); });
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void TfrmAPCheque::editVendorNoKey(char key) {
  if (tblAPCheq_->FieldByName("Posted")->AsBoolean())
    return;
  TfrmVendorSearch& search = VendorSearch(main_);
  // Suspended vendors may still be paid.
  search.ForEntryBox(this, editVendorNo_, "Vendor", editVendorNo_->hasFocus(), true,
                     tblAPCheq_->FieldByName("VendorID")->AsInteger(), key);
  if (const std::optional<std::int32_t> chosen = search.Pick())
    SetVendor(*chosen);
}

void TfrmAPCheque::SetVendor(std::int32_t vendorID) {
  HeaderIntoEdit();
  tblAPCheq_->FieldByName("VendorID")->SetAsInteger(vendorID);
}

void TfrmAPCheque::NewCheque() { tblAPCheq_->Insert(); }

bool TfrmAPCheque::OpenCheque(std::int32_t id) { return tblAPCheq_->Locate("ChequeID", plat::Variant(id), {}); }

void TfrmAPCheque::UpdateCaption() {
  if (!lblPosted_ || !tblAPCheq_->Active())
    return;
  plat::TDataSet& cheque = *tblAPCheq_;
  const bool posted = cheque.FieldByName("Posted")->AsBoolean();
  grid_->SetReadOnly(posted);
  chkVoid_->setChecked(cheque.FieldByName("Void")->AsBoolean());
  plat::TField* vendor = cheque.FieldByName("VendorID");
  std::optional<std::pair<std::string, std::string>> party;
  if (!vendor->IsNull() && LocateLookUpVendor(vendor->AsInteger()))
    party.emplace(dmLookUps->tblVendor->FieldByName("VendorNo")->AsString(),
                  dmLookUps->tblVendor->FieldByName("VendorName")->AsString());
  ShowPaymentHeader(header_, posted, cheque.FieldByName("Reconciled")->AsBoolean(), party);
  plat::TField* number = cheque.FieldByName("ChequeNo");
  if (cheque.State() == plat::dsInsert && vendor->AsInteger() == 0 && number->IsNull())
    setWindowTitle(QStringLiteral("New Cheque"));
  else if (number->IsNull())
    setWindowTitle(QStringLiteral("Cheque (Not Printed)"));
  else
    setWindowTitle(QStringLiteral("Cheque ") + plat::ToQString(number->AsString()));
}

void TfrmAPCheque::tblAPCheqNewRecord() {
  plat::TDataSet& cheque = *tblAPCheq_;
  cheque.FieldByName("ChequeID")->SetAsInteger(TakeChequeID(main_.Database()));
  const plat::TDateTime today = plat::Today();
  cheque.FieldByName("ChequeDate")->SetAsDateTime(today);
  for (const char* flag : {"Reconciled", "Posted", "Void"})
    cheque.FieldByName(flag)->SetAsBoolean(false);
  const TPeriod period = DefaultPeriod(*main_.tblCompany, today);
  cheque.FieldByName("GLPeriod")->SetAsInteger(period.Period);
  cheque.FieldByName("GLYear")->SetAsInteger(period.Year);
  lineInvoices_.clear();
}

void TfrmAPCheque::tblAPCheqBeforeEdit() {
  if (tblAPCheq_->FieldByName("Posted")->AsBoolean()) {
    plat::MessageDlg(kChequePostedMessage, plat::mtInformation, plat::mbOK);
    plat::Abort();
  }
  nextSeq_ = NextSeqAfterLast(*qryLastDetailLineNo_, "ChequeID", tblAPCheq_->FieldByName("ChequeID")->AsInteger());
  LoadLineList();
}

void TfrmAPCheque::LoadLineList() {
  lineInvoices_.clear();
  for (const TAPInvChqRecord& line : ChequeLines(main_.Database(), tblAPCheq_->FieldByName("ChequeID")->AsInteger()))
    lineInvoices_[line.Seq] = line.APInvoiceID;
}

void TfrmAPCheque::VendorIDValidate(plat::TField&) {
  if (!InEdit(*tblAPCheq_))
    return;
  if (!lineInvoices_.empty() || (tblAPInvChq_->Active() && !tblAPInvChq_->IsEmpty()))
    throw plat::Exception("Vendor cannot be changed unless invoices are removed first");
}

void TfrmAPCheque::VendorIDChange() {
  plat::TField* vendor = tblAPCheq_->FieldByName("VendorID");
  if (vendor->IsNull() || !LocateLookUpVendor(vendor->AsInteger()))
    return;
  const std::int32_t currency = dmLookUps->tblVendor->FieldByName("CurrencyID")->AsInteger();
  plat::TField* bank = tblAPCheq_->FieldByName("BankID");
  kestro::TKESTROTable& banks = *dmLookUps->tblBank;
  if (!bank->IsNull() && banks.Locate("BankID", plat::Variant(bank->AsInteger()), {}) &&
      banks.FieldByName("CurrencyID")->AsInteger() == currency)
    return;
  // The first bank (by name) of the vendor's currency, none when no bank has it.
  plat::Variant chosen;
  for (banks.First(); !banks.Eof(); banks.Next())
    if (banks.FieldByName("CurrencyID")->AsInteger() == currency) {
      chosen = plat::Variant(banks.FieldByName("BankID")->AsInteger());
      break;
    }
  bank->SetAsVariant(chosen);
}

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
  if (period > 0)
    cheque.FieldByName("GLPeriod")->SetAsInteger(period);
  if (year > 0)
    cheque.FieldByName("GLYear")->SetAsInteger(year);
}

void TfrmAPCheque::HeaderIntoEdit() {
  if (tblAPCheq_->State() == plat::dsBrowse)
    tblAPCheq_->Edit();
}

void TfrmAPCheque::LineChangeStarts(TLineChange change) {
  if (restoring_)
    return;
  HeaderIntoEdit();
  if (!snapshotTaken_)
    SnapshotChequeLines();
  plat::TDataSet& lines = *tblAPInvChq_;
  if (change == TLineChange::Insert) {
    oldPayment_ = plat::Currency();
  } else if (change == TLineChange::Edit) {
    oldPayment_ = lines.FieldByName("PaymentAmount")->AsCurrency();
  } else {
    if (!InEdit(lines))
      oldPayment_ = lines.FieldByName("PaymentAmount")->AsCurrency();
    deletedSeq_ = lines.FieldByName("Seq")->AsInteger();
  }
}

void TfrmAPCheque::SnapshotChequeLines() {
  snapshotTaken_ = true;
  snapshot_.clear();
  plat::TCursorGuard hourglass;
  snapshot_ = ChequeLines(main_.Database(), tblAPCheq_->FieldByName("ChequeID")->AsInteger());
}

void TfrmAPCheque::APInvoiceIDValidate(plat::TField& field) {
  if (!InEdit(*tblAPInvChq_))  // a search's key, not a choice
    return;
  if (btnCancel_->hasFocus())
    plat::Abort();
  if (field.IsNull())
    return;
  const std::int32_t invoice = field.AsInteger();
  if (!InvoiceRow(invoice))
    throw plat::Exception("Invoice not found");
  const std::string number = tblAPInvAll_->FieldByName("InvoiceNo")->AsString();
  if (!tblAPInvAll_->FieldByName("Posted")->AsBoolean())
    throw plat::Exception("Invoice '" + number + "'" + " has not been posted");
  const plat::TField* seq = tblAPInvChq_->FieldByName("Seq");
  for (const auto& [lineSeq, lineInvoice] : lineInvoices_)
    if (lineInvoice == invoice && (seq->IsNull() || lineSeq != seq->AsInteger()))
      throw plat::Exception("Invoice '" + number + "'" + " is already on this cheque");
}

void TfrmAPCheque::APInvoiceIDChange() {
  plat::TField* invoice = tblAPInvChq_->FieldByName("APInvoiceID");
  if (invoice->IsNull() || !InvoiceRow(invoice->AsInteger()))
    return;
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
  if (invoice->IsNull() || !InvoiceRow(invoice->AsInteger())) {
    FocusColumn(colChqInvoice);
    throw plat::Exception("Field 'Invoice' must have a value...\rMake changes or press Esc to undo");
  }
  // What other unposted cheques already pay on the invoice is not due here,
  // nor a discount already taken.
  const TInvoiceTerms terms = TermsOf(*tblAPInvAll_);
  const std::int32_t chequeID = tblAPCheq_->FieldByName("ChequeID")->AsInteger();
  const plat::Currency due = AmountDue(terms, tblAPCheq_->FieldByName("ChequeDate")->AsDateTime(),
                                       PaidElsewhere(main_.Database(), invoice->AsInteger(), chequeID));
  if (!PaymentWithinDue(due, line.FieldByName("PaymentAmount")->AsCurrency())) {
    FocusColumn(colChqPayment);
    throw plat::Exception(kPaymentExceedsDue);
  }
  plat::TField* seq = line.FieldByName("Seq");
  if (seq->IsNull())
    seq->SetAsInteger(nextSeq_++);
}

void TfrmAPCheque::tblAPInvChqAfterPost() {
  tblAPInvChq_->FlushBuffers();
  plat::TField* amount = tblAPCheq_->FieldByName("ChequeAmount");
  amount->SetAsCurrency(amount->AsCurrency() - oldPayment_ +
                        tblAPInvChq_->FieldByName("PaymentAmount")->AsCurrency());
  oldPayment_ = plat::Currency();
  lineInvoices_[tblAPInvChq_->FieldByName("Seq")->AsInteger()] =
      tblAPInvChq_->FieldByName("APInvoiceID")->AsInteger();
}

void TfrmAPCheque::tblAPInvChqAfterDelete() {
  tblAPInvChq_->FlushBuffers();
  plat::TField* amount = tblAPCheq_->FieldByName("ChequeAmount");
  amount->SetAsCurrency(amount->AsCurrency() - oldPayment_);
  oldPayment_ = plat::Currency();
  lineInvoices_.erase(deletedSeq_);
  if (lineInvoices_.empty())
    amount->Clear();
}

void TfrmAPCheque::AddLine(std::int32_t invoiceID) {
  tblAPInvChq_->Append();
  tblAPInvChq_->FieldByName("APInvoiceID")->SetAsInteger(invoiceID);
  tblAPInvChq_->Post();
}

void TfrmAPCheque::tblAPCheqBeforePost() {
  plat::TDataSet& cheque = *tblAPCheq_;
  if (cheque.FieldByName("Posted")->AsBoolean())
    return;
  auto refuse = [](QWidget* box, const std::string& message) {
    if (box) {
      box->show();
      box->setFocus();
    }
    throw plat::Exception(message);
  };
  const bool hasLines = !lineInvoices_.empty();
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
  if (!banks.Locate("BankID", cheque.FieldByName("BankID")->AsVariant(), {}))
    refuse(cboBank_, "Bank no longer exists");
  const std::int32_t bankCurrency = banks.FieldByName("CurrencyID")->AsInteger();
  if (!LocateLookUpVendor(vendor->AsInteger()) ||
      dmLookUps->tblVendor->FieldByName("CurrencyID")->AsInteger() != bankCurrency)
    refuse(cboBank_, "Bank must be same currency as vendor");
  if (cheque.FieldByName("ChequeDate")->IsNull())
    refuse(editChequeDate_, "Field 'Cheque Date' must have a value");
  CheckPaymentPeriod(*main_.tblCompany, *cheque.FieldByName("GLYear"), *cheque.FieldByName("GLPeriod"),
                     editGLPeriod_);
  if (!hasLines)
    refuse(grid_, "Invoices have not been entered");
  if (cheque.FieldByName("ChequeAmount")->AsCurrency() < plat::Currency())
    refuse(editChequeAmount_, "Cheque Amount cannot be less than zero");
}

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
  const std::int32_t id = tblAPCheq_->FieldByName("ChequeID")->AsInteger();
  restoring_ = true;
  try {
    tblAPInvChq_->Cancel();
    if (snapshotTaken_)
      RestoreChequeLines(main_.Database(), id, snapshot_);
  } catch (...) {
    restoring_ = false;
    throw;
  }
  restoring_ = false;
  tblAPCheq_->Cancel();
  tblAPInvChq_->Refresh();
}

bool TfrmAPCheque::FormCloseQuery() {
  return DocumentMayClose(*tblAPCheq_, *tblAPInvChq_, snapshotTaken_, [this] { Store(); }, [this] { Abandon(); });
}

}  // namespace qv7
