/*
 * Edits one AP invoice as two linked datasets, a header row bound to edit boxes and its GL lines
 * bound to a grid. Header field events check the vendor and derive dates, discount and owing.
 * Lines are stored as each is posted, before the header is, so a line change first puts the header
 * into edit and takes a snapshot that Abandon can write back. DistributionTotal and NextSeq are
 * carried along by the dataset events and are relied on when lines and header are posted. After
 * construction the window needs NewInvoice, OpenInvoice or OpenCopy to settle on an invoice.
 */
#include "app/payables/APInvoiceForm.h"

#include <QAbstractItemView>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <vector>

#include "app/ledger/PickerSupport.h"
#include "app/ledger/DocumentWindow.h"
#include "app/ledger/PostingLines.h"
#include "app/payables/APInvRecord.h"
#include "app/payables/PartyList.h"
#include "app/payables/VendorRecord.h"
#include "app/payables/VendorSearchForm.h"
#include "app/shell/main/CalendarForm.h"
#include "app/shell/main/LookUpsData.h"
#include "app/shell/main/ModuleCommands.h"
#include "app/shell/main/QV7Form.h"
#include "engine/components/EngineError.h"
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

const char* const kPostedMessage =
    "Posted invoices cannot be changed...\r\rTo undo an invoice after posting, you must \"reverse\" it (enter it "
    "again with the opposite amount). You can then remove the invoice and credit if desired by entering a \"dummy\" "
    "cheque for zero amount.";

// Ties a header field to the text shown when someone types in its box; BuildWindow uses the field
// to find the box, ReadOnlyKey to find the text.
struct TReadOnlyBox {
  const char* Field;
  const char* Message;
};
// DiscPC differs from the others: it is refused only while DiscPCEditable says no. An entry whose
// field has no box is passed over.
const TReadOnlyBox kReadOnlyBoxes[] = {
    {"DiscountDate",
     "Discount Date is read-only...\r\rThe discount date is calculated based on the invoice date and the vendor\x92s "
     "terms (discount days)."},
    {"DiscountAmount",
     "Discount Amount is read-only...\r\rThe discount amount is calculated based on the invoice amount and discount "
     "percentage."},
    {"PaidAmount",
     "Amount Paid is read-only...\r\rThe amount paid is calculated based on any payments already entered for this "
     "invoice."},
    {"Owing",
     "Amount Owing is read-only...\r\rThe amount owing is calculated as the original invoice amount minus any "
     "payments and discount taken."},
    {"DiscPC", "Discount Percentage is read-only...\r\rThis is because no discount is specified on the vendor."},
};

}  // namespace

TfrmAPInvoice::TfrmAPInvoice(TfrmQV7& main) : main_(main) {
  // Closing frees the window, so nobody may keep using a pointer to it after that.
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(QString::fromLatin1(kAPInvoiceCaption));
  // The datasets come first because the boxes and the grid bind to their data sources. Data events
  // can therefore fire before any label exists, which UpdateCaption allows for.
  BuildFields();
  BuildWindow();
  if (!main_.Session().StrictChangeDetection()) {
    tblAPInv_->Refresh();
    tblAPInvDet_->Refresh();
  }
}

TfrmAPInvoice::~TfrmAPInvoice() {
  ReleaseDocumentWindow(this, *dsAPInv_, {tblAPInvDet_.get(), tblAPInv_.get()}, grid_);
}

void TfrmAPInvoice::BuildFields() {
  kestro::TKESTRODatabase& db = main_.Database();
  tblAPInv_ = LedgerTable(db, "tblAPInv", "APInv.DAT");
  AddSchemaFields(*tblAPInv_, "APInv",
                  "APInvoiceID;VendorID;InvoiceNo;Description;InvoiceDate;DueDate;DiscountDate;InvoiceAmount;"
                  "PaidAmount;DiscountAmount;DiscPC;DiscountTaken;Owing;PurchaseOrderNo;GLPeriod;GLYear;Posted;"
                  "CurrencyID");
  struct TLabel {
    const char* Field;
    const char* Label;
  } labels[] = {{"InvoiceNo", "Invoice no."}, {"InvoiceDate", "Invoice Date"},   {"DueDate", "Due Date"},
                {"InvoiceAmount", "Invoice Amount"}, {"GLPeriod", "Period"}, {"GLYear", "Year of Period"}};
  // VendorID is left out of the required fields here; tblAPInvBeforePost checks it itself so that
  // it can name it 'Vendor' and move the focus to its box.
  for (const TLabel& label : labels) {
    tblAPInv_->FieldByName(label.Field)->SetDisplayLabel(label.Label);
    tblAPInv_->FieldByName(label.Field)->SetRequired(true);
  }
  for (const char* money : {"InvoiceAmount", "PaidAmount", "DiscountAmount", "Owing"})
    if (auto* amount = dynamic_cast<plat::TCurrencyField*>(tblAPInv_->FieldByName(money))) {
      // The edit format has no thousands separators: 1234.5 is edited as 1234.50, and a third
      // decimal appears only when there is one.
      amount->SetDisplayFormat(kMoneyFormat);
      amount->SetEditFormat("0.00#");
    }
  if (auto* period = dynamic_cast<plat::TIntegerField*>(tblAPInv_->FieldByName("GLPeriod"))) {
    period->SetMinValue(1);
    period->SetMaxValue(12);
  }
  auto parse = [this](const std::string& text) { return main_.ParseDateText(text); };
  for (const char* date : {"InvoiceDate", "DueDate", "DiscountDate"})
    UseTypedDate(*tblAPInv_->FieldByName(date), parse);
  UseTwoDigitYear(*tblAPInv_->FieldByName("GLYear"));
  tblAPInv_->OnEditError = [this](plat::TDataSet& ds, plat::EDatabaseError& e, plat::TDataAction& action) {
    main_.EditError(ds, e, action);
  };
  tblAPInv_->BeforeInsert = [this](plat::TDataSet&) { tblAPInvBeforeInsert(); };
  tblAPInv_->OnNewRecord = [this](plat::TDataSet&) { tblAPInvNewRecord(); };
  tblAPInv_->BeforeEdit = [this](plat::TDataSet&) { tblAPInvBeforeEdit(); };
  tblAPInv_->AfterEdit = [this](plat::TDataSet&) { tblAPInvAfterEdit(); };
  tblAPInv_->BeforePost = [this](plat::TDataSet&) { tblAPInvBeforePost(); };
  // Remembers that a post went through, so that Store moves the invoice list only when there is
  // something stored to show.
  tblAPInv_->AfterPost = [this](plat::TDataSet&) { savedOnce_ = true; };
  // Validation refuses a vendor by throwing; the change handler is what fills in the vendor's
  // defaults.
  tblAPInv_->FieldByName("VendorID")->OnValidate = [this](plat::TField& field) { VendorIDValidate(field); };
  tblAPInv_->FieldByName("VendorID")->OnChange = [this](plat::TField&) { VendorIDChange(); };
  tblAPInv_->FieldByName("InvoiceDate")->OnChange = [this](plat::TField&) { InvoiceDateChange(); };
  tblAPInv_->FieldByName("DiscPC")->OnChange = [this](plat::TField&) { DiscPCChange(); };
  tblAPInv_->FieldByName("InvoiceAmount")->OnChange = [this](plat::TField&) { InvoiceAmountChange(); };
  dsAPInv_ = std::make_unique<plat::TDataSource>(tblAPInv_.get());
  dsAPInv_->OnDataChange = [this](plat::TDataSource&, plat::TField*) { UpdateCaption(); };

  tblAPInvDet_ = LedgerTable(db, "tblAPInvDet", "APInvDet.DAT");
  AddSchemaFields(*tblAPInvDet_, "APInvDet",
                  "APInvoiceID;Seq;GLAccountID;SubAccount1ID;SubAccount2ID;SubAccount3ID;GLAmount");
  AddPostingLineFields(*tblAPInvDet_, kMoneyFormat);
  // The master link narrows the lines to the header's APInvoiceID, so the index has to begin with
  // that field; Seq orders the lines within it.
  tblAPInvDet_->SetIndexFieldNames("APInvoiceID;Seq");
  tblAPInvDet_->SetMasterSource(dsAPInv_.get());
  tblAPInvDet_->SetMasterFields("APInvoiceID");
  // Takes over the header's handler, which therefore has to be assigned before this line.
  tblAPInvDet_->OnEditError = tblAPInv_->OnEditError;
  tblAPInvDet_->BeforeInsert = [this](plat::TDataSet&) { LineChangeStarts(TLineChange::Insert); };
  tblAPInvDet_->BeforeEdit = [this](plat::TDataSet&) { LineChangeStarts(TLineChange::Edit); };
  tblAPInvDet_->BeforeDelete = [this](plat::TDataSet&) { LineChangeStarts(TLineChange::Delete); };
  tblAPInvDet_->OnNewRecord = [this](plat::TDataSet& lines) {
    lines.FieldByName("APInvoiceID")->SetAsInteger(tblAPInv_->FieldByName("APInvoiceID")->AsInteger());
  };
  tblAPInvDet_->BeforePost = [this](plat::TDataSet&) { tblAPInvDetBeforePost(); };
  tblAPInvDet_->AfterPost = [this](plat::TDataSet&) {
    tblAPInvDet_->FlushBuffers();
    // Swaps the line's old amount for its new one: with a total of 100, a line going from 30 to 45
    // gives 100 + 45 - 30 = 115. For an inserted line the old amount is zero.
    DistributionTotal = DistributionTotal + tblAPInvDet_->FieldByName("GLAmount")->AsCurrency() - oldLineAmount_;
    oldLineAmount_ = plat::Currency();
  };
  tblAPInvDet_->AfterDelete = [this](plat::TDataSet&) {
    tblAPInvDet_->FlushBuffers();
    // The row is gone by now, so the amount comes from what LineChangeStarts noted before the
    // delete.
    DistributionTotal -= oldLineAmount_;
    oldLineAmount_ = plat::Currency();
  };
  dsAPInvDet_ = std::make_unique<plat::TDataSource>(tblAPInvDet_.get());

  // Run by tblAPInvBeforeEdit to find the highest Seq of the invoice, from which numbering of new
  // lines goes on.
  qryLastDetailLineNo_ = DatabaseQuery(db, {"SELECT max(Seq) FROM APInvDet", "WHERE APInvoiceID=:APInvoiceID "});
  // Opened only after fields, links and events are in place, the header before the lines that
  // follow it.
  tblAPInv_->Open();
  tblAPInvDet_->Open();
}

void TfrmAPInvoice::BuildWindow() {
  auto* layout = new QVBoxLayout(this);
  auto* header = new QGridLayout;
  // Collects the data-bound boxes made by the edit helper, so that the read-only ones can be found
  // by field name further down.
  std::vector<plat::TDBEdit*> boxes;
  auto edit = [&](const char* name, const char* field) {
    auto* box = new plat::TDBEdit(this);
    boxes.push_back(box);
    box->setObjectName(QString::fromLatin1(name));
    box->SetDataSource(dsAPInv_.get());
    box->SetDataField(field);
    return box;
  };
  int row = 0;
  // Puts the label in the given column and the box in the next one, on whatever row the shared
  // counter has reached; advancing the counter moves every later call.
  auto place = [&](const char* caption, QWidget* box, int column) {
    header->addWidget(new QLabel(QString::fromLatin1(caption), this), row, column);
    header->addWidget(box, row, column + 1);
  };
  editVendorNo_ = new QLineEdit(this);
  editVendorNo_->setObjectName(QStringLiteral("editVendorNo"));
  editVendorNo_->setMaxLength(10);
  editVendorNo_->installEventFilter(this);
  cboVendor_ = new plat::TDBLookupComboBox(this);
  cboVendor_->setObjectName(QStringLiteral("cboVendor"));
  // Without the look-up module the combo box simply gets no list; its binding to VendorID is still
  // made.
  if (dmLookUps) {
    if (!dmLookUps->tblVendor->Active())
      dmLookUps->tblVendor->Open();
    cboVendor_->SetListSource(dmLookUps->dsVendor);
    cboVendor_->SetKeyField("VendorID");
    cboVendor_->SetListField("VendorName;VendorNo");
  }
  cboVendor_->SetDataSource(dsAPInv_.get());
  cboVendor_->SetDataField("VendorID");
  cboVendor_->view()->setMinimumWidth(Scaled(300));
  btnVendor_ = new QToolButton(this);
  btnVendor_->setObjectName(QStringLiteral("btnVendor"));
  btnVendor_->setText(QStringLiteral("..."));
  // Qt does not support exceptions leaving a slot, and opening the vendor list may raise one, so
  // the call goes through Guard.
  connect(btnVendor_, &QToolButton::clicked, this, [this] { plat::Guard([&] { btnVendorClick(); }); });
  auto* vendor = new QHBoxLayout;
  vendor->addWidget(editVendorNo_);
  vendor->addWidget(cboVendor_, 1);
  vendor->addWidget(btnVendor_);
  header->addWidget(new QLabel(QStringLiteral("Vendor:"), this), row, 0);
  header->addLayout(vendor, row, 1);
  lblAddress_ = new QLabel(this);
  lblAddress_->setObjectName(QStringLiteral("lblAddress"));
  header->addWidget(lblAddress_, row, 2, 1, 3);
  lblPosted_ = new QLabel(QStringLiteral("POSTED"), this);
  lblPosted_->setObjectName(QStringLiteral("lblPosted"));
  lblPosted_->setStyleSheet(QStringLiteral("color: red; font-weight: bold"));
  header->addWidget(lblPosted_, row, 5);
  ++row;
  editInvoiceNo_ = edit("editInvoiceNo", "InvoiceNo");
  place("Invoice no.:", editInvoiceNo_, 0);
  auto* po = edit("editPurchaseOrderNo", "PurchaseOrderNo");
  po->setToolTip(QStringLiteral("Purchase Order no."));
  place("PO:", po, 2);
  ++row;
  place("Description:", edit("editDescription", "Description"), 0);
  ++row;
  editInvoiceAmount_ = edit("editInvoiceAmount", "InvoiceAmount");
  place("Amount:", editInvoiceAmount_, 0);
  // The two dates that may be typed each have their calendar button.
  auto dated = [&](const char* caption, const char* name, const char* field, const char* button) {
    plat::TDBEdit* box = edit(name, field);
    auto* calendar = new QToolButton(this);
    calendar->setObjectName(QString::fromLatin1(button));
    calendar->setText(QStringLiteral("..."));
    // Box, field and caption are captured by value because the click comes long after this helper
    // has returned.
    connect(calendar, &QToolButton::clicked, this, [this, box, field, caption] {
      plat::Guard([&] {
        if (frmCalendar)
          EditDateField(*frmCalendar, *tblAPInv_->FieldByName(field), box,
                        std::string(caption, std::string(caption).size() - 1));
      });
    });
    auto* pair = new QHBoxLayout;
    pair->addWidget(box, 1);
    pair->addWidget(calendar);
    header->addWidget(new QLabel(QString::fromLatin1(caption), this), row, 2);
    header->addLayout(pair, row, 3);
  };
  dated("Invoice Date:", "editInvoiceDate", "InvoiceDate", "btnInvoiceDate");
  ++row;
  place("Paid:", edit("editPaidAmount", "PaidAmount"), 0);
  dated("Due Date:", "editDueDate", "DueDate", "btnDueDate");
  ++row;
  place("Owing:", edit("editOwing", "Owing"), 0);
  place("Discount Date:", edit("editDiscountDate", "DiscountDate"), 2);
  ++row;
  auto* period = new QHBoxLayout;
  editGLPeriod_ = edit("editGLPeriod", "GLPeriod");
  editGLPeriod_->setMaxLength(2);
  period->addWidget(editGLPeriod_);
  period->addWidget(edit("editGLYear", "GLYear"));
  header->addWidget(new QLabel(QStringLiteral("Period:"), this), row, 0);
  header->addLayout(period, row, 1);
  editDiscPC_ = edit("editDiscPC", "DiscPC");
  place("Disc.%:", editDiscPC_, 2);
  place("Discount:", edit("editDiscountAmount", "DiscountAmount"), 4);
  // The computed boxes answer a key with why they cannot be typed.
  for (const TReadOnlyBox& box : kReadOnlyBoxes) {
    plat::TDBEdit* widget = nullptr;
    // Matches by data field, not by object name, so a box may be renamed freely but not bound to
    // another field.
    for (plat::TDBEdit* candidate : boxes)
      if (candidate->DataField() == box.Field)
        widget = candidate;
    if (!widget)
      continue;
    // DiscPC stays writable because typing in it is sometimes allowed; the key filter decides each
    // time. The others are fully read-only and left out of the Tab order, though a click still
    // reaches them.
    if (std::string(box.Field) != "DiscPC") {
      widget->setReadOnly(true);
      widget->setFocusPolicy(Qt::ClickFocus);
    }
    // The filter sees a key before the box does, so it can explain a refusal the box itself would
    // make silently.
    widget->installEventFilter(this);
  }
  layout->addLayout(header);

  grid_ = new plat::TDBGrid(this);
  grid_->setObjectName(QStringLiteral("DBGrid1"));
  AddPostingColumns(*grid_, dsAPInvDet_.get());
  grid_->OnEditButtonClick = [this](plat::TDBGrid&) { PickForPostingLine(main_, *grid_, *tblAPInvDet_); };
  grid_->OnDblClick = [this](plat::TDBGrid&) { PickForPostingLine(main_, *grid_, *tblAPInvDet_); };
  grid_->OnKeyPress = [this](plat::TDBGrid&, char& key) { PostingGridKeyPress(main_, *grid_, *tblAPInvDet_, key); };
  grid_->OnKeyDown = [this](plat::TDBGrid&, int& key, Qt::KeyboardModifiers modifiers) {
    // Shift+Tab in the amount column at the top of the lines leaves the grid for the header.
    // Setting the key to zero marks it as used; every other key goes to the shared posting grid
    // handler.
    if (key == Qt::Key_Backtab && grid_->SelectedIndex() == colAmount && tblAPInvDet_->Bof()) {
      key = 0;
      editDiscPC_->setFocus();
      return;
    }
    PostingGridKeyDown(*grid_, *tblAPInvDet_, key, modifiers);
  };
  grid_->SizeToRows(6);
  layout->addWidget(grid_);

  TDocumentFootStyle foot;
  foot.OnPanel = false;
  btnCancel_ = AddDocumentFoot(
      this, layout, [this] { btnOKClick(); }, [this] { btnCancelClick(); }, foot);
  UpdateCaption();
}

void TfrmAPInvoice::btnVendorClick() {
  plat::TField* vendor = tblAPInv_->FieldByName("VendorID");
  // An invoice without a vendor passes 0 as the row to show.
  ShowListOnRow(main_, "mnuVendorsClick", "frmVendors", "VendorID", vendor->IsNull() ? 0 : vendor->AsInteger());
}

// Refuses typing in just one case: the vendor is found, has no discount days, and the invoice has
// no percentage. An invoice that already carries one, say 2, stays editable so that it can be
// changed or removed. The order of the tests matters, as LocateLookUpVendor leaves tblVendor on
// the row that the last line reads.
bool TfrmAPInvoice::DiscPCEditable() const {
  plat::TField* vendor = tblAPInv_->FieldByName("VendorID");
  if (vendor->IsNull() || !tblAPInv_->FieldByName("DiscPC")->IsNull() || !LocateLookUpVendor(vendor->AsInteger()))
    return true;
  return !dmLookUps->tblVendor->FieldByName("DiscDays")->IsNull();
}

void TfrmAPInvoice::ReadOnlyKey(const std::string& field) {
  for (const TReadOnlyBox& box : kReadOnlyBoxes)
    if (field == box.Field)
      plat::MessageDlg(box.Message, plat::mtInformation, plat::mbOK);
}

bool TfrmAPInvoice::eventFilter(QObject* watched, QEvent* event) {
  // Returning true swallows the key, returning the base result lets it through to the box; events
  // other than key presses are not touched.
  if (event->type() != QEvent::KeyPress)
    return QWidget::eventFilter(watched, event);
  auto* key = static_cast<QKeyEvent*>(event);
  if (watched == editVendorNo_) {
    const QString text = key->text();
    // Delete takes the vendor off the invoice instead of editing the number's text, since the box
    // only mirrors VendorID.
    if (key->key() == Qt::Key_Delete) {
      plat::Guard([&] {
        HeaderIntoEdit();
        tblAPInv_->FieldByName("VendorID")->Clear();
      });
      return true;
    }
    // Codes 28 to 255 open the vendor search. Backspace (8), Tab (9), Enter (13) and Escape (27)
    // fall below and keep their usual effect, and the upper bound makes the text fit the single
    // char passed on.
    if (text.size() == 1 && text[0].unicode() > 27 && text[0].unicode() < 256) {
      plat::Guard([&] { editVendorNoKey(static_cast<char>(text[0].unicode())); });
      return true;
    }
    return QWidget::eventFilter(watched, event);
  }
  if (auto* box = dynamic_cast<plat::TDBEdit*>(watched)) {
    const std::string field = box->DataField();
    const bool navigation = key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab ||
                            key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    // Tab and Enter always pass, so the focus can leave a refused box. Any other key is answered
    // with the message unless the box is DiscPC and it may be typed in at the moment.
    if (!navigation && (field != "DiscPC" || !DiscPCEditable())) {
      plat::Guard([&] { ReadOnlyKey(field); });
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void TfrmAPInvoice::editVendorNoKey(char key) {
  // A posted invoice ignores the key before the search is even set up.
  if (tblAPInv_->FieldByName("Posted")->AsBoolean())
    return;
  TfrmVendorSearch& search = VendorSearch(main_);
  search.ForEntryBox(this, editVendorNo_, "Vendor", true, false, tblAPInv_->FieldByName("VendorID")->AsInteger(),
                     key);
  // An empty result means no choice was made, and the vendor stays as it was.
  if (const std::optional<std::int32_t> chosen = search.Pick())
    SetVendor(*chosen);
}

void TfrmAPInvoice::SetVendor(std::int32_t vendorID) {
  // The header must be in edit before the field is set. For a posted invoice this step aborts in
  // tblAPInvBeforeEdit, so the vendor is not changed.
  HeaderIntoEdit();
  tblAPInv_->FieldByName("VendorID")->SetAsInteger(vendorID);
}

// The insert fires tblAPInvBeforeInsert and tblAPInvNewRecord, so the identifier is taken from the
// counter now and not when the invoice is saved.
void TfrmAPInvoice::NewInvoice() { tblAPInv_->Insert(); }

bool TfrmAPInvoice::OpenInvoice(std::int32_t id) {
  return tblAPInv_->Locate("APInvoiceID", plat::Variant(id), {});
}

void TfrmAPInvoice::OpenCopy(const TAPInvCopy& copy) {
  // Must be set before the insert; otherwise tblAPInvNewRecord would draw a second identifier and
  // the copied lines would belong to the first.
  copied_ = true;
  tblAPInv_->Insert();
  tblAPInv_->FieldByName("APInvoiceID")->SetAsInteger(copy.APInvoiceID);
  // Setting the vendor runs VendorIDChange, which writes the vendor's own description and
  // discount. The copied values have to come after it or they would be overwritten.
  tblAPInv_->FieldByName("VendorID")->SetAsInteger(copy.VendorID);
  tblAPInv_->FieldByName("Description")->SetAsString(copy.Description);
  tblAPInv_->FieldByName("InvoiceAmount")->SetAsCurrency(copy.InvoiceAmount);
  tblAPInv_->FieldByName("DiscPC")->SetAsVariant(copy.DiscPC);
  tblAPInvDet_->Refresh();
  tblAPInvDet_->First();
  DistributionTotal = copy.InvoiceAmount;
  NextSeq = copy.LastSeq + 1;
  snapshotTaken_ = true;  // empty: Cancel removes the copied lines
  snapshot_.clear();
  setWindowTitle(QStringLiteral("New (copied) Invoice"));
}

void TfrmAPInvoice::UpdateCaption() {
  // Data events arrive while the window is still being built, when there is no label to update.
  if (!lblPosted_ || !tblAPInv_->Active())
    return;
  const bool posted = tblAPInv_->FieldByName("Posted")->AsBoolean();
  lblPosted_->setVisible(posted);
  editVendorNo_->setReadOnly(posted);
  cboVendor_->setEnabled(!posted);
  plat::TField* vendor = tblAPInv_->FieldByName("VendorID");
  // A successful look-up leaves tblVendor on the vendor's row, and the number and name below are
  // read from there. When it fails, that table is not read.
  const bool found = !vendor->IsNull() && LocateLookUpVendor(vendor->AsInteger());
  editVendorNo_->setText(found ? plat::ToQString(dmLookUps->tblVendor->FieldByName("VendorNo")->AsString())
                               : QString());
  lblAddress_->setVisible(found);
  if (found)
    lblAddress_->setText(plat::ToQString(dmLookUps->tblVendor->FieldByName("VendorName")->AsString()));
  editDiscPC_->setFocusPolicy(DiscPCEditable() ? Qt::StrongFocus : Qt::ClickFocus);
  // A copy keeps the caption OpenCopy gave it until Store clears the flag.
  if (copied_)
    return;
  const std::string number = tblAPInv_->FieldByName("InvoiceNo")->AsString();
  if (tblAPInv_->State() == plat::dsInsert && number.empty())
    setWindowTitle(QStringLiteral("New Invoice"));
  else if (!tblAPInv_->IsEmpty() || tblAPInv_->State() == plat::dsInsert)
    setWindowTitle(QStringLiteral("Invoice ") + plat::ToQString(number));
}

void TfrmAPInvoice::tblAPInvBeforeInsert() {
  // A new invoice has no lines yet, so the total starts at zero and the first line gets Seq 1.
  DistributionTotal = plat::Currency();
  NextSeq = 1;
}

void TfrmAPInvoice::tblAPInvNewRecord() {
  plat::TDataSet& invoice = *tblAPInv_;
  if (!copied_)  // a copy took its identifier with its lines
    invoice.FieldByName("APInvoiceID")->SetAsInteger(TakeAPInvoiceID(main_.Database()));
  const plat::TDateTime today = plat::Today();
  invoice.FieldByName("InvoiceDate")->SetAsDateTime(today);
  invoice.FieldByName("Posted")->SetAsBoolean(false);
  // Proposes the period and year that the company's settings give for today; the user can still
  // change both before saving.
  const TPeriod period = DefaultPeriod(*main_.tblCompany, today);
  invoice.FieldByName("GLPeriod")->SetAsInteger(period.Period);
  invoice.FieldByName("GLYear")->SetAsInteger(period.Year);
}

void TfrmAPInvoice::tblAPInvBeforeEdit() {
  // Refuses before the row is locked, using the copy of Posted that the window has at hand.
  // tblAPInvAfterEdit repeats the test on the re-read row.
  if (tblAPInv_->FieldByName("Posted")->AsBoolean()) {
    plat::MessageDlg(kPostedMessage, plat::mtInformation, plat::mbOK);
    plat::Abort();
  }
  // The amount serves as the lines' total without adding them up, since an invoice is only saved
  // when the two agree.
  DistributionTotal = tblAPInv_->FieldByName("InvoiceAmount")->AsCurrency();
  NextSeq = NextSeqAfterLast(*qryLastDetailLineNo_, "APInvoiceID", tblAPInv_->FieldByName("APInvoiceID")->AsInteger());
}

void TfrmAPInvoice::tblAPInvAfterEdit() {
  // Going into edit locks and re-reads the row, so Posted may have turned true since
  // tblAPInvBeforeEdit looked at it, for instance when another workstation posted the invoice. The
  // lock is given up again and the edit ends without a message.
  if (tblAPInv_->FieldByName("Posted")->AsBoolean()) {
    tblAPInv_->Cancel();
    plat::Abort();
  }
}

void TfrmAPInvoice::VendorIDValidate(plat::TField& field) {
  // No vendor is acceptable while the invoice is being entered; tblAPInvBeforePost insists on one
  // when it is saved.
  if (field.IsNull())
    return;
  if (!LocateLookUpVendor(field.AsInteger()))
    throw plat::Exception("Vendor not found");
  plat::TDataSet& vendor = *dmLookUps->tblVendor;
  if (vendor.FieldByName("Suspended")->AsBoolean())
    throw plat::Exception("Vendor '" + vendor.FieldByName("VendorNo")->AsString() + ": " +
                          vendor.FieldByName("VendorName")->AsString() + "' has been suspended");
}

void TfrmAPInvoice::VendorIDChange() {
  plat::TDataSet& invoice = *tblAPInv_;
  plat::TField* vendorID = invoice.FieldByName("VendorID");
  // Without a usable vendor, everything that was derived from one is cleared so that no earlier
  // vendor's terms stay behind.
  if (vendorID->IsNull() || !LocateLookUpVendor(vendorID->AsInteger())) {
    for (const char* field : {"Description", "CurrencyID", "DiscPC", "DiscountAmount", "DueDate", "DiscountDate"})
      invoice.FieldByName(field)->Clear();
    return;
  }
  plat::TDataSet& vendor = *dmLookUps->tblVendor;
  invoice.FieldByName("Description")->SetAsString(vendor.FieldByName("DefaultInvDescription")->AsString());
  invoice.FieldByName("CurrencyID")->SetAsVariant(vendor.FieldByName("CurrencyID")->AsVariant());
  // Writing DiscPC fires DiscPCChange, so the discount amount follows from here without further
  // code.
  const double percent = vendor.FieldByName("DiscPC")->AsFloat();
  if (percent > 0)
    invoice.FieldByName("DiscPC")->SetAsFloat(percent);
  else
    invoice.FieldByName("DiscPC")->Clear();
  const int delay = vendor.FieldByName("DelayDays")->AsInteger();
  const int discDays = vendor.FieldByName("DiscDays")->AsInteger();
  plat::TField* date = invoice.FieldByName("InvoiceDate");
  if (date->IsNull())
    return;
  // The day counts are added to the invoice date: 10 March with 30 delay days is due on 9 April.
  // With no invoice date the handler has already returned, and InvoiceDateChange does this once a
  // date is entered.
  invoice.FieldByName("DueDate")->SetAsDateTime(date->AsDateTime() + delay);
  if (discDays >= 1)
    invoice.FieldByName("DiscountDate")->SetAsDateTime(date->AsDateTime() + discDays);
  else
    invoice.FieldByName("DiscountDate")->Clear();
}

void TfrmAPInvoice::InvoiceDateChange() {
  plat::TDataSet& invoice = *tblAPInv_;
  plat::TField* vendorID = invoice.FieldByName("VendorID");
  plat::TField* date = invoice.FieldByName("InvoiceDate");
  // During an insert the date is set while no vendor is chosen yet; there are no terms to apply
  // then, and VendorIDChange catches up later.
  if (vendorID->IsNull() || date->IsNull() || !LocateLookUpVendor(vendorID->AsInteger()))
    return;
  plat::TDataSet& vendor = *dmLookUps->tblVendor;
  // Recomputed at every change of the invoice date, so a due date typed before that is replaced.
  invoice.FieldByName("DueDate")->SetAsDateTime(date->AsDateTime() + vendor.FieldByName("DelayDays")->AsInteger());
  const int discDays = vendor.FieldByName("DiscDays")->AsInteger();
  if (discDays > 0)
    invoice.FieldByName("DiscountDate")->SetAsDateTime(date->AsDateTime() + discDays);
}

void TfrmAPInvoice::DiscPCChange() {
  plat::TDataSet& invoice = *tblAPInv_;
  // With a zero amount or no positive percentage the result is null, which empties the discount
  // box instead of showing 0.00.
  invoice.FieldByName("DiscountAmount")
      ->SetAsVariant(DiscountAmountOf(invoice.FieldByName("InvoiceAmount")->AsCurrency(),
                                      invoice.FieldByName("DiscPC")->AsFloat()));
}

void TfrmAPInvoice::InvoiceAmountChange() {
  plat::TDataSet& invoice = *tblAPInv_;
  const plat::Currency amount = invoice.FieldByName("InvoiceAmount")->AsCurrency();
  // Amount 500 with 200 paid leaves 300 owing; if a discount of 10 was taken, 290.
  plat::Currency owing = amount - invoice.FieldByName("PaidAmount")->AsCurrency();
  if (invoice.FieldByName("DiscountTaken")->AsBoolean())
    owing -= invoice.FieldByName("DiscountAmount")->AsCurrency();
  invoice.FieldByName("Owing")->SetAsCurrency(owing);
  if (invoice.FieldByName("DiscPC")->AsFloat() > 0)
    DiscPCChange();
}

void TfrmAPInvoice::tblAPInvBeforePost() {
  plat::TDataSet& invoice = *tblAPInv_;
  // The checks below guard invoices still open to change; a posted one passes without them.
  if (invoice.FieldByName("Posted")->AsBoolean())
    return;
  if (invoice.FieldByName("VendorID")->IsNull()) {
    // Each failed check moves the focus before it throws, so the user lands on the box or grid to
    // correct.
    editVendorNo_->setFocus();
    throw plat::Exception("Field 'Vendor' must have a value");
  }
  CheckDocumentPeriod(*main_.tblCompany, invoice, editGLPeriod_);
  // Re-read so that the test for lines looks at what is stored now.
  tblAPInvDet_->Refresh();
  if (tblAPInvDet_->IsEmpty()) {
    grid_->setFocus();
    throw plat::Exception("GL Amounts have not been entered");
  }
  // Compares with the running total kept by the line events, not a fresh sum, so any new way of
  // changing lines has to keep DistributionTotal up to date.
  const std::string mismatch = MismatchMessage(invoice.FieldByName("InvoiceAmount")->AsCurrency(), DistributionTotal);
  if (!mismatch.empty()) {
    editInvoiceAmount_->setFocus();
    throw plat::Exception(mismatch);
  }
  // The vendor was checked when it was chosen but may have been deleted since.
  if (!LocateLookUpVendor(invoice.FieldByName("VendorID")->AsInteger())) {
    editVendorNo_->setFocus();
    throw plat::Exception("Vendor no longer exists");
  }
}

void TfrmAPInvoice::HeaderIntoEdit() {
  // Does nothing when the header is already being edited or inserted, so callers may use it before
  // every change.
  if (tblAPInv_->State() == plat::dsBrowse)
    tblAPInv_->Edit();
}

// Runs before a line is inserted, edited or deleted and notes the amount that the after-events
// take off the total. Putting the header into edit comes first: for a posted invoice it aborts,
// and the line is left untouched.
void TfrmAPInvoice::LineChangeStarts(TLineChange change) {
  // Putting the old lines back while abandoning must not reopen the header or record amounts.
  if (restoring_)
    return;
  HeaderIntoEdit();
  // Deleting a line that is in the middle of an edit keeps the amount noted when the edit began.
  // If 30 was overtyped with 45 but not posted, the total still contains 30, and 30 is what must
  // come off.
  if (change == TLineChange::Insert)
    oldLineAmount_ = plat::Currency();
  else if (change == TLineChange::Edit || tblAPInvDet_->State() != plat::dsEdit)
    oldLineAmount_ = tblAPInvDet_->FieldByName("GLAmount")->AsCurrency();
  // Taken once, before the first change, so it holds the lines as they were when editing began; a
  // later one would already contain changes.
  if (!snapshotTaken_)
    SnapshotInvoiceLines();
}

void TfrmAPInvoice::SnapshotInvoiceLines() {
  snapshotTaken_ = true;
  snapshot_.clear();
  // ReadLines stores the invoice's identifier in each entry, which RestoreAPInvLines needs to
  // append it again.
  snapshot_ = SnapshotLines(main_.Session().StrictChangeDetection(), *tblAPInvDet_,
                            [](plat::TDataSet& lines) { return ReadLines(lines, "APInvoiceID"); });
}

void TfrmAPInvoice::FocusColumn(int column) {
  grid_->setFocus();
  grid_->SetSelectedIndex(column);
}

void TfrmAPInvoice::tblAPInvDetBeforePost() {
  BeforePostingLinePost(*tblAPInvDet_, btnCancel_, [this](int column) { FocusColumn(column); }, NextSeq);
}

void TfrmAPInvoice::Store() {
  // Posting the header runs the checks in tblAPInvBeforePost; if it throws, nothing after it
  // happens and a copy is still treated as a copy.
  PostDocumentHeader(*tblAPInv_, editInvoiceNo_, "Invoice no. already exists for this vendor");
  FlushDocument(*tblAPInv_, *tblAPInvDet_);
  if (savedOnce_)
    ShowInList();
  copied_ = false;
}

void TfrmAPInvoice::ShowInList() {
  PositionListOn("frmAPInvoices", "tblAPInv", "APInvoiceID", tblAPInv_->FieldByName("APInvoiceID")->AsInteger());
}

void TfrmAPInvoice::Abandon() {
  // Shares restoring_ with LineChangeStarts, which stands aside while it is set. The callback
  // rewrites the lines from the snapshot; for a copied invoice that is empty, so all its lines are
  // removed.
  AbandonDocument(*tblAPInv_, *tblAPInvDet_, snapshotTaken_, restoring_, [this] {
    RestoreAPInvLines(main_.Database(), tblAPInv_->FieldByName("APInvoiceID")->AsInteger(), snapshot_);
  });
}

bool TfrmAPInvoice::FormCloseQuery() {
  // Passes snapshotTaken_ along because lines may have been stored already although the header has
  // not been posted.
  return DocumentMayClose(*tblAPInv_, *tblAPInvDet_, snapshotTaken_, [this] { Store(); }, [this] { Abandon(); });
}

TfrmAPInvoice* ShowCopiedAPInvoice(TfrmQV7& main, std::int32_t sourceID) {
  // The lines are stored and committed before there is a window, so a failure from here on has to
  // remove them explicitly.
  const TAPInvCopy copy = CopyAPInvoiceLines(main.Database(), sourceID);
  auto* window = new TfrmAPInvoice(main);
  window->setObjectName(QStringLiteral("frmAPInvoice%1").arg(copy.APInvoiceID));
  try {
    window->OpenCopy(copy);
  } catch (...) {
    // The copied lines go with the window that was to show them.
    try {
      // An empty snapshot deletes every line under the new identifier. An error in this clean-up
      // is swallowed so that the caller gets the one that stopped the window from opening.
      RestoreAPInvLines(main.Database(), copy.APInvoiceID, {});
    } catch (...) {
    }
    delete window;
    throw;
  }
  window->show();
  return window;
}

}  // namespace qv7
