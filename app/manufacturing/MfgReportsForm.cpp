/*
 * Turns the choices made in the report wizard into a prepared report. TfrmMfgReports keeps the two
 * dates as values beside their edit boxes; Choice copies them and the other boxes into a
 * TMfgReportChoice, from which MakeMfgReport builds the matching form, narrows its query and
 * writes its heading. Most of the narrowing replaces SQL lines by number, so it depends on the
 * line layout of the query texts in the report classes. The run returned carries the form and a
 * separate Open function, which lets the query be opened after the patching is done.
 */
#include "app/manufacturing/MfgReportsForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <tuple>

#include "app/ledger/EntrySupport.h"
#include "app/ledger/SelectionBoxes.h"
#include "app/manufacturing/MfgStatusReports.h"
#include "app/manufacturing/MtlResUsageReports.h"
#include "app/purchase_orders/QuantityAvailableReport.h"
#include "app/shell/main/LookUpsData.h"
#include "app/shell/main/QV7Form.h"
#include "engine/components/KESTROParams.h"
#include "engine/query/KESTROQuery.h"
#include "platform/data/FormatSettings.h"
#include "platform/ui/FormSupport.h"
#include "platform/ui/Messages.h"
#include "platform/ui/TextBoundary.h"

namespace qv7 {

namespace {

// The order matters: SelectedOrderStatus takes the position plus one as the status number, so Work
// Sheet is 1, On Order 2, Completed 3 and Cancelled 4.
const char* const kOrderStatuses[] = {"Work Sheet", "On Order", "Completed", "Cancelled"};

std::string DateText(plat::TDateTime date) {
  return plat::FormatDateTime(kListDateFormat, date, plat::UserFormatSettings());
}

// A query's line replaced (the other lines kept in place).
void SetLine(kestro::TKESTROQuery& query, std::size_t line, const std::string& text) {
  std::vector<std::string> lines = query.SQL();
  lines.at(line) = text;
  query.SetSQL(lines);
}
const std::string& Line(kestro::TKESTROQuery& query, std::size_t line) { return query.SQL().at(line); }

// The date condition on Column with its parameters: BETWEEN both, >= From
// or <= To; empty without dates.
std::string DateCondition(const TMfgReportChoice& c, const std::string& column) {
  // A date of 0 counts as not given. The cases here must agree with SetDateParams, which fills the
  // parameters by position, and with MfgDateSelection, which words the same range for the heading.
  if (c.DateFrom > 0 && c.DateTo > 0)
    return column + " BETWEEN :DateFrom AND :DateTo";
  if (c.DateFrom > 0)
    return column + " >= :DateFrom";
  if (c.DateTo > 0)
    return column + " <= :DateTo";
  return {};
}

// The dates into the parameters of the patched text, by position.
void SetDateParams(kestro::TKESTROQuery& query, const TMfgReportChoice& c) {
  // The position moves on only for a date that is set: a lone DateTo goes into parameter 0, while
  // with both dates DateFrom takes 0 and DateTo 1. This relies on the date parameters being the
  // first ones in the query.
  int position = 0;
  for (plat::TDateTime date : {c.DateFrom, c.DateTo})
    if (date > 0)
      query.Params()[position++].SetAsDateTime(date);
}

// 'YYYY-MM-DD' of a date, for a literal in the text.
std::string SqlDate(plat::TDateTime date) {
  std::string quoted(1, '\'');
  quoted += plat::FormatDateTime("yyyy-mm-dd", date, plat::UserFormatSettings());
  quoted += '\'';
  return quoted;
}

// Line's condition appended with " AND " or started with "WHERE ".
void AddWhere(kestro::TKESTROQuery& query, std::size_t line, const std::string& condition) {
  const std::string& text = Line(query, line);
  // The joined string is finished before SetLine replaces the lines that text refers to. On an
  // empty line the condition (R.ItemID = 7) becomes WHERE (R.ItemID = 7), and a later one follows
  // it with AND.
  SetLine(query, line, text.empty() ? "WHERE " + condition : text + " AND " + condition);
}

void PatchUsage(TrptMtlResUsage& report, const TMfgReportChoice& c) {
  kestro::TKESTROQuery& q = report.qryMReceipt();
  if (c.Report == mrUsageByOrder) {
    // By order, the dates pick whole orders: a receipt qualifies as soon as some receipt of its
    // order falls in the range. The other usage reports test the receipt's own date.
    const std::string inRange = DateCondition(c, "ReceiptDate");
    if (!inRange.empty())
      SetLine(q, 6, "WHERE (R.OrderID IN (SELECT OrderID FROM MReceipt WHERE (" + inRange + ")))");
  } else {
    const std::string inRange = DateCondition(c, "R.ReceiptDate");
    if (!inRange.empty())
      SetLine(q, 6, "WHERE (" + inRange + ")");
  }
  // By item, the material and resource queries need the same range as the receipt query, or they
  // would take in receipts outside it. The dates go in as literals, so these two queries gain no
  // parameters that would have to be filled.
  if (c.Report == mrUsageByItem && (c.DateFrom > 0 || c.DateTo > 0)) {
    std::string literal;
    if (c.DateFrom > 0 && c.DateTo > 0)
      literal = " AND (MR.ReceiptDate BETWEEN " + SqlDate(c.DateFrom) + " AND " + SqlDate(c.DateTo) + ")";
    else if (c.DateFrom > 0)
      literal = " AND (MR.ReceiptDate >= " + SqlDate(c.DateFrom) + ")";
    else
      literal = " AND (MR.ReceiptDate <= " + SqlDate(c.DateTo) + ")";
    for (kestro::TKESTROQuery* lines : {&report.qryMtl(), &report.qryRes()})
      SetLine(*lines, 11, Line(*lines, 11) + literal);
  }
  std::string& selection = report.lblSelection->Text;
  if (c.ItemID != 0) {
    selection = "Item: " + c.Item;
    AddWhere(q, 6, "(R.ItemID = " + std::to_string(c.ItemID) + ")");
  }
  if (c.Report == mrUsageByOrder && c.WIP) {
    selection = selection.empty() ? "WIP" : "WIP   " + selection;
    AddWhere(q, 6, "(O.OrderStatus = 2)");
  }
  // Comes after the last text change, since the parameters are those of the patched text.
  SetDateParams(q, c);
}

void PatchResources(TMfgQueryReport& report, const TMfgReportChoice& c) {
  kestro::TKESTROQuery& q = report.Query();
  if (c.Report == mrUsageSummary) {
    const std::string inRange = DateCondition(c, "MR.ReceiptDate");
    if (!inRange.empty()) {
      SetLine(q, 1, "FROM MReceipt MR");
      SetLine(q, 2, "INNER JOIN MRecRes MRR ON MRR.ReceiptID = MR.ReceiptID");
      SetLine(q, 4, "WHERE (" + inRange + ")");
    }
    if (c.ResourceID != 0) {
      report.lblSelection->Text = "Resource: " + c.Resource;
      AddWhere(q, 4, "(MRR.ResourceID = " + std::to_string(c.ResourceID) + ")");
    }
  } else {
    const std::size_t line = c.Report == mrScheduling ? 5 : 4;
    const std::string inRange = DateCondition(c, "O.RequestedReceiptDate");
    if (!inRange.empty())
      SetLine(q, line, Line(q, line) + " AND (" + inRange + ")");
    if (c.ResourceID != 0) {
      report.lblSelection->Text = "Resource: " + c.Resource;
      SetLine(q, line, Line(q, line) + " AND (MOR.ResourceID = " + std::to_string(c.ResourceID) + ")");
    }
  }
  SetDateParams(q, c);
}

}  // namespace

const std::vector<const char*>& MfgReportNames() {
  static const std::vector<const char*> names = {"Manufacturing Order Status",
                                                 "Quantity Available (MRP)",
                                                 "Resource Scheduling",
                                                 "Resource Scheduling Summary",
                                                 "Material and Resource Usage by Receipt",
                                                 "Material and Resource Usage by Order",
                                                 "Material and Resource Usage by Item ",
                                                 "Resource Usage Summary"};
  return names;
}

std::string MfgDateSelection(plat::TDateTime from, plat::TDateTime to) {
  if (from > 0 && to > 0)
    return DateText(from) + " - " + DateText(to);
  if (from > 0)
    return "From: " + DateText(from);
  if (to > 0)
    return "To: " + DateText(to);
  return {};
}

// Each case takes the raw form pointer before moving the unique_ptr into run.Form. The move leaves
// the form at the same address, so Open works for as long as run.Form, or whoever takes it over,
// keeps the form alive.
TMfgReportRun MakeMfgReport(const kestro::TKESTRODatabase& database, const TMfgReportChoice& c) {
  TMfgReportRun run;
  switch (c.Report) {
    case mrOrderStatus: {
      auto report = std::make_unique<TrptMfgOrderStatus>(database);
      kestro::TKESTROQuery& q = report->qryMOrder();
      std::string& selection = report->lblSelection->Text;
      selection.clear();
      if (c.OrderStatus != 0) {
        selection = "Status: " + c.StatusText;
        SetLine(q, 2, "WHERE (O.OrderStatus = " + std::to_string(c.OrderStatus) + ")");
      }
      if (c.ItemID != 0) {
        // Must be read before AddWhere fills the line: it tells whether a status condition is
        // there and the item text has to follow it. Status 2 with item 7 gives WHERE
        // (O.OrderStatus = 2) AND (O.ItemID = 7).
        const bool more = !Line(q, 2).empty();
        selection = more ? selection + "     Item: " + c.Item : "Item: " + c.Item;
        AddWhere(q, 2, "(O.ItemID = " + std::to_string(c.ItemID) + ")");
      }
      TrptMfgOrderStatus* form = report.get();
      run.Open = [form] { form->Open(); };
      run.Form = std::move(report);
      break;
    }
    case mrQuantityAvailable: {
      auto report = std::make_unique<TrptQuantityAvailable>(database);
      // Cleared before the Select calls, which take the choices here in place of patched SQL
      // lines.
      report->lblSelection.clear();
      if (c.ItemTypeID != 0)
        report->SelectItemType(c.ItemTypeID, c.ItemType);
      if (c.ItemID != 0)
        report->SelectItem(c.ItemID, c.Item);
      report->SelectBelowMinimum(c.BelowMinimum);
      TrptQuantityAvailable* form = report.get();
      run.Open = [form] { form->OpenItems(); };
      run.Form = std::move(report);
      break;
    }
    case mrScheduling:
    case mrSchedSummary:
    case mrUsageSummary: {
      std::unique_ptr<TMfgQueryReport> report;
      if (c.Report == mrScheduling)
        report = std::make_unique<TrptResourceScheduling>(database);
      else if (c.Report == mrSchedSummary)
        report = std::make_unique<TrptResourceSchedSummary>(database);
      else
        report = std::make_unique<TrptResourceUsageSummary>(database);
      report->lblSelection->Text.clear();
      report->lblDateSelection->Text = MfgDateSelection(c.DateFrom, c.DateTo);
      PatchResources(*report, c);
      TMfgQueryReport* form = report.get();
      run.Open = [form] { form->Open(); };
      run.Form = std::move(report);
      break;
    }
    // The three usage reports land here, and so does a number without a case of its own, which is
    // then treated as usage by receipt.
    default: {
      const TUsageBy by = c.Report == mrUsageByOrder  ? TUsageBy::Order
                          : c.Report == mrUsageByItem ? TUsageBy::Item
                                                      : TUsageBy::Receipt;
      auto report = std::make_unique<TrptMtlResUsage>(database, by, ScreenScale);
      report->lblSelection->Text.clear();
      report->lblDateSelection->Text = MfgDateSelection(c.DateFrom, c.DateTo);
      PatchUsage(*report, c);
      TrptMtlResUsage* form = report.get();
      run.Open = [form] { form->OpenQueries(); };
      run.Form = std::move(report);
      break;
    }
  }
  return run;
}

// --- The wizard -------------------------------------------------------------------------

TfrmMfgReports::TfrmMfgReports(TfrmQV7& main) : TReportWizard(main, "Manufacturing Reports", MfgReportNames()) {
  setObjectName(QStringLiteral("frmMfgReports"));
  auto* options = new QGridLayout(PanelOptions());
  options->addWidget(lblReportTitle(), 0, 0, 1, 3);
  int row = 1;
  // Puts a caption and up to three widgets into one holder, which is returned so that ShowOptions
  // can switch the row as a unit. The widgets are created without a parent and become the holder's
  // children here, which settles who deletes them.
  auto addRow =
      [&](const char* labelName, const char* label, QWidget* field, QWidget* extra = nullptr, QWidget* more = nullptr) {
    auto* holder = new QWidget(PanelOptions());
    auto* line = new QHBoxLayout(holder);
    line->setContentsMargins(0, 0, 0, 0);
    auto* caption = new QLabel(QString::fromLatin1(label), holder);
    caption->setObjectName(QString::fromLatin1(labelName));
    line->addWidget(caption);
    for (QWidget* widget : {field, extra, more})
      if (widget) {
        widget->setParent(holder);
        line->addWidget(widget);
      }
    options->addWidget(holder, row++, 0, 1, 3);
    return holder;
  };
  auto combo = [](const char* name) {
    auto* box = new QComboBox;
    box->setObjectName(QString::fromLatin1(name));
    return box;
  };
  cboOrderStatus_ = combo("cboOrderStatus");
  for (const char* status : kOrderStatuses)
    cboOrderStatus_->addItem(QString::fromLatin1(status));
  rowStatus_ = addRow("lblOrderStatus", "Status:", cboOrderStatus_);
  cboItemType_ = combo("cboItemType");
  rowItemType_ = addRow("lblItemType", "Item Type:", cboItemType_);
  cboItem_ = combo("cboItem");
  chkBelowMin_ = new QCheckBox(QStringLiteral("Below Minimum"));
  chkBelowMin_->setObjectName(QStringLiteral("chkBelowMin"));
  rowItem_ = addRow("lblItem", "Item:", cboItem_);
  options->addWidget(chkBelowMin_, row++, 0, 1, 3);
  cboResource_ = combo("cboResource");
  rowResource_ = addRow("lblResource", "Resource:", cboResource_);
  auto dateRow = [&](const char* labelName, const char* label, const char* editName, const char* buttonName, bool from,
                     QWidget* more) {
    auto* edit = new QLineEdit;
    edit->setObjectName(QString::fromLatin1(editName));
    auto* button = new QPushButton(QStringLiteral("..."));
    button->setObjectName(QString::fromLatin1(buttonName));
    // Copies from by value, because dateRow has long returned when the button is clicked.
    connect(button, &QPushButton::clicked, this, [this, from] { plat::Guard([&] { btnDateClick(from); }); });
    edit->installEventFilter(this);
    QWidget* holder = addRow(labelName, label, edit, button, more);
    return std::make_pair(edit, holder);
  };
  chkWIP_ = new QCheckBox(QStringLiteral("WIP"));
  chkWIP_->setObjectName(QStringLiteral("chkWIP"));
  std::tie(editDateFrom_, rowFrom_) = dateRow("lblDateFrom", "From:", "editDateFrom", "btnDateFrom", true, chkWIP_);
  std::tie(editDateTo_, rowTo_) = dateRow("lblDateTo", "To:", "editDateTo", "btnDateTo", false, nullptr);
  for (QComboBox* box : {cboOrderStatus_, cboItemType_, cboItem_, cboResource_})
    box->installEventFilter(this);
  FinishWizard();
}

int TfrmMfgReports::SelectedItemID() const { return ChosenReportID(cboItem_); }
int TfrmMfgReports::SelectedItemTypeID() const { return ChosenReportID(cboItemType_); }
int TfrmMfgReports::SelectedResourceID() const { return ChosenReportID(cboResource_); }
// With nothing chosen the index is -1 and the result 0, which MakeMfgReport takes as no status
// condition.
int TfrmMfgReports::SelectedOrderStatus() const { return cboOrderStatus_->currentIndex() + 1; }

TMfgReportChoice TfrmMfgReports::Choice() const {
  TMfgReportChoice c;
  c.Report = ChosenReport();
  c.OrderStatus = SelectedOrderStatus();
  c.StatusText = plat::FromQString(cboOrderStatus_->currentText());
  c.ItemTypeID = SelectedItemTypeID();
  c.ItemType = plat::FromQString(cboItemType_->currentText());
  c.ItemID = SelectedItemID();
  c.Item = plat::FromQString(cboItem_->currentText());
  c.ResourceID = SelectedResourceID();
  c.Resource = plat::FromQString(cboResource_->currentText());
  c.DateFrom = dateFrom_;
  c.DateTo = dateTo_;
  c.WIP = chkWIP_->isChecked();
  c.BelowMinimum = chkBelowMin_->isChecked();
  return c;
}

void TfrmMfgReports::ResetOptions() {
  if (dmLookUps) {
    FillKeyedBox(cboItemType_, dmLookUps->tblItemType, "ItemTypeID", "TypeName");
    FillKeyedBox(cboItem_, dmLookUps->tblItem, "ItemID", "ItemDescription");
    FillKeyedBox(cboResource_, dmLookUps->tblResource, "ResourceID", "ResourceName");
  }
  for (QComboBox* box : {cboItemType_, cboItem_, cboResource_})
    box->setCurrentIndex(-1);
  // Index 1 is On Order, status 2; unlike the three boxes above, this one starts with a choice.
  cboOrderStatus_->setCurrentIndex(1);
  chkBelowMin_->setChecked(false);
  // The values are cleared along with their boxes. Left set, they would still narrow the next
  // report, since Choice reads the values and not the text.
  dateFrom_ = dateTo_ = 0;
  editDateFrom_->clear();
  editDateTo_->clear();
}

void TfrmMfgReports::ShowOptions(int report) {
  const bool usage = report == mrUsageByReceipt || report == mrUsageByOrder || report == mrUsageByItem;
  const bool resource = report == mrScheduling || report == mrSchedSummary || report == mrUsageSummary;
  const struct {
    QWidget* Row;
    bool Shown;
  } rows[] = {{rowStatus_, report == mrOrderStatus},
              {rowItemType_, report == mrQuantityAvailable},
              {rowItem_, report == mrOrderStatus || report == mrQuantityAvailable || usage},
              {chkBelowMin_, report == mrQuantityAvailable},
              {rowResource_, resource},
              {rowFrom_, usage || resource},
              {rowTo_, usage || resource},
              {chkWIP_, report == mrUsageByOrder}};
  // The WIP box is a child of the From row and can be seen only while that row is shown. Usage by
  // order shows both. The Below Minimum box lies outside the item row and so needs its own entry.
  for (const auto& row : rows) {
    row.Row->setVisible(row.Shown);
    row.Row->setEnabled(row.Shown);
  }
  lblReportTitle()->setContentsMargins(report == mrUsageByReceipt ? 5 : 12, 0, 0, 0);
  QWidget* focus = report == mrOrderStatus         ? static_cast<QWidget*>(cboOrderStatus_)
                   : report == mrQuantityAvailable ? static_cast<QWidget*>(cboItemType_)
                   : resource                      ? static_cast<QWidget*>(cboResource_)
                                                   : static_cast<QWidget*>(cboItem_);
  focus->setFocus();
}

void TfrmMfgReports::ReadFocusedBox() {
  // A date box that still has the focus has not been through editDateExit, so its typed text is
  // read here; otherwise the report would use the date stored before.
  if (editDateFrom_->hasFocus())
    ParseReportDate(dateFrom_, editDateFrom_, main_.DateLocale());
  else if (editDateTo_->hasFocus())
    ParseReportDate(dateTo_, editDateTo_, main_.DateLocale());
  for (QComboBox* box : {cboItemType_, cboItem_, cboResource_})
    box->hidePopup();
}

TReportWizard::TWizardRun TfrmMfgReports::MakeReport(int report) {
  TMfgReportChoice choice = Choice();
  // The report number passed in wins over the one Choice read from the wizard.
  choice.Report = report;
  TMfgReportRun run = MakeMfgReport(main_.Database(), choice);
  return {std::move(run.Form), std::move(run.Open)};
}

void TfrmMfgReports::editDateEnter(QLineEdit* box) { EnterReportDateBox(box, DateOf(box), main_.DateLocale()); }

void TfrmMfgReports::editDateExit(QLineEdit* box) { LeaveReportDateBox(box, DateOf(box), main_.DateLocale()); }

void TfrmMfgReports::editDateStep(QLineEdit* box, int days) {
  plat::TDateTime& date = DateOf(box);
  // Typed text is read first, so the step counts from what the box shows. With no date set it
  // counts from today: plus gives tomorrow and minus yesterday.
  ParseReportDate(date, box, main_.DateLocale());
  if (!(date > 0))
    date = WizardToday();
  date += days;
  ShowReportDate(box, date, main_.DateLocale());
}

void TfrmMfgReports::btnDateClick(bool from) {
  QLineEdit* box = from ? editDateFrom_ : editDateTo_;
  // Ctrl+Enter arrives with the focus still in the box, before editDateExit has stored the typed
  // text, so that text is read before the picker is given the date.
  if (box->hasFocus())
    ParseReportDate(DateOf(box), box, main_.DateLocale());
  PickReportDate(DateOf(box), box, from ? "Date From" : "Date To", main_.DateLocale());
  editDateEnter(box);
}

bool TfrmMfgReports::eventFilter(QObject* watched, QEvent* event) {
  auto* box = qobject_cast<QLineEdit*>(watched);
  const bool dateBox = box && (box == editDateFrom_ || box == editDateTo_);
  if (event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (dateBox) {
      if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && (key->modifiers() & Qt::ControlModifier)) {
        plat::Guard([&] { btnDateClick(box == editDateFrom_); });
        return true;
      }
      // The sign keys are consumed, so they step the date by one day and do not end up as text in
      // the box.
      if (key->text() == QLatin1String("+") || key->text() == QLatin1String("-")) {
        plat::Guard([&] { editDateStep(box, key->text() == QLatin1String("+") ? 1 : -1); });
        return true;
      }
    }
  }
  if (dateBox && event->type() == QEvent::MouseButtonDblClick) {
    plat::Guard([&] { btnDateClick(box == editDateFrom_); });
    return true;
  }
  // Focus events are not consumed here but still go on to the base filter, because the line edit
  // needs them itself for its cursor.
  if (dateBox && event->type() == QEvent::FocusIn)
    editDateEnter(box);
  if (dateBox && event->type() == QEvent::FocusOut)
    plat::Guard([&] { editDateExit(box); });
  return TReportWizard::eventFilter(watched, event);
}

}  // namespace qv7
