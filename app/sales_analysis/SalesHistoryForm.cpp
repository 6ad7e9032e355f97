/*
 * Builds the sales history window and the query component that the printed history also uses.
 * SalesHistoryQuery returns a closed, read-only query whose OnCalcFields runs CalcSalesHistoryRow,
 * so the grid, the export and the report get their money from the same arithmetic. The window owns
 * that query, shows it through source_ and grid_, and its menu commands all work on its current
 * state: the invoice and refresh commands use the current row, the export reads the rows, and
 * printing copies the query text and parameters. Construction runs query, source, grid, and the
 * destructor takes the grid down first.
 */
#include "app/sales_analysis/SalesHistoryForm.h"

#include <QAction>
#include <QVBoxLayout>
#include <cmath>

#include "app/ledger/MasterList.h"
#include "app/ledger/PickerSupport.h"
#include "app/ledger/ReportSupport.h"
#include "app/ledger/TextExport.h"
#include "app/receivables/ARInvRecord.h"
#include "app/receivables/ARInvoiceForm.h"
#include "app/sales_analysis/SalesHistoryFilterForm.h"
#include "app/sales_analysis/SalesHistoryReport.h"
#include "app/shell/main/LookUpsData.h"
#include "app/shell/main/QV7Form.h"
#include "engine/components/KESTRODatabase.h"
#include "engine/query/KESTROQuery.h"
#include "platform/data/DataSource.h"
#include "platform/data/StandardFields.h"
#include "platform/ui/DBGrid.h"
#include "platform/ui/FormSupport.h"
#include "platform/ui/Messages.h"

namespace qv7 {

namespace {

// The part after the semicolon formats negative values, and the # after 0.00 shows a third decimal
// only when there is one: 1234.5 gives 1,234.50 and -1234.5 gives (1,234.50).
constexpr const char* kSalesHistoryMoneyFormat = "#,###,##0.00#;(#,###,##0.00#)";

// The row's fields, found once when the query is built: the persistent
// fields live as long as the query, and the calculation runs for every row
// an export or a printout reads.
struct TSalesHistoryFields {
  // Without the salesman fields the last three pointers are null, which CalcSalesHistoryRow takes
  // as the sign to leave the full name out.
  explicit TSalesHistoryFields(const plat::TDataSet& row, bool withSalesman)
      : Period(row.FieldByName("Periodppyyyy")),
        GLPeriod(row.FieldByName("GLPeriod")),
        GLYear(row.FieldByName("GLYear")),
        Quantity(row.FieldByName("Quantity")),
        UnitPrice(row.FieldByName("UnitPrice")),
        UnitCost(row.FieldByName("UnitCost")),
        ExchangeRate(row.FieldByName("ExchangeRate")),
        ExtAmount(row.FieldByName("ExtAmount")),
        Domestic(row.FieldByName("Domestic")),
        Profit(row.FieldByName("Profit")),
        FirstName(withSalesman ? row.FieldByName("FirstName") : nullptr),
        LastName(withSalesman ? row.FieldByName("LastName") : nullptr),
        FullName(withSalesman ? row.FieldByName("FullName") : nullptr) {}
  plat::TField *Period, *GLPeriod, *GLYear, *Quantity, *UnitPrice, *UnitCost, *ExchangeRate, *ExtAmount, *Domestic,
      *Profit, *FirstName, *LastName, *FullName;
};

// Works from the line amount to its home-currency value to the profit, each step using the one
// before. Quantity 3, price 10.00, cost 6.00 and rate 1.5 give an amount of 30.00, a domestic
// amount of 45.00 and a profit of 45.00 - 18.00 = 27.00.
void CalcSalesHistoryRow(const TSalesHistoryFields& f) {
  f.Period->SetAsString(f.GLPeriod->AsString() + "/" + f.GLYear->AsString());
  const plat::Currency amount = SalesLineMoney(*f.Quantity, *f.UnitPrice);
  f.ExtAmount->SetAsCurrency(amount);
  // A null rate becomes 0, which SalesLineDomestic treats as no conversion.
  const double rate = f.ExchangeRate->IsNull() ? 0 : f.ExchangeRate->AsFloat();
  const plat::Currency domestic = SalesLineDomestic(amount, rate);
  f.Domestic->SetAsCurrency(domestic);
  // The cost is rounded to cents on its own and is not multiplied by the rate; it is subtracted as
  // a home-currency figure.
  f.Profit->SetAsCurrency(domestic - SalesLineMoney(*f.Quantity, *f.UnitCost));
  if (f.FullName)
    f.FullName->SetAsString(SalesmanFullName(f.FirstName->AsString(), f.LastName->AsString()));
}

}  // namespace

plat::Currency SalesLineMoney(const plat::TField& quantity, const plat::TField& price) {
  return quantity.IsNull() || price.IsNull() ? plat::Currency() : ARLineMoney(quantity.AsFloat(), price.AsCurrency());
}

// 19.99 at a rate of 1.25 is 24.9875 and gives 24.99. The early return for 0 and 1 hands the
// amount back without rounding it again.
plat::Currency SalesLineDomestic(plat::Currency amount, double rate) {
  return rate == 0 || rate == 1 ? amount : ARRound2(amount.ToLongDouble() * static_cast<long double>(rate));
}

// The space goes in only between two names, so a salesman with just a last name gets no leading
// blank.
std::string SalesmanFullName(const std::string& first, const std::string& last) {
  return !first.empty() && !last.empty() ? first + " " + last : first + last;
}

// Each entry pairs a heading with the query field it reads, and the two can differ: "Period"
// exports the number in GLPeriod, not the "12/2000" text of the grid. The last column needs
// FullName, so the query must have been built with the salesman fields.
const std::vector<TExportColumn>& SalesHistoryExportColumns() {
  static const std::vector<TExportColumn> columns = {{"GLYear", "GLYear", TExportValue::Number},
                                                     {"Period", "GLPeriod", TExportValue::Number},
                                                     {"Date", "InvoiceDate", TExportValue::Date},
                                                     {"Invoice no.", "InvoiceNo", TExportValue::Text},
                                                     {"Customer", "CustomerName", TExportValue::Text},
                                                     {"Item no.", "ItemNo", TExportValue::Text},
                                                     {"Description", "ItemDescription", TExportValue::Text},
                                                     {"Quantity", "Quantity", TExportValue::Number},
                                                     {"Unit Price", "UnitPrice", TExportValue::Number},
                                                     {"Amount", "ExtAmount", TExportValue::Number},
                                                     {"Domestic", "Domestic", TExportValue::Number},
                                                     {"Exchange Rate", "ExchangeRate", TExportValue::Number},
                                                     {"Unit Cost", "UnitCost", TExportValue::Number},
                                                     {"Profit", "Profit", TExportValue::Number},
                                                     {"Salesman", "FullName", TExportValue::Text}};
  return columns;
}

std::unique_ptr<kestro::TKESTROQuery> SalesHistoryQuery(const kestro::TKESTRODatabase& database, bool withSalesman,
                                                        const char* unitFormat) {
  auto query = std::make_unique<kestro::TKESTROQuery>();
  query->SetName("qryARInvDet");
  query->SetSessionName(database.SessionName());
  query->SetDatabaseName(database.DatabaseName());
  query->SetReadOnly(true);
  query->SetSQL(SalesHistoryQueryLines());
  // ARInvoiceID and Seq have no grid column but must stay: together they are the key
  // mnuRefreshClick uses to find its row again, and mnuInvoiceClick opens the invoice by
  // ARInvoiceID.
  AddSchemaFields(*query, "ARInvDet", "ARInvoiceID;Seq;Quantity;ItemID;UnitPrice;UnitCost");
  AddSchemaFields(*query, "ARInv", "GLYear;GLPeriod;InvoiceDate;InvoiceNo;CustomerID;ExchangeRate");
  AddSchemaFields(*query, "Item", "ItemNo;ItemDescription;ItemTypeID");
  AddSchemaFields(*query, "Customer", "CustomerName;SalesmanID");
  if (withSalesman)
    AddSchemaFields(*query, "Salesman", "FirstName;LastName");
  // Seven characters hold the longest value, a two-digit period with a four-digit year such as
  // "12/2000".
  query->AddField<plat::TStringField>("Periodppyyyy", plat::fkCalculated, 7);
  for (const char* name : {"ExtAmount", "Domestic", "Profit"})
    query->AddField<plat::TCurrencyField>(name, plat::fkCalculated, 0);
  if (withSalesman)
    query->AddField<plat::TStringField>("FullName", plat::fkCalculated, 60);
  // The name prefix decides the format: UnitPrice and UnitCost take the caller's, the three
  // calculated amounts take the money format. A new money field whose name begins with "Unit"
  // would follow the caller's too.
  for (const char* name : {"ExtAmount", "Domestic", "Profit", "UnitPrice", "UnitCost"})
    if (auto* money = dynamic_cast<plat::TCurrencyField*>(query->FieldByName(name)))
      money->SetDisplayFormat(std::string(name).starts_with("Unit") ? unitFormat : kSalesHistoryMoneyFormat);
  if (auto* date = dynamic_cast<plat::TDateTimeField*>(query->FieldByName("InvoiceDate")))
    date->SetDisplayFormat("dd mmm yy");
  // The field pointers are looked up while this lambda is made, so this must come after the fields
  // above have been added. The lambda holds bare pointers and is stored in the query itself.
  query->OnCalcFields = [fields = TSalesHistoryFields(*query, withSalesman)](plat::TDataSet&) {
    CalcSalesHistoryRow(fields);
  };
  return query;
}

TfrmSalesHistory::TfrmSalesHistory(TfrmQV7& main) : main_(main) {
  setWindowTitle(QStringLiteral("Sales History"));
  // Unit prices and costs may show up to five decimals here, against three for the amounts.
  query_ = SalesHistoryQuery(main_.Database(), true, "#,###,##0.00###;(#,###,##0.00###)");
  source_ = std::make_unique<plat::TDataSource>(query_.get());

  auto* layout = new QVBoxLayout(this);
  // The returned action is kept because FormShow chooses the caption by its check mark.
  mnuFilter_ = AddInquiryMenus(
      this, layout, [this] { mnuPrintClick(); }, [this] { mnuExportClick(); },
      {{"mnuFilter", "&Filter...", [this] { mnuFilterClick(); }},
       {"mnuInvoice", "&Invoice", [this] { mnuInvoiceClick(); }},
       {"mnuRefresh", "&Refresh", [this] { mnuRefreshClick(); }, Qt::Key_F5}},
      "Sales History &Help", 451);

  const std::vector<TListColumn> columns = {
      {"Periodppyyyy", "Period", 47},    {"InvoiceDate", "Date", 58},     {"InvoiceNo", "Invoice no.", 67},
      {"CustomerName", "Customer", 166}, {"ItemNo", "Item no.", 117},     {"ItemDescription", "Description", 243},
      {"Quantity", "Quantity", 67},      {"UnitPrice", "Unit Price", 74}, {"ExtAmount", "Amount", 78},
      {"Domestic", "Domestic", 77},      {"UnitCost", "Unit Cost", 74},   {"Profit", "Profit", 77},
      {"FullName", "Salesman", 120}};
  grid_ = AddListGrid(this, source_.get(), columns, [this] { mnuInvoiceClick(); });
  grid_->Column(0).SetTitleAlignment(plat::taCenter);
  grid_->setContextMenuPolicy(Qt::ActionsContextMenu);
  auto* popup = new QAction(QStringLiteral("Invoice"), grid_);
  // The popup entry forwards to the menu action, found by its object name. The menus must
  // therefore exist already, and renaming "mnuInvoice" above without changing it here would leave
  // the popup entry unconnected.
  connect(popup, &QAction::triggered, findChild<QAction*>(QStringLiteral("mnuInvoice")), &QAction::trigger);
  grid_->addAction(popup);
  layout->addWidget(grid_);
  // Wide enough for the columns from the period to the amount.
  int width = Scaled(16) + 13;
  // The first nine columns add up to 917 before scaling; the remaining four lie beyond the initial
  // width. Inserting or moving a column before "Amount" means changing the 9.
  for (std::size_t i = 0; i < 9; ++i)
    width += Scaled(columns[i].Width);
  resize(width, height());
}

// The grid is a child widget, which Qt would otherwise delete in the QWidget destructor, after
// source_ and query_ have been destroyed. Deleting it here takes it down while the data source it
// shows still exists.
TfrmSalesHistory::~TfrmSalesHistory() {
  delete grid_;
  query_->Close();
}

// The name must match the one SalesHistoryQuery gives the component; other names yield null.
plat::TDataSet* TfrmSalesHistory::DataSetNamed(const std::string& name) {
  return name == "qryARInvDet" ? query_.get() : nullptr;
}

// The window can be shown while its query is still closed, so the move to the first row is made on
// an open query only.
void TfrmSalesHistory::FormShow() {
  grid_->setFocus();
  if (query_->Active())
    query_->First();
  setWindowTitle(mnuFilter_->isChecked() ? QStringLiteral("Sales History (Filtered)")
                                         : QStringLiteral("Sales History"));
}

void TfrmSalesHistory::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  ShowListWindow(this, grid_, 11, sized_, [this] { FormShow(); });
}

// exec blocks until the dialog closes. Its result is not needed, since the dialog's OK itself
// rewrites and runs this window's query.
void TfrmSalesHistory::mnuFilterClick() {
  auto* filter = dynamic_cast<TfrmSalesHistoryFilter*>(FindOrCreateModuleWindow("frmSalesHistoryFilter"));
  if (!filter)
    return;
  CentreOn(filter, this);
  filter->exec();
}

// A closed or empty query, or a row without an invoice key, returns null silently; the message is
// kept for an invoice that has a key but cannot be shown.
QWidget* TfrmSalesHistory::mnuInvoiceClick() {
  if (!query_->Active() || query_->IsEmpty() || query_->FieldByName("ARInvoiceID")->IsNull())
    return nullptr;
  const std::int32_t id = query_->FieldByName("ARInvoiceID")->AsInteger();
  const std::string number = query_->FieldByName("InvoiceNo")->AsString();
  TfrmARInvoice* window = nullptr;
  {
    // The inner block ends the hourglass before the message box can appear.
    plat::TCursorGuard hourglass;
    window = ShowARInvoice(main_, id);
  }
  // A purged invoice: the window would show whatever invoice its table
  // stands on, so none is shown.
  if (!window)
    plat::MessageBox("Source not found for 'AR Invoice: " + number + "'...\rIt may have been purged.",
                     plat::ApplicationTitle(), plat::mtInformation, plat::mbOK);
  return window;
}

// Running the query blocks the GUI thread, so the window is redrawn first. A query that was closed
// is simply opened, with no row to return to.
void TfrmSalesHistory::mnuRefreshClick() {
  repaint();
  plat::TCursorGuard hourglass;
  const bool had = query_->Active() && !query_->IsEmpty();
  // The key is copied before Close, because the current row is gone after it. Both parts are
  // needed, as one invoice has several lines.
  const plat::Variant key = had ? plat::Variant::Array({query_->FieldByName("ARInvoiceID")->AsVariant(),
                                                        query_->FieldByName("Seq")->AsVariant()})
                                : plat::Variant();
  query_->Close();
  query_->Open();
  if (had) {
    try {
      query_->Locate("ARInvoiceID;Seq", key, {});
    } catch (const plat::Exception&) {
      // The row has gone: the position stays where reopening left it.
    }
  }
}

// A closed query has no rows to read, so the command does nothing; an open but empty one still
// goes to the export.
void TfrmSalesHistory::mnuExportClick() {
  if (!query_->Active())
    return;
  ExportRows(*query_, SalesHistoryExportColumns(), "SalesHistory", main_.DateLocale());
}

// The raw pointer is taken before the report is moved away, since report is empty afterwards. The
// lambda captures locals by reference, so it must run before this method returns.
void TfrmSalesHistory::mnuPrintClick() {
  CheckPrinter(main_);
  auto report = std::make_unique<TrptSalesHistory>(main_.Database());
  TrptSalesHistory* form = report.get();
  PreviewReport(std::move(report), [&] { form->Select(*query_); });
}

}  // namespace qv7
