/*
 * Shows the vouchers in a grid with menus, toolbar and popup that start their entry, copy,
 * deletion, posting and printing, and adds the filter dialog, the find dialog and the list
 * printout. The window, both dialogs and several commands work on the one table tblJV_: its cursor
 * is the selected voucher, and its index and filter decide what is shown. Commands that change
 * vouchers elsewhere refresh that table afterwards. The printout opens a second table of the same
 * make and takes over the list's index and filter, so printing leaves the user's row alone.
 */
#include "app/ledger/JVsForm.h"

#include <QAction>
#include <QActionGroup>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QToolBar>
#include <QVBoxLayout>

#include "app/ledger/EntrySupport.h"
#include "app/ledger/JVForm.h"
#include "app/ledger/MasterList.h"
#include "app/ledger/JVRecord.h"
#include "app/ledger/JVReport.h"
#include "app/ledger/JVsPostForm.h"
#include "app/ledger/PickerSupport.h"
#include "app/ledger/ReportSupport.h"
#include "app/shell/main/DialogButtons.h"
#include "app/shell/main/LookUpsData.h"
#include "app/shell/main/QV7Form.h"
#include "app/shell/main/ShellServices.h"
#include "engine/components/KESTROTable.h"
#include "engine/query/KESTROQuery.h"
#include "platform/data/DataSource.h"
#include "platform/data/StandardFields.h"
#include "platform/ui/DBGrid.h"
#include "platform/ui/FormSupport.h"
#include "platform/ui/Messages.h"
#include "platform/ui/TextBoundary.h"

namespace qv7 {

namespace {

// The two arrays run in parallel: the combo box is filled from kSources in order, and its index
// then picks the condition in kSourceFilters. An entry added or moved in one needs the same in the
// other, and JVsFilterText checks the index against the count of 5.
const char* const kSources[] = {"AP Invoices", "AP Cheques", "AR Invoices", "AR Payments", "GL JVs"};
const char* const kSourceFilters[] = {"(Source = 'AP') AND (TransType = 'Inv')",
                                      "(Source = 'AP') AND (TransType = 'Chq')",
                                      "(Source = 'AR') AND (TransType = 'Inv')",
                                      "(Source = 'AR') AND (TransType = 'Pmt')", "(Source = 'GL')"};

// Digits only, so a sign, a blank or an unfilled mask position such as "5_" gives no number. The
// limit of 9 characters keeps std::stoi in range, as 999,999,999 still fits an int. "05" gives 5.
std::optional<int> WholeNumber(const std::string& text) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 9)
    return std::nullopt;
  return std::stoi(text);
}

// Locates the first row of List, in its current order, whose Fields hold
// Values: the engine's locate may land on any of several matches.
bool LocateFirst(plat::TDataSet& list, const std::string& fields, const std::vector<plat::Variant>& values) {
  // A search on one field takes the plain value; several fields take an array with the values in
  // the order of the field names.
  const plat::Variant key = values.size() == 1 ? values[0] : plat::Variant::Array(values);
  if (!list.Locate(fields, key, {}))
    return false;
  std::vector<plat::TField*> columns;
  // For "GLYear;GLPeriod" the first pass ends at 6 and takes "GLYear", the second starts at 7 and
  // ends at the length, 15, and takes "GLPeriod"; start is then 16 and the loop stops.
  for (std::size_t start = 0; start <= fields.size();) {
    const std::size_t end = std::min(fields.find(';', start), fields.size());
    columns.push_back(list.FieldByName(fields.substr(start, end - start)));
    start = end + 1;
  }
  // Compares as integers, so this helper suits integer fields only. Columns and values must be
  // given in the same order.
  auto matches = [&] {
    for (std::size_t i = 0; i < columns.size(); ++i)
      if (columns[i]->AsInteger() != values[i].AsInteger())
        return false;
    return true;
  };
  // Keeps the grid from following each step of the walk. The controls are enabled again on both
  // ways out, as a failing Prior would otherwise leave the grid frozen.
  list.DisableControls();
  try {
    while (!list.Bof()) {
      list.Prior();
      if (list.Bof())
        break;
      // Walks back over adjacent matching rows. The first row that does not match is one too far,
      // so Next returns to the match after it; on reaching the start of the table, the cursor is
      // already on the first row and stays there.
      if (!matches()) {
        list.Next();
        break;
      }
    }
  } catch (...) {
    list.EnableControls();
    throw;
  }
  list.EnableControls();
  return true;
}

}  // namespace

// Builds the table for both the list window and its printout, so the two share fields, formats and
// starting order. It comes back closed, and the caller opens it or has it opened.
std::unique_ptr<kestro::TKESTROTable> JVListTable(const kestro::TKESTRODatabase& database,
                                                  const std::string& component) {
  auto table = LedgerTable(database, component, "JV.DAT");
  table->SetIndexName("PeriodJVNumberDESC");
  AddSchemaFields(*table, "JV",
                  "JVID;GLYear;GLPeriod;JVNumber;Source;TransType;TransDate;TransDescription;VendorID;APInvoiceID;"
                  "ChequeID;CustomerID;ARInvoiceID;PaymentID;JVAmount;Posted;AutoReverse");
  // The sizes fit "12/2024" with 7 characters and "AP Inv" with 6. The calculation below cuts
  // longer texts to the same lengths, so a size changed here has to be changed there too.
  table->AddField<plat::TStringField>("Periodppyyyy", plat::fkCalculated, 7);
  table->AddField<plat::TStringField>("SourceType", plat::fkCalculated, 6);
  if (auto* amount = dynamic_cast<plat::TCurrencyField*>(table->FieldByName("JVAmount")))
    amount->SetDisplayFormat(kMoneyFormat);
  if (auto* date = dynamic_cast<plat::TDateTimeField*>(table->FieldByName("TransDate")))
    date->SetDisplayFormat(kListDateFormat);
  if (auto* posted = dynamic_cast<plat::TBooleanField*>(table->FieldByName("Posted")))
    posted->SetDisplayValues("Yes;No");
  table->OnCalcFields = [](plat::TDataSet& jv) {
    jv.FieldByName("Periodppyyyy")
        ->SetAsString((jv.FieldByName("GLPeriod")->AsString() + "/" + jv.FieldByName("GLYear")->AsString()).substr(0, 7));
    jv.FieldByName("SourceType")
        ->SetAsString((jv.FieldByName("Source")->AsString() + " " + jv.FieldByName("TransType")->AsString()).substr(0, 6));
  };
  return table;
}

// Source is the combo's index, with -1 for no choice; Posted is 0 for yes, 1 for no and 2 for
// both. Source 1 with Posted 1 gives "(Source = 'AP') AND (TransType = 'Chq') AND (Posted =
// false)", while -1 with 2 gives an empty text, meaning no condition.
std::string JVsFilterText(int source, int posted) {
  std::string text = source >= 0 && source < 5 ? kSourceFilters[source] : "";
  if (posted != 2) {
    if (!text.empty())
      text += " AND ";
    text += posted == 0 ? "(Posted = true)" : "(Posted = false)";
  }
  return text;
}

// Moves List to the voucher asked for by period, by number or by both. Returns false when neither
// was given, and raises when something was given but not found, so the caller can tell the two
// apart.
bool FindJV(plat::TDataSet& list, const std::string& periodText, const std::string& numberText) {
  std::optional<int> period, year;
  // Reads by fixed positions: "05/2024" gives period 5 from the first two characters and year 2024
  // from the four after the slash. If either part is incomplete, the period as a whole counts as
  // not given.
  if (periodText.size() >= 7) {
    period = WholeNumber(periodText.substr(0, 2));
    year = WholeNumber(periodText.substr(3, 4));
  }
  const bool hasPeriod = period && year;
  const std::optional<int> number = WholeNumber(numberText);
  // Text that is not a whole number cannot match, so it is reported as not found instead of being
  // taken for an empty box.
  if (!numberText.empty() && !number)
    throw plat::Exception("JV '" + numberText + "' not found");
  if (number && hasPeriod) {
    if (!list.Locate("GLYear;GLPeriod;JVNumber", plat::Variant::Array({*year, *period, *number}), {}))
      throw plat::Exception("JV '" + numberText + "' not found in period '" + periodText + "'");
    return true;
  }
  if (hasPeriod) {
    // A period usually holds several vouchers, so this goes through LocateFirst and not a plain
    // Locate, which could land in the middle of them.
    if (!LocateFirst(list, "GLYear;GLPeriod", {plat::Variant(*year), plat::Variant(*period)}))
      throw plat::Exception("No JVs found in period '" + periodText + "'");
    return true;
  }
  if (number) {
    // The same number can occur in more than one period, hence LocateFirst here as well.
    if (!LocateFirst(list, "JVNumber", {plat::Variant(*number)}))
      throw plat::Exception("JV '" + numberText + "' not found");
    return true;
  }
  return false;
}

TfrmJVs::TfrmJVs(TfrmQV7& main) : main_(main) {
  setWindowTitle(QStringLiteral("Journal Vouchers"));
  tblJV_ = JVListTable(main_.Database(), "tblJV");
  tblJV_->OnEditError = [this](plat::TDataSet& ds, plat::EDatabaseError& e, plat::TDataAction& action) {
    main_.EditError(ds, e, action);
  };
  tblJV_->Open();
  dsJV_ = std::make_unique<plat::TDataSource>(tblJV_.get());

  auto* layout = new QVBoxLayout(this);
  auto* menus = new QMenuBar(this);
  layout->setMenuBar(menus);
  QMenu* file = menus->addMenu(QStringLiteral("&File"));
  AddItem(file, "mnuPrint", "&Print List...", [this] { mnuPrintClick(); });
  AddItem(file, "mnuPrintJV", "Print Selected &JV...", [this] { mnuPrintJVClick(); });
  AddItem(file, "mnuExit", "E&xit", [this] { close(); });
  QMenu* records = menus->addMenu(QStringLiteral("&Records"));
  QAction* newItem = AddItem(records, "mnuNew", "&New", [this] { mnuNewClick(); });
  QAction* editItem = AddItem(records, "mnuEdit", "&Edit", [this] { mnuEditClick(); });
  QAction* deleteItem = AddItem(records, "mnuDelete", "&Delete", [this] { mnuDeleteClick(); });
  QAction* copyItem = AddItem(records, "mnuCopy", "&Copy", [this] { mnuCopyClick(); });
  QAction* findItem =
      AddItem(records, "mnuFind", "&Find...", [this] { btnFindClick(); }, QKeySequence(Qt::CTRL | Qt::Key_F));
  AddItem(records, "mnuPost", "&Post...", [this] { mnuPostClick(); });
  QAction* unpostItem = AddItem(records, "mnuUnpost", "&Unpost Selected JV", [this] { mnuUnpostClick(); });
  QMenu* view = menus->addMenu(QStringLiteral("&View"));
  mnuFilter_ = AddItem(view, "mnuFilter", "&Filter...", [this] { mnuFilterClick(); });
  mnuFilter_->setCheckable(true);
  QMenu* sort = view->addMenu(QStringLiteral("&Sort by"));
  QMenu* byPeriod = sort->addMenu(QStringLiteral("&Period"));
  mnuSortPeriodAscending_ =
      AddItem(byPeriod, "mnuSortPeriodAscending", "&Ascending", [this] { mnuSortPeriodAscendingClick(); });
  mnuSortPeriodDescending_ =
      AddItem(byPeriod, "mnuSortPeriodDescending", "&Descending", [this] { mnuSortPeriodDescendingClick(); });
  mnuSortJVno_ = AddItem(sort, "mnuSortJVno", "&JV no.", [this] { mnuSortJVnoClick(); });
  // The group makes the three sort items exclusive, so checking one clears the others.
  auto* sortGroup = new QActionGroup(this);
  for (QAction* item : {mnuSortPeriodAscending_, mnuSortPeriodDescending_, mnuSortJVno_}) {
    item->setCheckable(true);
    sortGroup->addAction(item);
  }
  // Has to agree with the index JVListTable sets, "PeriodJVNumberDESC", as no sort command has run
  // yet.
  mnuSortPeriodDescending_->setChecked(true);
  AddItem(view, "mnuRefresh", "&Refresh", [this] { mnuRefreshClick(); }, QKeySequence(Qt::Key_F5));
  QMenu* help = menus->addMenu(QStringLiteral("&Help"));
  AddItem(help, "mnuHelp", "JVs &Help", [] { Desktop().ShowHelp(kJVsHelpContext); });

  auto* toolbar = new QToolBar(this);
  const struct {
    const char* Caption;
    QAction* Item;
  } buttons[] = {{"New", newItem},       {"Edit", editItem}, {"Delete", deleteItem},
                 {"Filter", mnuFilter_}, {"Find", findItem}, {"Copy", copyItem}};
  for (const auto& button : buttons) {
    QAction* tool = toolbar->addAction(QString::fromLatin1(button.Caption));
    tool->setObjectName(QStringLiteral("btn") + QString::fromLatin1(button.Caption));
    // Toolbar buttons trigger the menu item instead of calling the handler, so both ways run the
    // same code, including the guard that AddItem puts around it.
    connect(tool, &QAction::triggered, button.Item, &QAction::trigger);
  }
  layout->addWidget(toolbar);

  grid_ = new plat::TDBGrid(this);
  grid_->setObjectName(QStringLiteral("DBGrid1"));
  grid_->SetOptions(plat::dgTitles | plat::dgIndicator | plat::dgColLines | plat::dgRowLines | plat::dgRowSelect |
                    plat::dgAlwaysShowSelection | plat::dgConfirmDelete);
  grid_->SetReadOnly(true);
  grid_->SetDataSource(dsJV_.get());
  const struct {
    const char* Field;
    const char* Title;
    int Width;
  } columns[] = {{"Periodppyyyy", "Period", 55}, {"JVNumber", "JV no.", 60},       {"SourceType", "Source", 50},
                 {"TransDate", "Date", 65},      {"TransDescription", "Description", 250},
                 {"JVAmount", "Amount", 85},     {"Posted", "Posted", 45}};
  int width = 0;
  for (const auto& column : columns) {
    plat::TColumn& added = grid_->AddColumn(column.Field);
    added.SetTitle(column.Title);
    added.SetWidth(Scaled(column.Width));
    width += Scaled(column.Width);
  }
  grid_->OnDblClick = [this](plat::TDBGrid&) { mnuEditClick(); };
  grid_->OnKeyPress = [this](plat::TDBGrid&, char& key) {
    if (key == '\r') {
      // Clears the key so that Enter is used up here and the grid does not act on it as well.
      key = 0;
      plat::Guard([&] { mnuEditClick(); });
    }
  };
  grid_->setContextMenuPolicy(Qt::ActionsContextMenu);
  // The popup gets actions of its own, which allows captions without the menu's wording, but each
  // one triggers the menu item and so behaves the same.
  for (const auto& [caption, item] :
       {std::pair{"New", newItem}, std::pair{"Edit", editItem}, std::pair{"Delete", deleteItem},
        std::pair{"Copy", copyItem}, std::pair{"Unpost", unpostItem}}) {
    auto* popup = new QAction(QString::fromLatin1(caption), grid_);
    connect(popup, &QAction::triggered, item, &QAction::trigger);
    grid_->addAction(popup);
  }
  auto* printPopup = new QAction(QStringLiteral("Print..."), grid_);
  connect(printPopup, &QAction::triggered, this, [this] { plat::Guard([&] { mnuPrintJVClick(); }); });
  grid_->addAction(printPopup);
  layout->addWidget(grid_);
  // Makes the window wide enough for the columns, adding one pixel per column. Unscaled, the
  // widths sum to 610, and with 7 columns the result is 610 + 7 + 16 + 4 = 637.
  resize(width + static_cast<int>(std::size(columns)) + Scaled(16) + 4, height());
  plat::PrepareWindow(this, 1.0);
}

TfrmJVs::~TfrmJVs() {
  // Deleted by hand because Qt would delete this child only in the base class destructor, after
  // the members are gone; the grid would then outlive the data source and table it is attached to.
  delete grid_;
  tblJV_->Close();
}

// Each menu command goes through plat::Guard here, so handlers may raise without guarding
// themselves. The callable is moved into the connection, which keeps it for as long as the item
// can be triggered.
QAction* TfrmJVs::AddItem(QMenu* menu, const char* name, const char* caption, std::function<void()> run,
                          const QKeySequence& keys) {
  QAction* item = menu->addAction(QString::fromLatin1(caption));
  item->setObjectName(QString::fromLatin1(name));
  item->setShortcut(keys);
  connect(item, &QAction::triggered, this, [run = std::move(run)] { plat::Guard(run); });
  return item;
}

plat::TDataSet* TfrmJVs::DataSetNamed(const std::string& name) { return name == "tblJV" ? tblJV_.get() : nullptr; }

// Also called by the filter dialog after it has changed the filter, so the cursor returns to the
// first row and the window title follows the check mark.
void TfrmJVs::FormShow() {
  grid_->setFocus();
  tblJV_->First();
  setWindowTitle(mnuFilter_->isChecked() ? QStringLiteral("Journal Vouchers (Filtered)")
                                         : QStringLiteral("Journal Vouchers"));
}

void TfrmJVs::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  ShowListWindow(this, grid_, 12, sized_, [this] { FormShow(); });
  // Prepares the print query, and runs it once if the list has a row, when the window is idle, so
  // the first printout need not wait for it. If the query exists already, from an earlier show or
  // a printout, there is nothing to do.
  PrepareWhenIdle(this, [this] {
    if (printQuery_)
      return;
    kestro::TKESTROQuery& query = PrintQuery();
    if (!tblJV_->IsEmpty())
      RunJVQueryOnce(query, tblJV_->FieldByName("JVID")->AsInteger());
  });
}

// Makes the query on first use and keeps it for later printouts, so printing also works before the
// idle preparation has run.
kestro::TKESTROQuery& TfrmJVs::PrintQuery() {
  if (!printQuery_)
    printQuery_ = NewJVQuery(main_.Database());
  return *printQuery_;
}

// Prepare must run first: the object name is made from the JVID the entry window's table stands
// on, so voucher 57 gives "frmJV57".
TfrmJV* TfrmJVs::OpenEntry(const std::function<void(TfrmJV&)>& prepare) {
  return OpenListEntry<TfrmJV>(main_, [&](TfrmJV& window) {
    prepare(window);
    window.setObjectName(QStringLiteral("frmJV%1").arg(window.tblJV().FieldByName("JVID")->AsInteger()));
  });
}

TfrmJV* TfrmJVs::mnuNewClick() {
  return OpenEntry([](TfrmJV& window) { window.NewVoucher(); });
}

TfrmJV* TfrmJVs::mnuEditClick() {
  // With no current voucher, as in an empty list, Edit starts a new one instead.
  if (tblJV_->FieldByName("JVID")->IsNull())
    return mnuNewClick();
  const std::int32_t jvid = tblJV_->FieldByName("JVID")->AsInteger();
  return OpenEntry([jvid](TfrmJV& window) {
    // The list may still show a voucher deleted elsewhere since its last refresh; the entry window
    // then reports it missing, and this turns that into an error.
    if (!window.OpenVoucher(jvid))
      plat::DatabaseError("JV not found");
  });
}

TfrmJV* TfrmJVs::mnuCopyClick() {
  if (tblJV_->IsEmpty())
    return nullptr;
  TfrmJV* copy = ShowCopiedJV(main_, tblJV_->FieldByName("JVID")->AsInteger());
  tblJV_->Refresh();
  return copy;
}

void TfrmJVs::mnuDeleteClick() {
  if (tblJV_->IsEmpty())
    return;
  AskDeleteJV(main_.Database(), tblJV_->FieldByName("JVID")->AsInteger());
  // Reached only when the deletion went through; a cancelled question or a refusal leaves by
  // exception before it.
  tblJV_->Refresh();
}

void TfrmJVs::mnuPrintJVClick() {
  if (tblJV_->IsEmpty())
    return;
  PrintJV(main_, PrintQuery(), tblJV_->FieldByName("JVID")->AsInteger());
}

void TfrmJVs::Sort(const char* indexName, QAction* checked) { SortList(*tblJV_, indexName, checked); }

void TfrmJVs::mnuSortPeriodAscendingClick() { Sort("PeriodJVNumber", mnuSortPeriodAscending_); }
void TfrmJVs::mnuSortPeriodDescendingClick() { Sort("PeriodJVNumberDESC", mnuSortPeriodDescending_); }
void TfrmJVs::mnuSortJVnoClick() { Sort("JVNumber", mnuSortJVno_); }

void TfrmJVs::mnuRefreshClick() { tblJV_->Refresh(); }

void TfrmJVs::mnuPostClick() {
  if (ShowJVsPost(main_, this))
    tblJV_->Refresh();
}

void TfrmJVs::mnuFilterClick() { RunListFilter(this, "frmJVsFilter"); }

void TfrmJVs::btnFindClick() {
  RunListFind<TfrmJVsFind>(this, [this] { return new TfrmJVsFind(*this); });
}

void TfrmJVs::mnuPrintClick() {
  CheckPrinter(main_);
  auto report = std::make_unique<TrptJVs>(main_.Database());
  // Kept because report is empty after the move; the object itself stays in place, so the pointer
  // is good while the preview holds the report.
  TrptJVs* form = report.get();
  // The index, filter and filter state are read from the list when the callback runs, so the
  // printout has the same rows in the same order as the grid.
  PreviewReport(std::move(report), [&] { form->Select(tblJV_->IndexName(), tblJV_->Filter(), tblJV_->Filtered()); });
}

// Changes nothing: it tells the user where unposting is done, which is the voucher's own window.
void TfrmJVs::mnuUnpostClick() {
  plat::MessageBox(
      "Posted JVs (except those from prior years or automatically created by AP or AR)\rcan be unposted from the "
      "\x93" "Edit\x94 screen if they need to be edited or deleted.",
      plat::ApplicationTitle(), plat::mtInformation, plat::mbOK);
}

void TfrmJVs::FormClose() {
  // Closing the list brings up the posting window first. Its result decides just whether the list
  // is refreshed; closeEvent accepts the close either way.
  if (ShowJVsPost(main_, this))
    tblJV_->Refresh();
}

void TfrmJVs::closeEvent(QCloseEvent* event) {
  plat::Guard([&] { FormClose(); });
  event->accept();
}

// --- The filter dialog -------------------------------------------------------------

TfrmJVsFilter::TfrmJVsFilter(TfrmQV7& main) : main_(main) {
  setWindowTitle(QStringLiteral("JVs Filter"));
  auto* layout = new QVBoxLayout(this);
  auto* row = new QHBoxLayout;
  row->addWidget(new QLabel(QStringLiteral("Source:"), this));
  cboSource_ = new QComboBox(this);
  cboSource_->setObjectName(QStringLiteral("cboSource"));
  for (const char* source : kSources)
    cboSource_->addItem(QString::fromLatin1(source));
  cboSource_->setCurrentIndex(-1);
  cboSource_->installEventFilter(this);
  row->addWidget(cboSource_, 1);
  layout->addLayout(row);
  auto* group = new QGroupBox(QStringLiteral("Posted"), this);
  auto* radios = new QHBoxLayout(group);
  const char* captions[] = {"Yes", "No", "All"};
  for (int i = 0; i < 3; ++i) {
    posted_[i] = new QRadioButton(QString::fromLatin1(captions[i]), group);
    radios->addWidget(posted_[i]);
  }
  posted_[2]->setChecked(true);
  layout->addWidget(group);
  auto* reset = new QPushButton(QStringLiteral("&Reset"), this);
  reset->setObjectName(QStringLiteral("btnReset"));
  connect(reset, &QPushButton::clicked, this, [this] { btnResetClick(); });
  layout->addWidget(reset);
  const TDialogButtons buttons = AddOKCancel(this, layout);
  connect(buttons.OK, &QPushButton::clicked, this, [this] { plat::Guard([&] { btnOKClick(); }); });
  connect(buttons.Cancel, &QPushButton::clicked, this, [this] { btnCancelClick(); });
}

// Returns the index JVsFilterText expects, following the order of the captions: 0 for Yes, 1 for
// No, 2 for All. With no button checked it falls back to All.
int TfrmJVsFilter::PostedChoice() const {
  for (int i = 0; i < 3; ++i)
    if (posted_[i]->isChecked())
      return i;
  return 2;
}

void TfrmJVsFilter::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Remembers the choices at each opening, because btnCancelClick puts them back; Reset changes
  // the controls at once but can be cancelled like other changes.
  savedSource_ = cboSource_->currentIndex();
  savedPosted_ = PostedChoice();
}

void TfrmJVsFilter::btnResetClick() {
  cboSource_->setCurrentIndex(-1);
  posted_[2]->setChecked(true);
  if (isVisible())
    cboSource_->setFocus();
}

void TfrmJVsFilter::btnOKClick() {
  // The list is looked up by its window name, as this dialog holds no reference to it. If it is
  // not open, the choices are just accepted and no filter is set.
  auto* list = dynamic_cast<TfrmJVs*>(plat::FindWindow("frmJVs"));
  if (list) {
    FilterList(list->tblJV(), JVsFilterText(cboSource_->currentIndex(), PostedChoice()), list->mnuFilter());
    // Runs after FilterList, since it reads the state of the filter menu item for the window
    // title.
    list->FormShow();
  }
  cboSource_->setFocus();
  accept();
}

void TfrmJVsFilter::btnCancelClick() {
  cboSource_->setCurrentIndex(savedSource_);
  posted_[savedPosted_]->setChecked(true);
  reject();
}

// --- The find dialog ------------------------------------------------------------

TfrmJVsFind::TfrmJVsFind(TfrmJVs& list) : QDialog(&list), list_(list) {
  setWindowTitle(QStringLiteral("Find Journal Voucher"));
  auto* layout = new QVBoxLayout(this);
  auto* fields = new QGridLayout;
  fields->addWidget(new QLabel(QStringLiteral("Period"), this), 0, 0);
  editPeriod_ = new QLineEdit(this);
  editPeriod_->setObjectName(QStringLiteral("editPeriod"));
  editPeriod_->setInputMask(QStringLiteral("99/9999;_"));
  editPeriod_->setToolTip(QStringLiteral("Period/Year (optional)"));
  fields->addWidget(editPeriod_, 0, 1);
  fields->addWidget(new QLabel(QStringLiteral("JV no."), this), 1, 0);
  editJV_ = new QLineEdit(this);
  editJV_->setObjectName(QStringLiteral("editJV"));
  fields->addWidget(editJV_, 1, 1);
  layout->addLayout(fields);
  const TDialogButtons buttons = AddOKCancel(this, layout);
  connect(buttons.OK, &QPushButton::clicked, this, [this] { plat::Guard([&] { btnOKClick(); }); });
  connect(buttons.Cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TfrmJVsFind::btnOKClick() {
  // Uses displayText, which keeps the mask's blanks, so the text has 7 characters even when partly
  // filled and FindJV can cut it by position. An untouched box gives "__/____", which counts as no
  // period.
  const std::string period = plat::FromQString(editPeriod_->displayText());
  const std::string number = plat::FromQString(editJV_->text().trimmed());
  try {
    if (!FindJV(list_.tblJV(), period, number))
      return;
  } catch (...) {
    // Puts the user back in the box to correct. When a number was typed it gets the focus, even if
    // a period was given too; the error then goes on to the guard around this handler.
    const bool numberFailed = !number.empty();
    QLineEdit* box = numberFailed ? editJV_ : editPeriod_;
    box->setFocus();
    box->selectAll();
    throw;
  }
  accept();
}

// Empties the boxes whichever way the dialog is left, so the next search starts blank with the
// cursor in the number box.
void TfrmJVsFind::hideEvent(QHideEvent* event) {
  QDialog::hideEvent(event);
  editPeriod_->clear();
  editJV_->clear();
  editJV_->setFocus();
}

// --- The list printout --------------------------------------------------------------

TrptJVs::TrptJVs(const kestro::TKESTRODatabase& database) : table_(JVListTable(database, "tblJV")) {
  table_->SetReadOnly(true);
  DataSet = table_.get();
  // A filter may leave no vouchers; the list is then still printed, with its title and headings.
  PrintIfEmpty = true;
  UsePrinterPaper(*this);
  AddTitleBand(*this, "Journal Vouchers");
  HasColumnHeader = true;
  ColumnHeader.Height = 20;
  const struct {
    const char* Title;
    const char* Field;
    double Left, Width;
    bool Right;
  } columns[] = {{"JV no.", "JVNumber", 0, 55, true},          {"Source", "Source", 60, 40, false},
                 {"Type", "TransType", 100, 35, false},        {"Amount", "JVAmount", 140, 85, true},
                 {"Date", "TransDate", 235, 60, false},        {"Description", "TransDescription", 300, 270, false},
                 {"Period", "Periodppyyyy", 575, 55, false},   {"Posted", "Posted", 635, 45, false}};
  // Heading and value are made from the same entry with the same left edge, width and alignment,
  // so they stay lined up when a column is changed.
  for (const auto& column : columns) {
    auto* heading = ColumnHeader.Add<plat::TReportLabel>(column.Left, 0, column.Width, 16, column.Title);
    auto* text = Detail.Add<plat::TReportFieldText>(column.Left, 0, column.Width, 16);
    text->DataSet = table_.get();
    text->FieldName = column.Field;
    if (column.Right)
      heading->Alignment = text->Alignment = plat::TReportAlignment::Right;
  }
  Detail.Height = 18;
  AddPageFooter(*this, 715);
}

TrptJVs::~TrptJVs() { table_->Close(); }

// Called with the list's current settings before printing; until then the table has the starting
// order from JVListTable and no filter.
void TrptJVs::Select(const std::string& indexName, const std::string& filter, bool filtered) {
  SelectAsList(*table_, indexName, filter, filtered);
}

}  // namespace qv7
