// The AR invoices list: an invoice posted and undone by a credit, the list
// printed with its totals and exported line for line; the filter texts,
// captions, find and export quoting as tables; the delete's refusals, its
// transaction under a failing disk, the copy's price question, and the
// customers list's Invoices command.
#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <filesystem>
#include <fstream>

#include "app/ledger/ReportSupport.h"
#include "app/ledger/TextExport.h"
#include "app/receivables/ARInvoiceForm.h"
#include "app/receivables/ARInvoicesForm.h"
#include "app/receivables/ARInvoicesPost.h"
#include "app/receivables/CustomersForm.h"
#include "platform/report/PageModel.h"
#include "tests/app/receivables/ARPostingFixture.h"
#include "tests/support/FaultLoop.h"

namespace qv7 {
namespace {

using qv7test::kPostingDay;
using qv7test::MessageOf;
using qv7test::Money;
using qv7test::TScriptedMessages;

// Drives the AR invoices list and the windows around it through their own handlers, then compares
// filters, captions, shown rows, exported files and stored records. Open brings up the list, whose
// table carries the filter that the report, the export, Find and the customers list's command all
// work with. Because they share that table and its cursor, the order of steps within a test
// matters: a filter set early decides what later steps can find. Posting, deleting and copying are
// checked in the stored tables instead.
class ARInvoicesListTest : public qv7test::ARPostingTest {
protected:
  TfrmARInvoices& Open() { return ListOf<TfrmARInvoices>("mnuARInvoicesClick", "frmARInvoices"); }
  // Reads in binary so the CR survives: getline splits at LF, leaving "abc\r", and the CR is
  // checked and cut off. A last line without its line end fails the check too.
  std::vector<std::string> ReadBack(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
      EXPECT_TRUE(!line.empty() && line.back() == '\r') << "CR LF after every line";
      // The expectation above does not stop the test, so the condition is asked again: pop_back on
      // an empty string is undefined.
      if (!line.empty() && line.back() == '\r')
        line.pop_back();
      lines.push_back(line);
    }
    return lines;
  }
  // Counts by walking the rows, so the filter in force applies. The cursor is left past the last
  // row, and a caller needing a certain row has to move to it again.
  int Shown(plat::TDataSet& rows) {
    int shown = 0;
    for (rows.First(); !rows.Eof(); rows.Next())
      ++shown;
    return shown;
  }
};

TEST_F(ARInvoicesListTest, APostedInvoiceIsUndoneByACreditAndTheListPrintsItsTotalsAndExportsItsRows) {
  Put("IBalance", {{"ItemID", 510}, {"WarehouseID", 1}, {"QtyOnHand", 10.0}});
  // 2 x 10.00 with 5 % and 7 % tax is 20.00 + 1.00 + 1.40 = 22.40.
  AddPrinted(1, {{1, 2, 510, 10.0, "GP"}}, {{"Description", "Shelves"}});
  // The mirror image of invoice 1, with quantity -2. Its blank description serves the export
  // further down.
  AddPrinted(2, {{1, -2, 510, 10.0, "GP"}}, {{"Description", ""}});
  // The two are posted in separate calls so that the balance and the stock can be seen between
  // them.
  PostARInvoices(Db(), {1}, kPostingDay);
  EXPECT_EQ(Balance(10000), Money(22.4));
  EXPECT_DOUBLE_EQ(OnHand(510, 1), 8.0);
  PostARInvoices(Db(), {2}, kPostingDay);
  EXPECT_EQ(Balance(10000), Money(0.0)) << "the credit undoes the balance";
  EXPECT_DOUBLE_EQ(OnHand(510, 1), 10.0) << "and the stock";
  // Every sign is the reverse of a sale's: sales 20.00 and taxes 1.00 and 1.40 on one side, -22.40
  // owed on the other, and the cost of 2 x 4.00 moving back. The lines add up to 0.
  EXPECT_EQ(VoucherLines(VoucherOf(2)),
            (qv7test::TVoucher{{30, 20.0}, {20, -8.0}, {21, 8.0}, {1, 1.0}, {1, 1.4}, {10, -22.4}}));
  AddARInvoice(3, "20003", {{1, 1, 511, 5.0, ""}}, {{"CustomerID", 10001}, {"CurrencyID", 2}});

  TfrmARInvoices& list = Open();
  EXPECT_EQ(list.windowTitle().toStdString(), "AR Invoices (Outstanding)");
  EXPECT_EQ(list.tblARInv().Filter(), "Owing <> 0");
  // Posting does not settle an invoice: 22.40 and -22.40 are each still owing, so both stay in the
  // view although together they come to 0.
  EXPECT_EQ(Shown(list.tblARInv()), 3);
  TrptARInvoices report(Db(), "AR Invoices (Outstanding)");
  // The report has a table of its own. It takes over the list's order and filter before the
  // layout, so it prints the rows the list shows in the same order.
  SelectAsList(report.tblARInv(), list.tblARInv().IndexName(), list.tblARInv().Filter(), list.tblARInv().Filtered());
  report.HasSummary = true;
  plat::TFixedTextMetrics metrics;
  const plat::TReportPage& page = report.Layout(metrics).Pages.at(0);
  EXPECT_NE(page.FindText("AR Invoices (Outstanding)"), nullptr);
  // The summary is the sums of the rows: 22.40 - 22.40 + 5.00.
  EXPECT_EQ(page.Texts("Summary"), (std::vector<std::string>{"Report Totals:", "5.00", "5.00"}));
  const std::vector<std::string> detail = page.Texts("Detail");
  // Three rows of ten texts each. The assertion protects the slice of the first ten below.
  ASSERT_EQ(detail.size(), 30u);
  // The age counts days from the invoice date to today, so it is worked out here instead of being
  // written as a fixed number. On 12 March 2026 it would be 10.
  const std::string age = std::to_string(static_cast<int>(plat::Today() - plat::EncodeDate(2026, 3, 2)));
  EXPECT_EQ(std::vector<std::string>(detail.begin(), detail.begin() + 10),
            (std::vector<std::string>{"02 Mar 26", age, "1002", "Bell Euro", "20003", "5.00", "5.00", "No", "3/2026",
                                      "No"}));

  const std::string file = (std::filesystem::path(company) / ".." / "ARInvoices.xls").string();
  {
    TScriptedMessages script;
    script.AnswerFile(qv7test::TCallKind::SaveFile, file);
    list.mnuExportClick();
  }
  const std::vector<std::string> lines = ReadBack(file);
  // The heading and three invoices.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0],
            "GLYear\tPeriod\tDate\tAge\tCustomer no.\tName\tInvoice no.\tDescription\tAmount\tOwing\tPrinted\tPosted");
  const std::string date = ExportDate(plat::EncodeDate(2026, 3, 2));
  // One date: the number descends. An empty description is an empty cell.
  EXPECT_EQ(lines[1], "2026\t3\t" + date + "\t" + age + "\t\"1002\"\t\"Bell Euro\"\t\"20003\"\t\t5\t5\tNo\tNo");
  // Amounts are written bare and without trailing zeros, -22.40 as -22.4, while customer and
  // invoice numbers are quoted as text.
  EXPECT_EQ(lines[2], "2026\t3\t" + date + "\t" + age + "\t\"1001\"\t\"Ames Foods\"\t\"20002\"\t\t-22.4\t-22.4\tYes\tYes");
  EXPECT_EQ(lines[3],
            "2026\t3\t" + date + "\t" + age + "\t\"1001\"\t\"Ames Foods\"\t\"20001\"\t\"Shelves\"\t22.4\t22.4\tYes\tYes");
  std::filesystem::remove(file);
}

TEST_F(ARInvoicesListTest, FilterTextsCaptionsFindAndExportQuotingAsTables) {
  struct TFilter {
    // An ID of 0 means no choice and adds no condition.
    std::int32_t Customer, Currency;
    // 0 asks for posted invoices, 1 for unposted ones, and 2 for both, which adds no condition.
    int Posted;
    bool Outstanding;
    const char* Text;
  } filters[] = {
      {7, 0, 1, true, "(CustomerID = 7) AND (Posted <> true) AND (Owing <> 0)"},
      {0, 2, 0, false, "(CurrencyID = 2) AND (Posted = true)"},
      {10001, 2, 2, true, "(CustomerID = 10001) AND (CurrencyID = 2) AND (Owing <> 0)"},
      {0, 0, 2, false, ""},
  };
  // The chosen conditions are joined with AND in a fixed order. With nothing chosen the text is
  // empty, not a condition that is always true.
  for (const TFilter& f : filters)
    EXPECT_EQ(InvoicesFilterText("CustomerID", f.Customer, f.Currency, f.Posted, f.Outstanding), f.Text);
  for (const auto& [outstanding, filtered, caption] :
       {std::tuple{true, true, "AR Invoices (Outstanding, Filtered)"}, std::tuple{true, false, "AR Invoices (Outstanding)"},
        std::tuple{false, true, "AR Invoices (Filtered)"}, std::tuple{false, false, "AR Invoices"}})
    EXPECT_EQ(ListCaption("AR Invoices", outstanding, filtered), caption);

  // The quotes in the name are for two later checks: the messages of Find show them as they are,
  // and the export doubles them.
  Update("Customer", "CustomerID", 10001, {{"CustomerName", "Bell \"Euro\""}});
  AddARInvoice(1, "5001", {{1, 1, 511, 10.0, ""}});
  AddARInvoice(2, "10002", {{1, 1, 511, 20.0, ""}}, {{"CustomerID", 10001}, {"Posted", true}});
  AddARInvoice(3, "10003", {{1, 1, 511, 0.0, ""}});  // nothing owing
  TfrmARInvoices& list = Open();
  plat::TDataSet& rows = list.tblARInv();
  EXPECT_EQ(Shown(rows), 2) << "the Outstanding view";
  auto* filter = dynamic_cast<TfrmARInvoicesFilter*>(FindOrCreateModuleWindow("frmARInvoicesFilter"));
  ASSERT_NE(filter, nullptr);
  filter->SetCustomerID(10000);
  filter->SetPostedChoice(1);
  filter->btnOKClick();
  EXPECT_EQ(list.windowTitle().toStdString(), "AR Invoices (Outstanding, Filtered)");
  // Invoice 10002 falls out by its customer and by being posted, and 10003 by owing nothing, which
  // leaves 5001 alone.
  EXPECT_EQ(rows.Filter(), "(CustomerID = 10000) AND (Posted <> true) AND (Owing <> 0)");
  EXPECT_EQ(Shown(rows), 1);
  // Find searches the view only: invoice 10002 is another customer's.
  struct TFind {
    // 0 searches for the number whatever the customer. The name beside it is what the message
    // shows.
    std::int32_t Customer;
    const char* Name;
    const char* Number;
    const char* Message;
    // 0 marks a search that must fail, in which case the row the list stands on is not checked.
    std::int32_t Found;
  } finds[] = {
      {0, "", "5001", "", 1},
      {0, "", "10002", "Invoice '10002' not found", 0},
      {10001, "Bell \"Euro\"", "10002", "Invoice '10002' not found for 'Bell \"Euro\"'", 0},
      {10001, "Bell \"Euro\"", "", "No invoices found for 'Bell \"Euro\"'", 0},
      {10000, "Ames Foods", "", "", 1},
  };
  for (const TFind& f : finds) {
    SCOPED_TRACE(f.Number);
    // An empty message means the search raised nothing. The last case gives a customer but no
    // number and is expected to land on that customer's invoice.
    EXPECT_EQ(MessageOf([&] { FindInvoice(rows, "CustomerID", f.Customer, f.Name, f.Number); }), f.Message);
    if (f.Found != 0) {
      EXPECT_EQ(rows.FieldByName("ARInvoiceID")->AsInteger(), f.Found);
    }
  }
  // Nothing chosen, OK with Outstanding on: the Outstanding view alone.
  filter->btnResetClick();
  // Without this the filter on customer 10000 would stay, and the search for invoice 10002 below
  // could not find it.
  filter->btnOKClick();
  EXPECT_FALSE(list.mnuFilter()->isChecked());
  EXPECT_EQ(rows.Filter(), "Owing <> 0");
  EXPECT_EQ(list.windowTitle().toStdString(), "AR Invoices (Outstanding)");
  {
    TInvoicesFind find(list, Db());
    find.editParty()->setText(QStringLiteral("1002"));
    // The change handler is called by hand, as it is when the user types. It turns the customer
    // number 1002 into the ID 10001.
    find.editPartyChange();
    EXPECT_EQ(find.SelectedPartyID(), 10001);
    find.editInvoice()->setText(QStringLiteral("10002"));
    find.btnOKClick();
    EXPECT_EQ(rows.FieldByName("ARInvoiceID")->AsInteger(), 2);
    find.editParty()->setText(QStringLiteral("9"));
    // An unknown number is refused only on leaving the box, and the customer chosen before must be
    // gone by then, or a search would go on using it.
    EXPECT_EQ(MessageOf([&] { find.editPartyExit(); }), "Customer no. '9' not found");
    EXPECT_EQ(find.SelectedPartyID(), 0);
  }
  // The export's quoting and separators: a name with a quote doubled, a
  // file ending in .txt with commas.
  const std::string file = (std::filesystem::path(company) / ".." / "list.txt").string();
  {
    TScriptedMessages script;
    script.AnswerFile(qv7test::TCallKind::SaveFile, file);
    list.mnuExportClick();
  }
  const std::vector<std::string> lines = ReadBack(file);
  // The heading and two invoices: the filter is back to Outstanding, which still leaves out 10003.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].substr(0, 21), "GLYear,Period,Date,Ag");
  // Text order descends: "5001" comes before "10002".
  EXPECT_NE(lines[2].find(",\"1002\",\"Bell \"\"Euro\"\"\",\"10002\","), std::string::npos) << lines[2];
  std::filesystem::remove(file);
}

// Refusals and Cancel are tried first and must leave all three invoices in place, since the
// failing-disk part then deletes invoice 1 and looks at invoice 2 again.
TEST_F(ARInvoicesListTest, DeleteRefusesPostedAndShippedInvoicesAndGoesWholeUnderAFailingDisk) {
  AddARInvoice(1, "30001", {{1, 1, 511, 10.0, ""}, {2, 2, 510, 5.0, "G"}});
  AddARInvoice(2, "30002", {{1, 1, 511, 10.0, ""}}, {{"Posted", true}});
  AddARInvoice(3, "30003", {{1, 1, 511, 10.0, ""}}, {{"SOInvoice", true}});
  struct TCase {
    std::int32_t Id;
    const char* Refusal;
  } cases[] = {
      {2, "Unable to delete invoice '30002'...\rIt has already been posted"},
      {3, "Unable to delete invoice '30003'...\rInvoices created by sales order shipments cannot be deleted"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Id);
    TScriptedMessages script;
    // The question is answered with OK, so the refusal has to come from the invoice's own state
    // and not from the user.
    script.Answer("Delete invoice '" + std::to_string(30000 + c.Id) + "'?", plat::mrOk);
    EXPECT_EQ(MessageOf([&] { AskDeleteARInvoice(Db(), c.Id); }), c.Refusal);
    EXPECT_EQ(StoredARInvLines(Db(), c.Id).size(), 1u);
    EXPECT_EQ(Stored("ARInv", "ARInvoiceID", c.Id, "InvoiceNo").AsString(), std::to_string(30000 + c.Id));
  }
  {
    TScriptedMessages script;
    script.Answer("Delete invoice '30001'?", plat::mrCancel);
    // Cancel ends in a silent abort, which MessageOf reports as "<abort>", so it can be told from
    // a refusal with a text.
    EXPECT_EQ(MessageOf([&] { AskDeleteARInvoice(Db(), 1); }), "<abort>");
  }
  EXPECT_EQ(StoredARInvLines(Db(), 1).size(), 2u);
  // The tables are closed first, so that the loop starts from files at rest and opens them through
  // its own hooks.
  CloseAll();
  const int reported = qv7test::FailEachWrite(
      {.Folder = company,
       .Change =
           [&] {
             // Made anew inside the change, because each attempt asks the question again and needs
             // an answer of its own.
             TScriptedMessages script;
             script.Answer("Delete invoice '30001'?", plat::mrOk);
             AskDeleteARInvoice(Db(), 1);
           },
       .Done =
           [&] {
             EXPECT_TRUE(StoredARInvLines(Db(), 1).empty());
             EXPECT_TRUE(Stored("ARInv", "ARInvoiceID", 1, "InvoiceNo").IsNull());
             // The lines of another invoice must survive: the delete goes by invoice, not by
             // table.
             EXPECT_EQ(StoredARInvLines(Db(), 2).size(), 1u);
           },
       .Close = [&] { CloseAll(); },
       .Reopen = [&] { Db().Open(); }});
  // With no failure reported at all, the loop would have proved nothing about the delete.
  EXPECT_GT(reported, 0);
  Reopen();
}

TEST_F(ARInvoicesListTest, CopyAsksAboutAChangedPriceAndTheCustomersListOpensTheInvoicesOfACustomer) {
  // Line 1 at 12.00 where the price list now says 10.00; line 3 at 10.00.
  AddARInvoice(1, "40001", {{1, 2, 500, 12.0, "GP"}, {3, 1, 503, 10.0, "G"}},
               {{"Description", "Chairs"}, {"PurchaseOrderNo", "PO-7"}, {"ShiptoID", 70}, {"WarehouseID", 2},
                {"Printed", true}, {"Posted", true}});
  TfrmARInvoice* copy = nullptr;
  {
    TScriptedMessages script;
    script.Answer("'Item A-1' default price is not same as original invoice price.\rUse default price?", plat::mrNo);
    copy = ShowCopiedARInvoice(*window, 1);
    EXPECT_TRUE(script.Done());
  }
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->windowTitle(), QStringLiteral("New (copied) Invoice"));
  EXPECT_TRUE(copy->SnapshotTaken());
  // One above the highest Seq, 3, and not one above the count of lines, which would give 3 again
  // and collide with the copied line.
  EXPECT_EQ(copy->NextLineSeq, 4);
  // Taken before OK, since the stored invoice is looked up by this ID afterwards.
  const std::int32_t id = copy->tblARInv().FieldByName("ARInvoiceID")->AsInteger();
  EXPECT_NE(id, 1);
  // The details go along with the copy, but Printed and Posted start as false although both are
  // true in the source.
  for (const auto& [field, value] : std::vector<std::pair<const char*, plat::Variant>>{
           {"Description", "Chairs"}, {"PurchaseOrderNo", "PO-7"}, {"ShiptoID", 70}, {"WarehouseID", 2},
           {"Printed", false}, {"Posted", false}})
    EXPECT_EQ(copy->tblARInv().FieldByName(field)->AsVariant(), value) << field;
  copy->btnOKClick();
  const TARInvDetRecords lines = StoredARInvLines(Db(), id);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].Seq, 1);
  EXPECT_EQ(lines[0].UnitPrice.AsCurrency(), Money(12.0)) << "No keeps the source's price";
  // The gap in the numbering is kept: the lines stay 1 and 3 and are not renumbered.
  EXPECT_EQ(lines[1].Seq, 3);
  EXPECT_EQ(lines[1].UnitPrice.AsCurrency(), Money(10.0));
  EXPECT_EQ(BrokenRules(id), "");
  EXPECT_EQ(Stored("ARInv", "ARInvoiceID", id, "InvoiceAmount").AsCurrency(),
            Stored("ARInv", "ARInvoiceID", 1, "InvoiceAmount").AsCurrency());

  // The customers list's Invoices: the list filtered to the customer within
  // the Outstanding view it shows.
  AddARInvoice(5, "40005", {{1, 1, 511, 10.0, ""}}, {{"CustomerID", 10001}, {"CurrencyID", 2}});
  // Opened before the command is used, so that the command has a list already in its Outstanding
  // view to filter.
  TfrmARInvoices& invoices = Open();
  auto& customers = ListOf<TfrmCustomers>("mnuCustomersClick", "frmCustomers");
  // The command works for the customer the list stands on, so the cursor must be on 10001 first.
  ASSERT_TRUE(customers.Table().Locate("CustomerID", plat::Variant(10001), {}));
  customers.DrillDown("mnuInvoices");
  EXPECT_EQ(invoices.tblARInv().Filter(), "(CustomerID = 10001) AND (Owing <> 0)");
  EXPECT_TRUE(invoices.mnuFilter()->isChecked());
  // Invoice 40005 alone: the source invoice and its copy belong to another customer.
  EXPECT_EQ(Shown(invoices.tblARInv()), 1);
  EXPECT_EQ(invoices.windowTitle().toStdString(), "AR Invoices (Outstanding, Filtered)");
}

}  // namespace
}  // namespace qv7
