/*
 * Collects the sales history filter and turns it into the SQL of the history window's query.
 * Selection gathers the controls and stored dates into a TSalesHistorySelection;
 * SelectSalesHistory then rewrites the FROM and WHERE lines and binds the dates, and btnOKClick
 * opens the query and shows the window. A date range and a year or period exclude each other, so
 * setting one side resets the other. The showing takes a snapshot that Cancel puts back.
 */
#include "app/sales_analysis/SalesHistoryFilterForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/ledger/EntrySupport.h"
#include "app/ledger/SelectionBoxes.h"
#include "app/sales_analysis/SalesHistoryForm.h"
#include "app/shell/main/LookUpsData.h"
#include "app/shell/main/QV7Form.h"
#include "engine/components/KESTROTable.h"
#include "engine/query/KESTROQuery.h"
#include "platform/data/DatabaseError.h"
#include "platform/ui/FormSupport.h"
#include "platform/ui/Messages.h"
#include "platform/ui/TextBoundary.h"

namespace qv7 {

namespace {

// Both joins use the aliases D and I, so the other lines of the statement fit either one. Starting
// from ARInv also keeps invoices without detail lines, with nulls in the D columns; starting from
// ARInvDet does not bring those in.
constexpr const char* kSalesHistoryDetailFrom = "FROM ARInvDet D LEFT OUTER JOIN ARInv I ON D.ARInvoiceID = I.ARInvoiceID";
constexpr const char* kSalesHistoryInvoiceFrom = "FROM ARInv I LEFT OUTER JOIN ARInvDet D ON I.ARInvoiceID = D.ARInvoiceID";

// A box with no current entry returns an invalid QVariant, which becomes 0, the value for "no
// condition" throughout the selection.
std::int32_t SalesHistoryBoxKey(const QComboBox* box) {
  const QVariant data = box->currentData();
  return data.isValid() ? data.toInt() : 0;
}

// An ID of 0 or less empties the box. An ID missing from the list does the same, because findData
// returns -1 for it.
void ChooseSalesHistoryKey(QComboBox* box, std::int32_t id) {
  box->setCurrentIndex(id > 0 ? box->findData(id) : -1);
}

// The item of a typed number in the shared item list (exact, case
// respected); 0 when there is none.
std::int32_t SalesHistoryItemOfNumber(const std::string& number) {
  if (!dmLookUps || number.empty())
    return 0;
  kestro::TKESTROTable* items = dmLookUps->tblItem;
  // The item table is shared; it is opened here on first need and left open.
  if (!items->Active())
    items->Open();
  const plat::Variant id = items->Lookup("ItemNo", plat::Variant(number), "ItemID");
  return id.IsNullOrEmpty() ? 0 : id.AsInteger();
}

}  // namespace

// Tells whether the selection narrows the list at all, which sets the tick on the history window's
// filter menu item. Year and Period are tested for presence, not value, so a year of 0 still
// counts.
bool TSalesHistorySelection::Any() const {
  return SalesmanID > 0 || ItemID > 0 || CustomerID > 0 || ItemTypeID > 0 || Year || Period || !InvoiceNo.empty() ||
         DateFrom != 0 || DateTo != 0;
}

// The position of these seven lines matters: SelectSalesHistory replaces index 1 (FROM) and index
// 5 (WHERE). Adding, removing or moving a line means changing those indexes and the size test
// there.
const std::vector<std::string>& SalesHistoryQueryLines() {
  static const std::vector<std::string> lines = {
      "SELECT D.ARInvoiceID, D.Seq, D.Quantity, D.ItemID, D.UnitPrice, D.UnitCost, I.GLYear, I.GLPeriod, "
      "I.InvoiceDate, I.InvoiceNo, I.CustomerID, I.ExchangeRate, It.ItemNo, It.ItemDescription, It.ItemTypeID, "
      "C.CustomerName, C.SalesmanID, S.FirstName, S.LastName",
      kSalesHistoryDetailFrom,
      "LEFT OUTER JOIN Item It on D.ItemID = It.ItemID",
      "LEFT OUTER JOIN Customer C on I.CustomerID = C.CustomerID",
      "LEFT OUTER JOIN Salesman S on C.SalesmanID = S.SalesmanID",
      "WHERE I.Posted = true",
      "ORDER BY I.GLYear DESC, I.GLPeriod DESC, I.InvoiceDate DESC, I.InvoiceNo DESC, D.Seq"};
  return lines;
}

// Starts from the invoices when a customer, year, period or invoice number is given, and from the
// detail lines otherwise. ItemID 7 alone gives the ARInvDet form; ItemID 7 with Year 1997 gives
// the ARInv form.
std::string SalesHistoryFromLine(const TSalesHistorySelection& selection) {
  const bool detailDriven = selection.CustomerID <= 0 && !selection.Year && !selection.Period &&
                            selection.InvoiceNo.empty();
  return detailDriven ? kSalesHistoryDetailFrom : kSalesHistoryInvoiceFrom;
}

// Builds the condition from the parts that are set; posted invoices are the fixed base. CustomerID
// 12 with Year 1997 gives "WHERE (I.Posted = true) AND (I.CustomerID = 12) AND (GLYear = 1997)".
std::string SalesHistoryWhereLine(const TSalesHistorySelection& selection) {
  std::string where = "WHERE (I.Posted = true)";
  auto add = [&where](const std::string& condition) { where += " AND " + condition; };
  auto number = [](const char* column, long long value) {
    return "(" + std::string(column) + " = " + std::to_string(value) + ")";
  };
  if (selection.SalesmanID > 0)
    add(number("C.SalesmanID", selection.SalesmanID));
  if (selection.ItemID > 0)
    add(number("D.ItemID", selection.ItemID));
  if (selection.CustomerID > 0)
    add(number("I.CustomerID", selection.CustomerID));
  if (selection.ItemTypeID > 0)
    add(number("ItemTypeID", selection.ItemTypeID));
  if (selection.Year)
    add(number("GLYear", *selection.Year));
  if (selection.Period)
    add(number("GLPeriod", *selection.Period));
  if (!selection.InvoiceNo.empty()) {
    std::string quoted;
    // The invoice number is free text inside a quoted SQL string, so each apostrophe is doubled:
    // A'1 becomes A''1. Without this an apostrophe would end the string early.
    for (char c : selection.InvoiceNo) {
      quoted += c;
      if (c == '\'')
        quoted += c;
    }
    add("(InvoiceNo = '" + quoted + "')");
  }
  // Dates go in as parameters, not text. A parameter appears just for a date that is not 0, From
  // before To, and SelectSalesHistory binds in that same order.
  if (selection.DateFrom != 0 && selection.DateTo != 0)
    add("(I.InvoiceDate BETWEEN :DateFrom AND :DateTo)");
  else if (selection.DateFrom != 0)
    add("(I.InvoiceDate >= :DateFrom)");
  else if (selection.DateTo != 0)
    add("(I.InvoiceDate <= :DateTo)");
  return where;
}

// Prepares the query and leaves it closed; the caller opens it.
void SelectSalesHistory(kestro::TKESTROQuery& query, const TSalesHistorySelection& selection) {
  query.Close();
  std::vector<std::string> lines = query.SQL();
  // The query's own lines are kept apart from the two replaced below. A statement too short to
  // have an index 5 and 6 is replaced by the default one.
  if (lines.size() < 7)
    lines = SalesHistoryQueryLines();
  lines[1] = SalesHistoryFromLine(selection);
  lines[5] = SalesHistoryWhereLine(selection);
  query.SetSQL(lines);
  int position = 0;
  // Parameters are bound by position after SetSQL, since they belong to the new statement. With
  // both dates set, From is 0 and To is 1; with To alone, To is 0. This must stay in step with
  // SalesHistoryWhereLine.
  for (plat::TDateTime date : {selection.DateFrom, selection.DateTo})
    if (date != 0)
      query.Params()[position++].SetAsDateTime(date);
}

// --- The dialog ---------------------------------------------------------------------

TfrmSalesHistoryFilter::TfrmSalesHistoryFilter(TfrmQV7& main) : main_(main) {
  setWindowTitle(QStringLiteral("Sales History Filter"));
  auto* layout = new QVBoxLayout(this);
  auto* fields = new QGridLayout;
  auto addLabel = [&](const char* text, int row) {
    fields->addWidget(new QLabel(QString::fromLatin1(text), this), row, 0);
  };
  // Adds a labelled key box. Without a lookup module the table is null and the box stays empty, so
  // it reads as "no condition".
  auto addBox = [&](const char* name, const char* label, int row, kestro::TKESTROTable* table, const char* key,
                    const char* shown) {
    addLabel(label, row);
    auto* box = new QComboBox(this);
    box->setObjectName(QString::fromLatin1(name));
    box->installEventFilter(this);
    fields->addWidget(box, row, 1, 1, 3);
    if (table) {
      FillKeyedBox(box, table, key, shown);
      // Filling may leave an entry current; -1 makes the box start with nothing chosen.
      box->setCurrentIndex(-1);
    }
    return box;
  };
  TdmLookUps* lookUps = dmLookUps;
  cboSalesman_ = addBox("cboSalesman", "Salesman:", 0, lookUps ? lookUps->tblSalesman : nullptr, "SalesmanID",
                        "FullName");
  cboCustomer_ = addBox("cboCustomer", "Customer:", 1, lookUps ? lookUps->tblCustomer : nullptr, "CustomerID",
                        "CustomerName");
  cboItemType_ = addBox("cboItemType", "Item Type:", 2, lookUps ? lookUps->tblItemType : nullptr, "ItemTypeID",
                        "TypeName");
  addLabel("Item:", 3);
  editItem_ = new QLineEdit(this);
  editItem_->setObjectName(QStringLiteral("editItem"));
  editItem_->installEventFilter(this);
  fields->addWidget(editItem_, 3, 1);
  cboItem_ = new QComboBox(this);
  cboItem_->setObjectName(QStringLiteral("cboItem"));
  cboItem_->installEventFilter(this);
  fields->addWidget(cboItem_, 3, 2, 1, 2);
  if (lookUps) {
    FillKeyedBox(cboItem_, lookUps->tblItem, "ItemID", "ItemDescription");
    cboItem_->setCurrentIndex(-1);
  }
  // The last callback drops the date range before it supplies the fiscal year as the box's text,
  // because a year and a date range cannot be combined.
  const TAllNumberBox year = AddAllNumberRow(
      this, fields, 4, "Year:", "editYear", "chkYearAll", [this](bool up) { UpDownYearClick(up); },
      [this] {
        ClearDates();
        return QString::number(FiscalYear());
      });
  const TAllNumberBox period = AddAllNumberRow(
      this, fields, 5, "Period:", "editPeriod", "chkPeriodAll", [this](bool up) { UpDownPeriodClick(up); },
      [this] {
        ClearDates();
        return QStringLiteral("1");
      });
  editYear_ = year.Edit;
  chkYearAll_ = year.All;
  editPeriod_ = period.Edit;
  chkPeriodAll_ = period.All;
  // Typing a year or period drops the date range: the two exclude each other.
  for (QLineEdit* box : {editYear_, editPeriod_})
    connect(box, &QLineEdit::textEdited, this, [this] { ClearDates(); });
  int row = 6;
  // Makes the two date lines from the addresses of the member pointers, so both members are set
  // inside the loop. The bool tells From from To.
  for (auto [edit, button, label, name, buttonName] :
       {std::tuple{&editDateFrom_, true, "From:", "editDateFrom", "btnDateFrom"},
        std::tuple{&editDateTo_, false, "To:", "editDateTo", "btnDateTo"}}) {
    addLabel(label, row);
    *edit = new QLineEdit(this);
    (*edit)->setObjectName(QString::fromLatin1(name));
    (*edit)->installEventFilter(this);
    fields->addWidget(*edit, row, 1);
    auto* calendarButton = new QPushButton(QStringLiteral("..."), this);
    calendarButton->setObjectName(QString::fromLatin1(buttonName));
    // A plain copy for the lambda below: before C++20 a structured binding cannot be captured.
    const bool from = button;
    connect(calendarButton, &QPushButton::clicked, this, [this, from] { plat::Guard([&] { btnDateClick(from); }); });
    fields->addWidget(calendarButton, row, 2);
    ++row;
  }
  addLabel("Invoice no.:", row);
  editInvoiceNo_ = new QLineEdit(this);
  editInvoiceNo_->setObjectName(QStringLiteral("editInvoiceNo"));
  editInvoiceNo_->setMaxLength(10);
  fields->addWidget(editInvoiceNo_, row, 1);
  layout->addLayout(fields);

  // textEdited reports typing but not setText, so the text written by SetItemID does not come back
  // here. While the number is incomplete or unknown the item box is simply empty.
  connect(editItem_, &QLineEdit::textEdited, this, [this](const QString& text) {
    ChooseSalesHistoryKey(cboItem_, SalesHistoryItemOfNumber(plat::FromQString(text)));
  });
  // activated reports a choice by the user, not a change made by code, so choosing an item from a
  // typed number does not rewrite that number.
  connect(cboItem_, &QComboBox::activated, this, [this] { SetItemID(SelectedItemID()); });
  AddFilterButtons(
      this, layout, [this] { btnResetClick(); }, [this] { btnOKClick(); }, [this] { btnCancelClick(); });
  if (auto* ok = findChild<QPushButton*>(QStringLiteral("btnOK")))
    ok->setDefault(true);
}

// Falls back to 1997 when there is no company table or its year is below 1.
int TfrmSalesHistoryFilter::FiscalYear() const {
  const int year = main_.tblCompany ? main_.tblCompany->FieldByName("FiscalYear")->AsInteger() : 0;
  return year < 1 ? 1997 : year;
}

std::int32_t TfrmSalesHistoryFilter::SelectedSalesmanID() const { return SalesHistoryBoxKey(cboSalesman_); }
std::int32_t TfrmSalesHistoryFilter::SelectedItemID() const { return SalesHistoryBoxKey(cboItem_); }
std::int32_t TfrmSalesHistoryFilter::SelectedCustomerID() const { return SalesHistoryBoxKey(cboCustomer_); }
std::int32_t TfrmSalesHistoryFilter::SelectedItemTypeID() const { return SalesHistoryBoxKey(cboItemType_); }

void TfrmSalesHistoryFilter::SetSalesmanID(std::int32_t id) { ChooseSalesHistoryKey(cboSalesman_, id); }
void TfrmSalesHistoryFilter::SetCustomerID(std::int32_t id) { ChooseSalesHistoryKey(cboCustomer_, id); }
void TfrmSalesHistoryFilter::SetItemTypeID(std::int32_t id) { ChooseSalesHistoryKey(cboItemType_, id); }

void TfrmSalesHistoryFilter::SetItemID(std::int32_t id) {
  ChooseSalesHistoryKey(cboItem_, id);
  std::string number;
  // Tests the box, not the id passed in: an id that is not in the list leaves the box empty, and
  // the number is then emptied too.
  if (SelectedItemID() > 0 && dmLookUps) {
    const plat::Variant found = dmLookUps->tblItem->Lookup("ItemID", plat::Variant(id), "ItemNo");
    number = found.IsNullOrEmpty() ? std::string() : found.AsString();
  }
  editItem_->setText(plat::ToQString(number));
}

void TfrmSalesHistoryFilter::ClearDates() {
  dateFrom_ = dateTo_ = 0;
  ShowDates();
}

void TfrmSalesHistoryFilter::ShowDates() {
  for (QLineEdit* box : {editDateFrom_, editDateTo_})
    ShowDate(box);
}

void TfrmSalesHistoryFilter::ShowDate(QLineEdit* box) { ShowReportDate(box, DateOf(box), main_.DateLocale()); }

// Sets the texts as well as the ticks. setText does not emit textEdited, so the handler that
// clears the dates on typing does not run.
void TfrmSalesHistoryFilter::TickBothAll() {
  chkYearAll_->setChecked(true);
  chkPeriodAll_->setChecked(true);
  editYear_->setText(QString::fromLatin1(kAllText));
  editPeriod_->setText(QString::fromLatin1(kAllText));
}

// Stores one end of the range and resets year and period to All. A date of 0 leaves this end open;
// the two ends are not compared.
void TfrmSalesHistoryFilter::SetDateFrom(plat::TDateTime date) {
  dateFrom_ = date;
  TickBothAll();
  ShowDates();
}

void TfrmSalesHistoryFilter::SetDateTo(plat::TDateTime date) {
  dateTo_ = date;
  TickBothAll();
  ShowDates();
}

// Checks the typed number when the box is left. Empty text is accepted. An unknown number empties
// the item box, returns focus with the text selected and throws, so btnOKClick stops before it
// touches the query.
void TfrmSalesHistoryFilter::editItemExit() {
  const std::string text = plat::FromQString(editItem_->text());
  if (text.empty())
    return;
  const std::int32_t id = SalesHistoryItemOfNumber(text);
  if (id == 0) {
    cboItem_->setCurrentIndex(-1);
    editItem_->setFocus();
    editItem_->selectAll();
    throw plat::Exception("Item no. '" + text + "' not found");
  }
  // Chooses the item directly instead of through SetItemID, as the box already holds the right
  // number.
  ChooseSalesHistoryKey(cboItem_, id);
}

void TfrmSalesHistoryFilter::editDateEnter(QLineEdit* box) { EnterReportDateBox(box, DateOf(box), main_.DateLocale()); }

void TfrmSalesHistoryFilter::editDateExit(QLineEdit* box) { LeaveReportDateBox(box, DateOf(box), main_.DateLocale()); }

void TfrmSalesHistoryFilter::UpDownYearClick(bool up) {
  ClearDates();
  const int fiscal = main_.tblCompany ? main_.tblCompany->FieldByName("FiscalYear")->AsInteger() : 0;
  // Reads the company's year itself instead of calling FiscalYear, so a missing year is passed as
  // 0 and not as 1997.
  StepAllNumberBox({editYear_, chkYearAll_}, 0, 2050, fiscal > 0 ? fiscal : 0, up);
}

void TfrmSalesHistoryFilter::UpDownPeriodClick(bool up) {
  ClearDates();
  StepAllNumberBox({editPeriod_, chkPeriodAll_}, 1, 12, 1, up);
}

void TfrmSalesHistoryFilter::btnDateClick(bool from) {
  QLineEdit* box = from ? editDateFrom_ : editDateTo_;
  // With Ctrl+Enter the focus is still in the date box and its text has not been read yet. Leaving
  // the box by code stores that text first, so the calendar starts from the typed date.
  if (box->hasFocus())
    editDateExit(box);
  plat::TDateTime date = DateOf(box);
  // The date is a local copy, so a cancelled calendar changes nothing. A picked one goes through
  // the setter, which also resets year and period.
  if (PickReportDate(date, box, from ? "Date From" : "Date To", main_.DateLocale())) {
    if (from)
      SetDateFrom(date);
    else
      SetDateTo(date);
  }
  box->selectAll();
}

bool TfrmSalesHistoryFilter::eventFilter(QObject* watched, QEvent* event) {
  auto* box = qobject_cast<QLineEdit*>(watched);
  const bool dateBox = box && (box == editDateFrom_ || box == editDateTo_);
  if (event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    // Delete empties a box, which is how a single condition is removed. The item box shares its
    // choice with the number box, so both are cleared; otherwise the leftover number would choose
    // the item again on OK.
    if (key->key() == Qt::Key_Delete && qobject_cast<QComboBox*>(watched)) {
      static_cast<QComboBox*>(watched)->setCurrentIndex(-1);
      if (watched == cboItem_)
        editItem_->clear();
      return true;
    }
    if (dateBox) {
      // Tested before the ticks below, so opening the calendar does not by itself reset year and
      // period.
      const bool ctrlEnter = (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
                             (key->modifiers() & Qt::ControlModifier);
      if (ctrlEnter) {
        plat::Guard([&] { btnDateClick(box == editDateFrom_); });
        return true;
      }
      // A date and a year or period exclude each other.
      TickBothAll();
      if (key->text() == QLatin1String("+") || key->text() == QLatin1String("-")) {
        plat::Guard([&] {
          // A reference to the stored date, so the step below changes the dialog's own value. The
          // text is parsed first, so a date just typed is the one that moves.
          plat::TDateTime& date = DateOf(box);
          ParseReportDate(date, box, main_.DateLocale());
          // An empty box counts from today: + gives tomorrow and - gives yesterday.
          if (date == 0)
            date = plat::Today();
          date += key->text() == QLatin1String("+") ? 1 : -1;
          ShowDate(box);
        });
        return true;
      }
    }
  }
  if (dateBox && event->type() == QEvent::FocusIn)
    editDateEnter(box);
  // Focus loss is handled here but not swallowed; the event still goes on to QDialog::eventFilter
  // at the end.
  if (event->type() == QEvent::FocusOut) {
    if (dateBox)
      plat::Guard([&] { editDateExit(box); });
    AllWhenLeftEmpty(watched, {{editYear_, chkYearAll_}, {editPeriod_, chkPeriodAll_}});
    // The item number is not checked on the way to Cancel or Reset, since both replace it anyway
    // and an unknown number would pull the focus back.
    if (watched == editItem_ && !FocusGoingToCancelOrReset())
      plat::Guard([&] { editItemExit(); });
  }
  return QDialog::eventFilter(watched, event);
}

void TfrmSalesHistoryFilter::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Runs at the first showing, while there is no snapshot yet. Later showings keep the selection
  // the dialog was left with.
  if (!snapshot_) {
    // The first showing is the defaults' selection.
    chkYearAll_->setChecked(false);
    editYear_->setText(QString::number(FiscalYear()));
    chkPeriodAll_->setChecked(true);
    editPeriod_->setText(QString::fromLatin1(kAllText));
  }
  // Taken again at each showing, so Cancel returns to the state at the latest opening and not to
  // the defaults.
  snapshot_ = TSnapshot{SelectedSalesmanID(),
                        SelectedCustomerID(),
                        SelectedItemTypeID(),
                        SelectedItemID(),
                        chkYearAll_->isChecked(),
                        chkPeriodAll_->isChecked(),
                        editYear_->text(),
                        editPeriod_->text(),
                        editInvoiceNo_->text(),
                        dateFrom_,
                        dateTo_};
  editItem_->selectAll();
}

// Returns to the same defaults as the first showing: the fiscal year, all periods and no other
// condition. The snapshot stays as it is, so Cancel can still undo a reset.
void TfrmSalesHistoryFilter::btnResetClick() {
  SetSalesmanID(0);
  SetCustomerID(0);
  SetItemTypeID(0);
  SetItemID(0);
  chkYearAll_->setChecked(false);
  editYear_->setText(QString::number(FiscalYear()));
  chkPeriodAll_->setChecked(true);
  editPeriod_->setText(QString::fromLatin1(kAllText));
  editInvoiceNo_->clear();
  ClearDates();
  // Focus is moved just for a visible dialog, as a reset may also be called while it is hidden.
  if (isVisible())
    cboSalesman_->setFocus();
}

TSalesHistorySelection TfrmSalesHistoryFilter::Selection() {
  // Only whole numbers reach the statement: any other text in the year or
  // period box is refused here, before the query is touched.
  TSalesHistorySelection selection;
  const TYearAndPeriod read = ReadYearAndPeriod({editYear_, chkYearAll_}, {editPeriod_, chkPeriodAll_});
  selection.Year = read.Year;
  selection.Period = read.Period;
  selection.SalesmanID = SelectedSalesmanID();
  selection.ItemID = SelectedItemID();
  selection.CustomerID = SelectedCustomerID();
  selection.ItemTypeID = SelectedItemTypeID();
  selection.InvoiceNo = plat::FromQString(editInvoiceNo_->text());
  // These are the stored dates, not the text in the boxes, so a date still being typed must be
  // committed before this call, as btnOKClick does.
  selection.DateFrom = dateFrom_;
  selection.DateTo = dateTo_;
  return selection;
}

void TfrmSalesHistoryFilter::btnOKClick() {
  // Enter can trigger OK while the focus stays in a box, so no leave check has run. An item number
  // without a chosen item is checked here and throws if unknown, rather than being silently
  // dropped from the filter.
  if (!editItem_->text().isEmpty() && SelectedItemID() <= 0)
    editItemExit();
  // For the same reason, a date box that still has the focus is read into its stored date now.
  for (QLineEdit* box : {editDateFrom_, editDateTo_})
    if (box->hasFocus())
      editDateExit(box);
  // Read before the history window is looked up: refused year or period text throws here and
  // leaves the list as it was.
  const TSalesHistorySelection selection = Selection();
  plat::TCursorGuard hourglass;
  auto* history = dynamic_cast<TfrmSalesHistory*>(FindOrCreateModuleWindow("frmSalesHistory"));
  // Null when no window was returned or it is of another class; the dialog then stays open.
  if (!history)
    return;
  history->mnuFilter()->setChecked(selection.Any());
  kestro::TKESTROQuery& query = history->qryARInvDet();
  // The query is closed and rewritten here, so it has to be opened again before the window is
  // shown.
  SelectSalesHistory(query, selection);
  query.Open();
  ShowModuleWindow(history);
  cboSalesman_->setFocus();
  accept();
}

void TfrmSalesHistoryFilter::btnCancelClick() {
  if (snapshot_) {
    const TSnapshot& saved = *snapshot_;
    SetSalesmanID(saved.Salesman);
    SetCustomerID(saved.Customer);
    SetItemTypeID(saved.ItemType);
    SetItemID(saved.Item);
    // Ticks go back before texts, so the saved texts are what the boxes hold in the end.
    chkYearAll_->setChecked(saved.YearAll);
    chkPeriodAll_->setChecked(saved.PeriodAll);
    editYear_->setText(saved.Year);
    editPeriod_->setText(saved.Period);
    editInvoiceNo_->setText(saved.InvoiceNo);
    // The dates are assigned directly. SetDateFrom and SetDateTo would tick both All boxes and
    // overwrite the year and period just restored.
    dateFrom_ = saved.From;
    dateTo_ = saved.To;
    ShowDates();
  }
  // The dialog object is kept, so focus is put on the first box ready for the next showing.
  cboSalesman_->setFocus();
  reject();
}

}  // namespace qv7
