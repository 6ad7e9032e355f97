/*
 * Runs one voucher window over two linked tables: the header table drives the lines table through
 * JVID, and dataset events do the checking and totalling. A change to a line first brings the
 * header into edit, which refuses posted and foreign vouchers and loads the totals, then takes a
 * snapshot of the lines once. Lines reach the table while the header is still pending, so
 * cancelling the header alone is not enough and Abandon also restores or deletes them. The signed
 * totals are adjusted line by line, and their sum must be zero before the header can be saved.
 * Unposting is done by UnpostJV on its own tables, after which the window reads its own again.
 */
#include "app/ledger/JVForm.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/ledger/GLAccountSearchForm.h"
#include "app/ledger/GLAccountSubSearchForm.h"
#include "app/ledger/JVPosting.h"
#include "app/ledger/JVRecord.h"
#include "app/ledger/PostingLines.h"
#include "app/ledger/ReportSupport.h"
#include "app/shell/main/CalendarForm.h"
#include "app/shell/main/LookUpsData.h"
#include "app/shell/main/ModuleCommands.h"
#include "app/shell/main/QV7Form.h"
#include "app/shell/main/ShellServices.h"
#include "engine/components/EngineError.h"
#include "engine/components/KESTRODatabase.h"
#include "engine/components/KESTROParams.h"
#include "engine/components/KESTROSession.h"
#include "engine/components/KESTROTable.h"
#include "engine/query/KESTROQuery.h"
#include "platform/data/DataSource.h"
#include "platform/data/DatabaseError.h"
#include "platform/data/FormatSettings.h"
#include "platform/data/StandardFields.h"
#include "platform/ui/DBControls.h"
#include "platform/ui/DBGrid.h"
#include "platform/ui/FormSupport.h"
#include "platform/ui/Messages.h"

namespace qv7 {

namespace {

const char* const kPostedMessage =
    "Posted JVs cannot be changed...\r\rTo make changes you need to unpost the JV using the button at the top right "
    "(not available for JVs created by AP or AR, or JVs from a prior closed year).";

std::string Format(const char* format, plat::Currency value) {
  return plat::FormatCurr(format, value, plat::UserFormatSettings());
}

// Opens the lookup table when it is still closed, so that the caller can refresh it at once.
plat::TDataSet& JVLookUp(kestro::TKESTROTable* table) {
  if (!table->Active())
    table->Open();
  return *table;
}

}  // namespace

// Credits are held as negative amounts, so the two totals cancel when their sum is zero. Debits of
// 150.00 and credits of -100.00 sum to 50.00 and show a Diff of -50.00, which is the amount a
// further line must carry to balance the voucher.
std::string TfrmJV::TotalsText(plat::Currency debits, plat::Currency credits) {
  std::string text =
      "Debits: " + Format(kMoneyFormat, debits) + "   Credits: " + Format(kSignedMoneyFormat, credits);
  if (debits + credits != plat::Currency())
    text += "   Diff: " + Format(kSignedMoneyFormat, -(debits + credits));
  return text;
}

TfrmJV::TfrmJV(TfrmQV7& main) : main_(main) {
  // Qt deletes the window when it closes, so it must be made with new and not be used after
  // closing.
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(QStringLiteral("Journal Voucher"));
  // The fields and data sources come first because the controls made in BuildWindow bind to dsJV_
  // and dsJVDet_.
  BuildFields();
  BuildWindow();
  // With strict change detection off, the account lookup and both tables are refreshed explicitly
  // before the window shows them. The lookup module may be absent, in which case only the window's
  // own tables are refreshed.
  if (!main_.Session().StrictChangeDetection()) {
    if (dmLookUps)
      JVLookUp(dmLookUps->tblGLAccnt).Refresh();
    tblJV_->Refresh();
    tblJVDet_->Refresh();
  }
  ShowTotals();
}

TfrmJV::~TfrmJV() { ReleaseDocumentWindow(this, *dsJV_, {tblJVDet_.get(), tblJV_.get()}, grid_); }

// Sets up both tables completely before opening them: fields, handlers, then the link from lines
// to header. The order matters, since the link needs dsJV_ to exist and the lines table borrows
// the header's OnEditError. The header is opened before the lines that depend on it.
void TfrmJV::BuildFields() {
  kestro::TKESTRODatabase& db = main_.Database();
  tblJV_ = LedgerTable(db, "tblJV", "JV.DAT");
  AddSchemaFields(*tblJV_, "JV",
                  "JVID;GLYear;GLPeriod;JVNumber;Source;TransType;TransDate;TransDescription;VendorID;APInvoiceID;"
                  "ChequeID;CustomerID;ARInvoiceID;PaymentID;JVAmount;Posted;AutoReverse");
  for (const char* required : {"JVID", "GLYear", "GLPeriod", "JVNumber", "Source", "TransDate", "TransDescription"})
    tblJV_->FieldByName(required)->SetRequired(true);
  tblJV_->FieldByName("GLPeriod")->SetDisplayLabel("Period");
  tblJV_->FieldByName("GLYear")->SetDisplayLabel("Year of Period");
  tblJV_->FieldByName("JVNumber")->SetDisplayLabel("JV no.");
  tblJV_->FieldByName("TransDescription")->SetDisplayLabel("Description");
  if (auto* period = dynamic_cast<plat::TIntegerField*>(tblJV_->FieldByName("GLPeriod"))) {
    period->SetMinValue(1);
    period->SetMaxValue(12);
  }
  UseTypedDate(*tblJV_->FieldByName("TransDate"), [this](const std::string& text) { return main_.ParseDateText(text); });
  UseTwoDigitYear(*tblJV_->FieldByName("GLYear"));
  // Vouchers of the payables and receivables name their vendor or customer.
  tblJV_->FieldByName("TransDescription")->OnGetText = [this](plat::TField& field, std::string& text,
                                                              bool displayText) {
    text = field.AsString();
    // The party's name is added for display only. The text used for editing stays the stored
    // description, so the name is not saved into the field.
    if (displayText)
      text = DescriptionWithParty(tblJV_->FieldByName("Source")->AsString(), text, tblJV_->FieldByName("VendorID"),
                                  tblJV_->FieldByName("CustomerID"));
  };
  tblJV_->OnEditError = [this](plat::TDataSet& ds, plat::EDatabaseError& e, plat::TDataAction& action) {
    main_.EditError(ds, e, action);
  };
  tblJV_->BeforeInsert = [this](plat::TDataSet&) { tblJVBeforeInsert(); };
  tblJV_->OnNewRecord = [this](plat::TDataSet&) { tblJVNewRecord(); };
  tblJV_->BeforeEdit = [this](plat::TDataSet&) { tblJVBeforeEdit(); };
  tblJV_->AfterEdit = [this](plat::TDataSet&) { tblJVAfterEdit(); };
  tblJV_->BeforePost = [this](plat::TDataSet&) { tblJVBeforePost(); };
  // Stays true for the life of the window after the first successful header save; Store reads it
  // to decide whether the list is positioned.
  tblJV_->AfterPost = [this](plat::TDataSet&) { saved_ = true; };
  dsJV_ = std::make_unique<plat::TDataSource>(tblJV_.get());
  // Moving to another voucher and changing a field both come through here, so the title and the
  // Unpost button follow the data without further calls.
  dsJV_->OnDataChange = [this](plat::TDataSource&, plat::TField*) { UpdateCaption(); };

  tblJVDet_ = LedgerTable(db, "tblJVDet", "JVDet.DAT");
  AddSchemaFields(*tblJVDet_, "JVDet", "JVID;Seq;GLAccountID;SubAccount1ID;SubAccount2ID;SubAccount3ID;GLAmount");
  AddPostingLineFields(*tblJVDet_, kSignedMoneyFormat);
  // JVID has to lead the index because it is the field that links lines to the header; Seq behind
  // it keeps the lines of a voucher in entry order.
  tblJVDet_->SetIndexFieldNames("JVID;Seq");
  tblJVDet_->SetMasterSource(dsJV_.get());
  tblJVDet_->SetMasterFields("JVID");
  tblJVDet_->OnEditError = tblJV_->OnEditError;
  tblJVDet_->BeforeInsert = [this](plat::TDataSet&) { LineChangeStarts(TLineChange::Insert); };
  tblJVDet_->BeforeEdit = [this](plat::TDataSet&) { LineChangeStarts(TLineChange::Edit); };
  tblJVDet_->BeforeDelete = [this](plat::TDataSet&) { LineChangeStarts(TLineChange::Delete); };
  // A new line takes the header's JVID even while that header is itself still being inserted,
  // which is why the number is assigned in tblJVNewRecord and not at the save.
  tblJVDet_->OnNewRecord = [this](plat::TDataSet& lines) {
    lines.FieldByName("JVID")->SetAsInteger(tblJV_->FieldByName("JVID")->AsInteger());
  };
  tblJVDet_->BeforePost = [this](plat::TDataSet&) { tblJVDetBeforePost(); };
  tblJVDet_->AfterPost = [this](plat::TDataSet&) { tblJVDetAfterPost(); };
  tblJVDet_->AfterDelete = [this](plat::TDataSet&) { tblJVDetAfterDelete(); };
  dsJVDet_ = std::make_unique<plat::TDataSource>(tblJVDet_.get());

  // Finds the highest line number in use; tblJVBeforeEdit runs it to continue the numbering of an
  // existing voucher.
  qryLastDetailLineNo_ = DatabaseQuery(db, {"SELECT max(Seq) FROM JVDet", "WHERE JVID=:JVID"});
  tblJV_->Open();
  tblJVDet_->Open();
}

void TfrmJV::BuildWindow() {
  auto* layout = new QVBoxLayout(this);
  auto* header = new QGridLayout;
  auto edit = [&](plat::TDBEdit*& box, const char* name, const char* field) {
    box = new plat::TDBEdit(this);
    box->setObjectName(QString::fromLatin1(name));
    box->SetDataSource(dsJV_.get());
    box->SetDataField(field);
  };
  edit(editGLPeriod_, "editGLPeriod", "GLPeriod");
  editGLPeriod_->setMaxLength(2);
  edit(editGLYear_, "editGLYear", "GLYear");
  edit(editTransDate_, "editTransDate", "TransDate");
  edit(editJVNumber_, "editJVNumber", "JVNumber");
  edit(editTransDescription_, "editTransDescription", "TransDescription");
  header->addWidget(new QLabel(QStringLiteral("Period:"), this), 0, 0);
  auto* period = new QHBoxLayout;
  period->addWidget(editGLPeriod_);
  period->addWidget(editGLYear_);
  header->addLayout(period, 0, 1);
  header->addWidget(new QLabel(QStringLiteral("Date:"), this), 0, 2);
  header->addWidget(editTransDate_, 0, 3);
  btnTransDate_ = new QToolButton(this);
  btnTransDate_->setObjectName(QStringLiteral("btnTransDate"));
  btnTransDate_->setText(QStringLiteral("..."));
  // Exceptions must not travel through Qt's event dispatch, so the handlers that Qt calls directly
  // run inside plat::Guard.
  connect(btnTransDate_, &QToolButton::clicked, this, [this] { plat::Guard([&] { btnTransDateClick(); }); });
  editTransDate_->installEventFilter(this);
  header->addWidget(btnTransDate_, 0, 4);
  header->addWidget(new QLabel(QStringLiteral("JV no.:"), this), 0, 5);
  header->addWidget(editJVNumber_, 0, 6);
  chkAutoReverse_ = new plat::TDBCheckBox(this);
  chkAutoReverse_->setObjectName(QStringLiteral("chkAutoReverse"));
  chkAutoReverse_->setText(QStringLiteral("Auto-Reverse"));
  chkAutoReverse_->setToolTip(QStringLiteral("Create reversing JV in next period"));
  chkAutoReverse_->SetDataSource(dsJV_.get());
  chkAutoReverse_->SetDataField("AutoReverse");
  header->addWidget(chkAutoReverse_, 0, 7);
  lblPosted_ = new QLabel(QStringLiteral("POSTED"), this);
  lblPosted_->setObjectName(QStringLiteral("lblPosted"));
  lblPosted_->setStyleSheet(QStringLiteral("color: red"));
  header->addWidget(lblPosted_, 0, 8);
  btnUnpost_ = new QPushButton(QStringLiteral("Unpost"), this);
  btnUnpost_->setObjectName(QStringLiteral("btnUnpost"));
  btnUnpost_->setToolTip(QStringLiteral("Unpost this JV"));
  connect(btnUnpost_, &QPushButton::clicked, this, [this] { plat::Guard([&] { btnUnpostClick(); }); });
  header->addWidget(btnUnpost_, 0, 9);
  header->addWidget(new QLabel(QStringLiteral("Description:"), this), 1, 0);
  header->addWidget(editTransDescription_, 1, 1, 1, 9);
  layout->addLayout(header);

  grid_ = new plat::TDBGrid(this);
  grid_->setObjectName(QStringLiteral("DBGrid1"));
  AddPostingColumns(*grid_, dsJVDet_.get());
  grid_->OnEditButtonClick = [this](plat::TDBGrid&) { DBGrid1EditButtonClick(); };
  grid_->OnDblClick = [this](plat::TDBGrid&) { DBGrid1EditButtonClick(); };
  // A click in an account or subaccount cell picks as the ellipsis does.
  grid_->OnCellClick = [this](plat::TDBGrid&, plat::TColumn&) { DBGrid1EditButtonClick(); };
  grid_->OnKeyPress = [this](plat::TDBGrid&, char& key) { PostingGridKeyPress(main_, *grid_, *tblJVDet_, key); };
  grid_->OnKeyDown = [this](plat::TDBGrid&, int& key, Qt::KeyboardModifiers modifiers) {
    DBGrid1KeyDown(key, modifiers);
  };
  grid_->SizeToRows(10);
  layout->addWidget(grid_);

  lblTotals_ = new QLabel(this);
  lblTotals_->setObjectName(QStringLiteral("lblTotals"));
  TDocumentFootStyle foot;
  foot.Accelerators = false;
  foot.OnPanel = false;
  foot.Leading = lblTotals_;
  foot.Help = [] { Desktop().ShowHelp(kJVsHelpContext); };
  btnCancel_ = AddDocumentFoot(
      this, layout, [this] { btnOKClick(); }, [this] { btnCancelClick(); }, foot);
  // UpdateCaption does nothing until lblPosted_ exists, so a data change during the opening of the
  // tables had no effect on the window. This call catches up.
  UpdateCaption();
}

void TfrmJV::btnTransDateClick() {
  // Without the shared calendar window the button does nothing.
  if (frmCalendar)
    EditDateField(*frmCalendar, *tblJV_->FieldByName("TransDate"), editTransDate_, "Transaction Date");
}

// Ctrl+Enter is tested first and opens the calendar; any key other than that, plus or minus is
// left to the edit box. On an empty date, plus gives tomorrow and minus yesterday, because
// counting starts from today.
bool TfrmJV::editTransDateKey(int key, Qt::KeyboardModifiers modifiers) {
  if ((key == Qt::Key_Return || key == Qt::Key_Enter) && (modifiers & Qt::ControlModifier)) {
    btnTransDateClick();
    return true;
  }
  if (key != Qt::Key_Plus && key != Qt::Key_Minus)
    return false;
  plat::TField* date = tblJV_->FieldByName("TransDate");
  const plat::TDateTime from = date->IsNull() ? plat::Today() : date->AsDateTime();
  // A field can be assigned only while its record is in edit or insert. Edit also runs
  // tblJVBeforeEdit, so the date of a posted voucher is refused here before it changes.
  if (tblJV_->State() == plat::dsBrowse)
    tblJV_->Edit();
  date->SetAsDateTime(from + (key == Qt::Key_Plus ? 1 : -1));
  return true;
}

bool TfrmJV::eventFilter(QObject* watched, QEvent* event) {
  if (watched == editTransDate_ && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    bool taken = false;
    plat::Guard([&] { taken = editTransDateKey(key->key(), key->modifiers()); });
    // Returning true keeps the key from the edit box, so a plus or minus that moved the date is
    // not typed into it as well.
    return taken;
  }
  return QWidget::eventFilter(watched, event);
}

// Insert fires tblJVBeforeInsert, which clears the totals, and then tblJVNewRecord, which takes
// the numbers and fills the defaults.
void TfrmJV::NewVoucher() { tblJV_->Insert(); }

bool TfrmJV::OpenVoucher(std::int32_t jvid) { return tblJV_->Locate("JVID", plat::Variant(jvid), 0); }

void TfrmJV::OpenCopy(std::int32_t jvid) {
  if (!OpenVoucher(jvid))
    plat::DatabaseError("JV not found");
  // Going into edit loads the totals and the next line number through tblJVBeforeEdit. It also
  // makes the window count as unsaved: FormCloseQuery then asks before closing, and Abandon acts
  // only on a header in edit or insert.
  tblJV_->Edit();
  copied_ = true;
  snapshotTaken_ = true;  // empty: Cancel removes the copied lines
  snapshot_.clear();
  setWindowTitle(QStringLiteral("New (copied) Journal Voucher"));
}

void TfrmJV::ShowTotals() { lblTotals_->setText(plat::ToQString(TotalsText(debits_, credits_))); }

void TfrmJV::UpdateCaption() {
  // Data events can arrive before BuildWindow has made the labels, and the fields can be read only
  // while the table is open.
  if (!lblPosted_ || !tblJV_->Active())
    return;
  const bool posted = tblJV_->FieldByName("Posted")->AsBoolean();
  lblPosted_->setVisible(posted);
  btnUnpost_->setVisible(posted);
  // Unposting is offered only for vouchers entered here (source GL) whose year is not before the
  // company's fiscal year. With a fiscal year of 2024, a voucher of 2024 can be unposted and one
  // of 2023 cannot.
  btnUnpost_->setEnabled(posted && tblJV_->FieldByName("Source")->AsString() == "GL" && main_.tblCompany &&
                         tblJV_->FieldByName("GLYear")->AsInteger() >=
                             main_.tblCompany->FieldByName("FiscalYear")->AsInteger());
  // A copy keeps the title given by OpenCopy until Store clears the flag.
  if (copied_)
    return;
  const std::int32_t number = tblJV_->FieldByName("JVNumber")->AsInteger();
  // A voucher being inserted is called new until it has both a number and a description; from then
  // on the title shows the number.
  if (tblJV_->State() == plat::dsInsert &&
      (number == 0 || tblJV_->FieldByName("TransDescription")->AsString().empty()))
    setWindowTitle(QStringLiteral("New Journal Voucher"));
  else if (!tblJV_->IsEmpty() || tblJV_->State() == plat::dsInsert)
    setWindowTitle(QStringLiteral("JV %1").arg(number));
}

void TfrmJV::tblJVBeforeInsert() {
  debits_ = credits_ = plat::Currency();
  nextLineSeq_ = 1;
  ShowTotals();
}

void TfrmJV::tblJVNewRecord() {
  // The numbers are taken before any field is filled, so a failure to get them leaves no
  // half-filled header.
  const TJVNumbers numbers = TakeJVNumbers(main_.Database());
  plat::TDataSet& header = *tblJV_;
  header.FieldByName("JVID")->SetAsInteger(numbers.JVID);
  header.FieldByName("JVNumber")->SetAsInteger(numbers.JVNumber);
  const plat::TDateTime today = plat::Today();
  header.FieldByName("TransDate")->SetAsDateTime(today);
  header.FieldByName("AutoReverse")->SetAsBoolean(false);
  header.FieldByName("Posted")->SetAsBoolean(false);
  // GL marks the voucher as entered by hand. tblJVBeforeEdit and UpdateCaption test for this
  // value, so any other source would make the voucher read-only here and not unpostable.
  header.FieldByName("Source")->SetAsString("GL");
  header.FieldByName("TransType")->SetAsString("JV");
  const TPeriod period = DefaultPeriod(*main_.tblCompany, today);
  header.FieldByName("GLPeriod")->SetAsInteger(period.Period);
  header.FieldByName("GLYear")->SetAsInteger(period.Year);
}

// Gate for every change, since line changes also pass through it by way of HeaderIntoEdit. Posted
// vouchers and those from other sources are refused by Abort after the message, which stops the
// edit and with it the line change that asked for it.
void TfrmJV::tblJVBeforeEdit() {
  if (Unposting)
    return;
  if (tblJV_->FieldByName("Posted")->AsBoolean()) {
    plat::MessageDlg(kPostedMessage, plat::mtInformation, plat::mbOK);
    plat::Abort();
  }
  if (tblJV_->FieldByName("Source")->AsString() != "GL") {
    plat::MessageDlg("JVs created by AP or AR cannot be changed.", plat::mtInformation, plat::mbOK);
    plat::Abort();
  }
  // JVAmount stores the debit total alone. A header is saved only when balanced, so the credits
  // are its negative: a stored 150.00 gives debits of 150.00 and credits of -150.00 without
  // reading the lines.
  const plat::Currency amount = tblJV_->FieldByName("JVAmount")->AsCurrency();
  debits_ = amount;
  credits_ = -amount;
  ShowTotals();
  nextLineSeq_ = NextSeqAfterLast(*qryLastDetailLineNo_, "JVID", tblJV_->FieldByName("JVID")->AsInteger());
}

void TfrmJV::tblJVAfterEdit() {
  // Posted is tested again once the edit has begun, as it may have become true after
  // tblJVBeforeEdit read it.
  if (!Unposting && tblJV_->FieldByName("Posted")->AsBoolean()) {
    tblJV_->Cancel();
    plat::Abort();
  }
}

void TfrmJV::tblJVBeforePost() {
  // The checks apply to entry only; a record that is posted or being unposted passes without them.
  if (Unposting || tblJV_->FieldByName("Posted")->AsBoolean())
    return;
  CheckDocumentPeriod(*main_.tblCompany, *tblJV_, editGLPeriod_);
  if (debits_ + credits_ != plat::Currency()) {
    grid_->setFocus();
    throw plat::Exception("Debits and Credits are out of balance");
  }
  // The totals are known to cancel at this point, so looking at the debits is enough to catch a
  // voucher with no amounts at all.
  if (debits_ == plat::Currency()) {
    grid_->setFocus();
    throw plat::Exception("GL Amounts have not been entered");
  }
}

// Does nothing when the header is already in edit or insert, so totals gathered so far are not
// reloaded. From browse, an exception raised by tblJVBeforeEdit passes on to the caller.
void TfrmJV::HeaderIntoEdit() {
  if (tblJV_->State() == plat::dsBrowse)
    tblJV_->Edit();
}

// Runs before a line is inserted, edited or deleted. The header goes into edit first, because that
// step may refuse the change and because it loads the totals the change will be applied to. Only
// then is the line's old amount remembered and, on the first change, the snapshot taken.
void TfrmJV::LineChangeStarts(TLineChange change) {
  HeaderIntoEdit();
  if (change == TLineChange::Insert)
    previousAmount_ = plat::Currency();
  else if (change == TLineChange::Edit || tblJVDet_->State() != plat::dsEdit)
    previousAmount_ = tblJVDet_->FieldByName("GLAmount")->AsCurrency();
  if (!snapshotTaken_)
    SnapshotJVLines();
}

// LineChangeStarts calls this once, before the first change reaches the table, so the snapshot
// holds the lines as Abandon must put them back. For a new voucher that is an empty set.
void TfrmJV::SnapshotJVLines() {
  snapshotTaken_ = true;
  snapshot_ = SnapshotLines(main_.Session().StrictChangeDetection(), *tblJVDet_,
                            [](plat::TDataSet& lines) { return ReadLines(lines, "JVID"); });
}

void TfrmJV::FocusColumn(int column) {
  grid_->setFocus();
  grid_->SetSelectedIndex(column);
}

void TfrmJV::tblJVDetBeforePost() {
  // FocusColumn goes along as a callback so that the shared line check can point to a column of
  // this grid.
  BeforePostingLinePost(*tblJVDet_, btnCancel_, [this](int column) { FocusColumn(column); }, nextLineSeq_);
}

// The amount's own sign picks the total, and the second argument says whether it is added or taken
// out. Taking out -40.00 turns credits of -100.00 into -60.00. Zero falls to the credits and
// changes nothing.
void TfrmJV::AddToTotals(plat::Currency amount, int sign) {
  plat::Currency& total = amount > plat::Currency() ? debits_ : credits_;
  total = sign > 0 ? total + amount : total - amount;
}

// Replaces the line's old amount by its new one. Changing a line from 100.00 to -40.00 lowers the
// debits by 100.00 and moves the credits by -40.00, so a line may change sides.
void TfrmJV::tblJVDetAfterPost() {
  tblJVDet_->FlushBuffers();
  AddToTotals(previousAmount_, -1);
  AddToTotals(tblJVDet_->FieldByName("GLAmount")->AsCurrency(), 1);
  // Cleared so that the same amount cannot be taken out a second time.
  previousAmount_ = plat::Currency();
  ShowTotals();
  // The header must be in edit before JVAmount can be assigned. The stored debit total is what
  // tblJVBeforeEdit later builds both totals from.
  HeaderIntoEdit();
  tblJV_->FieldByName("JVAmount")->SetAsCurrency(debits_);
}

void TfrmJV::tblJVDetAfterDelete() {
  // Uses the amount remembered by LineChangeStarts, because the deleted record can no longer be
  // read here.
  AddToTotals(previousAmount_, -1);
  previousAmount_ = plat::Currency();
  ShowTotals();
  HeaderIntoEdit();
  tblJV_->FieldByName("JVAmount")->SetAsCurrency(debits_);
}

void TfrmJV::DBGrid1EditButtonClick(char firstKey) { PickForPostingLine(main_, *grid_, *tblJVDet_, firstKey); }

void TfrmJV::DBGrid1KeyDown(int& key, Qt::KeyboardModifiers modifiers) {
  // Shift+Tab arrives from Qt as Key_Backtab. On the amount column of the first line it leaves the
  // grid for the description; setting the key to 0 marks it as taken. Other keys go to the shared
  // grid handling.
  if (key == Qt::Key_Backtab && grid_->SelectedIndex() == colAmount && tblJVDet_->Bof()) {
    key = 0;
    editTransDescription_->setFocus();
    return;
  }
  PostingGridKeyDown(*grid_, *tblJVDet_, key, modifiers);
}

void TfrmJV::Store() {
  PostDocumentHeader(*tblJV_, editJVNumber_, "JV no. already exists for this period");
  FlushDocument(*tblJV_, *tblJVDet_);
  if (saved_)
    ShowInList();
  // Cleared last: if the save raises, the window still counts as a copy and Abandon can delete it.
  copied_ = false;
}

void TfrmJV::ShowInList() { PositionListOn("frmJVs", "tblJV", "JVID", tblJV_->FieldByName("JVID")->AsInteger()); }

void TfrmJV::btnUnpostClick() {
  if (plat::MessageDlg("Unpost this JV?", plat::mtConfirmation, plat::mbYesNo) != plat::mrYes)
    return;
  plat::TCursorGuard hourglass;
  const std::int32_t jvid = tblJV_->FieldByName("JVID")->AsInteger();
  Unposting = true;
  setEnabled(false);
  // Runs on success and on failure alike, so the window cannot stay disabled or keep the Unposting
  // flag. UnpostJV works on table objects of its own, so both tables here are refreshed before the
  // caption is worked out from Posted.
  auto finally = [&] {
    Unposting = false;
    setEnabled(true);
    tblJV_->Refresh();
    tblJVDet_->Refresh();
    UpdateCaption();
    ShowInList();
  };
  try {
    UnpostJV(main_.Database(), jvid);
  } catch (...) {
    finally();
    throw;
  }
  finally();
}

// Acts only on a header in edit or insert; otherwise there is nothing to take back.
void TfrmJV::Abandon() {
  const plat::TDataSetState state = tblJV_->State();
  if (state == plat::dsEdit || state == plat::dsInsert) {
    plat::TCursorGuard hourglass;
    // Read before the cancel, since cancelling an insert leaves the table on a different record or
    // on none.
    const std::int32_t jvid = tblJV_->FieldByName("JVID")->AsInteger();
    // The pending line is cancelled before its header, while the header still stands on the
    // voucher the line belongs to.
    tblJVDet_->Cancel();
    tblJV_->Cancel();
    // A copy was already stored by CopyJV, so it is deleted whole. Otherwise lines already saved
    // are replaced by the snapshot; for a new voucher the empty snapshot removes them.
    if (copied_)
      DeleteJV(main_.Database(), jvid);
    else if (snapshotTaken_)
      RestoreJVLines(main_.Database(), jvid, snapshot_);
    tblJVDet_->Refresh();
  }
}

bool TfrmJV::FormCloseQuery() {
  const plat::TDataSetState state = tblJV_->State();
  const plat::TDataSetState lineState = tblJVDet_->State();
  const bool headerPending = state == plat::dsEdit || state == plat::dsInsert;
  const bool linePending = lineState == plat::dsEdit || lineState == plat::dsInsert;
  if (!headerPending && !linePending)
    return true;
  // A new voucher in which nothing was entered is dropped without asking. A changed header field,
  // a line change begun earlier or a pending line each lead to the question instead.
  if (state == plat::dsInsert && !tblJV_->Modified() && !snapshotTaken_ && !linePending) {
    tblJV_->Cancel();
    return true;
  }
  return plat::CloseQuerySaveChanges([this] { Store(); }, [this] { Abandon(); });
}

TfrmJV* ShowCopiedJV(TfrmQV7& main, std::int32_t sourceJVID) {
  // The copy is stored before a window exists, dated today and put in the default period of today.
  // If copying raises, no window has been made.
  const TJVCopy copy =
      CopyJV(main.Database(), sourceJVID, DefaultPeriod(*main.tblCompany, plat::Today()), plat::Today());
  auto* window = new TfrmJV(main);
  window->setObjectName(QStringLiteral("frmJV%1").arg(copy.JVID));
  try {
    window->OpenCopy(copy.JVID);
  } catch (...) {
    // The window has not been shown or closed yet, so deletion on close does not apply and it is
    // freed here.
    delete window;
    throw;
  }
  window->show();
  return window;
}

}  // namespace qv7
