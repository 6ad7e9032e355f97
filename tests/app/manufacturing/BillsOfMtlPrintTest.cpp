// The bill-of-materials run over a stand-in printer: an order entered in its
// window and two more, with a work sheet beside them; the run prints the
// three unprinted orders on order each from a new page in number order and
// marks them only after Yes; No, a reprint and a single work sheet mark
// nothing; collated copies print the whole run once per copy; an open order
// window stops the run; lines that overflow a page continue under the page
// header with the headings again.
#include <QLabel>
#include <map>

#include "app/manufacturing/BillOfMtlReport.h"
#include "app/manufacturing/BillsOfMtlPrintForm.h"
#include "app/manufacturing/MfgOrderForm.h"
#include "app/shell/main/QV7Form.h"
#include "engine/query/KESTROQuery.h"
#include "platform/report/PageModel.h"
#include "tests/app/manufacturing/ManufacturingFixture.h"
#include "tests/platform/report/RecordingPrinter.h"

namespace qv7 {
namespace {

using qv7test::MessageOf;
using qv7test::TRecordingPrinter;
using qv7test::TScriptedMessages;

class BillsOfMtlPrintTest : public qv7test::ManufacturingTest {
protected:
  void SetUp() override {
    ManufacturingTest::SetUp();
    AddItem(500, "M1", "Flour");
    AddItem(501, "M2", "Sugar");
    AddMadeItem(600, "P1", "Bread");
    AddBillLine(600, 1, 500, 2.5);
    AddBillLine(600, 2, 501, 0.25);
    AddResource(1, "Mixer");
    AddResourceLine(600, 1, 1, 0.5, "Mix");
    Put("ItemCtl", {{"NextMfgOrderID", 0}, {"NextMfgOrderNo", 0}});
    TfrmBillsOfMtlPrint::NewPrinter = [this](const std::string& name) {
      return std::make_unique<TRecordingPrinter>(jobs, name, 99);
    };
  }
  void TearDown() override {
    TfrmBillsOfMtlPrint::NewPrinter = nullptr;
    ManufacturingTest::TearDown();
  }
  // One run of the dialog: WhereLine replaces the selection's fifth line
  // when given; Answer is the reply to the printing question (mrNone: none
  // asked). Returns the dialog's result.
  plat::TModalResult Run(int copies, plat::TModalResult answer, const std::string& whereLine = {},
                         const std::string& caption = {}) {
    auto* dialog = new TfrmBillsOfMtlPrint(*window);
    if (!whereLine.empty())
      dialog->SetSqlLine(4, whereLine);
    if (!caption.empty())
      dialog->setWindowTitle(QString::fromLatin1(caption.c_str()));
    dialog->FormShow();
    TScriptedMessages script;
    plat::TPrintDialogRequest choice;
    choice.Copies = copies;
    choice.Collate = true;
    script.AnswerPrint(choice);
    if (answer != plat::mrNone)
      script.Answer("Did bill(s) of materials print OK?", answer);
    dialog->btnOKClick();
    const plat::TModalResult result = dialog->ModalResult;
    Settle();
    return result;
  }
  std::vector<std::string> Printed() {
    std::vector<std::string> numbers;
    auto orders = Table("MOrder");
    for (orders->First(); !orders->Eof(); orders->Next())
      if (orders->FieldByName("BillofMtlPrinted")->AsBoolean())
        numbers.push_back(orders->FieldByName("MfgOrderNo")->AsString());
    orders->Close();
    return numbers;
  }
  // The order number each page of a job shows after "Order no:".
  static std::vector<std::string> OrdersOf(const TRecordingPrinter::TJob& job) {
    std::vector<std::string> numbers;
    for (const auto& texts : job.Pages) {
      auto at = std::find(texts.begin(), texts.end(), "Order no:");
      numbers.push_back(at != texts.end() && at + 1 != texts.end() ? *(at + 1) : "?");
    }
    return numbers;
  }

  std::vector<TRecordingPrinter::TJob> jobs;
};

TEST_F(BillsOfMtlPrintTest, ThreeUnprintedOrdersPrintInNumberOrderAndOnlyYesMarksThem) {
  // The first order entered in its window.
  auto* form = new TfrmMfgOrder(*window);
  form->NewOrder();
  form->tblMOrder().FieldByName("ItemID")->SetAsInteger(600);
  form->tblMOrder().FieldByName("QtyOrdered")->SetAsFloat(4);
  form->btnOKClick();
  Settle();
  AddOrder(3, "10003", 600, 2);
  ExplodeBillOfMaterials(Db(), 3, 600, 2);
  AddOrder(2, "10002", 600, 8);
  ExplodeBillOfMaterials(Db(), 2, 600, 8);
  AddOrder(4, "10004", 600, 1, 1);

  auto* dialog = new TfrmBillsOfMtlPrint(*window);
  dialog->FormShow();
  EXPECT_EQ(dialog->lblMessage()->text(), QStringLiteral("3 bill(s) of materials to be printed"));
  delete dialog;

  EXPECT_EQ(Run(1, plat::mrNo), plat::mrCancel);
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(OrdersOf(jobs[0]), (std::vector<std::string>{"10001", "10002", "10003"}));
  const auto& first = jobs[0].Pages[0];
  for (const char* text : {"Bill of Materials", "Item no.", "Description", "Quantity", "Used", "Task", "Hours",
                           "Resource", "M1", "Flour", "10", "Mix", "Mixer", "2", "On Order"})
    EXPECT_NE(std::find(first.begin(), first.end(), text), first.end()) << "missing: " << text;
  EXPECT_TRUE(Printed().empty());

  // Two collated copies: the whole run twice; Yes marks exactly the three.
  jobs.clear();
  EXPECT_EQ(Run(2, plat::mrYes), plat::mrOk);
  ASSERT_EQ(jobs.size(), 2u);
  for (const auto& job : jobs) {
    EXPECT_EQ(job.Copies, 1);
    EXPECT_EQ(OrdersOf(job), (std::vector<std::string>{"10001", "10002", "10003"}));
  }
  EXPECT_EQ(Printed(), (std::vector<std::string>{"10001", "10002", "10003"}));

  // A reprint and a single work sheet print without the question and mark
  // nothing; nothing left unprinted closes without printing.
  jobs.clear();
  EXPECT_EQ(Run(1, plat::mrNone, "WHERE O.OrderID = 2", "Reprint Bill of Materials 10002"), plat::mrCancel);
  EXPECT_EQ(Run(1, plat::mrNone, "WHERE O.OrderID = 4", "Print Bill of Materials 10004 (Work Sheet)"),
            plat::mrCancel);
  ASSERT_EQ(jobs.size(), 2u);
  EXPECT_EQ(OrdersOf(jobs[1]), std::vector<std::string>{"10004"});
  EXPECT_NE(std::find(jobs[1].Pages[0].begin(), jobs[1].Pages[0].end(), "Work Sheet"), jobs[1].Pages[0].end());
  EXPECT_EQ(Printed(), (std::vector<std::string>{"10001", "10002", "10003"}));
  dialog = new TfrmBillsOfMtlPrint(*window);
  dialog->FormShow();
  {
    TScriptedMessages none;
    dialog->btnOKClick();
  }
  EXPECT_EQ(dialog->ModalResult, plat::mrCancel);
  Settle();

  // An open order window stops the run before anything prints.
  auto orders = Table("MOrder");
  orders->Locate("OrderID", plat::Variant(3), {});
  orders->Edit();
  orders->FieldByName("BillofMtlPrinted")->SetAsBoolean(false);
  orders->Post();
  orders->Close();
  form = new TfrmMfgOrder(*window);
  ASSERT_TRUE(form->EditOrder(1));
  dialog = new TfrmBillsOfMtlPrint(*window);
  dialog->FormShow();
  EXPECT_EQ(MessageOf([&] { dialog->btnOKClick(); }),
            "A conflicting program is running...\rPlease close 'Manufacturing Order' form");
  EXPECT_EQ(dialog->ModalResult, plat::mrCancel);
  form->btnCancelClick();
  Settle();
}

TEST_F(BillsOfMtlPrintTest, AnOrdersTableLockedElsewhereAsksRetryOrCancelAndMarksNothing) {
  AddOrder(1, "10001", 600, 1);
  ExplodeBillOfMaterials(Db(), 1, 600, 1);
  Company().Close();
  Db().CloseDataSets();
  auto child = qv7test::HoldTable(company, "MOrder", true);
  ASSERT_EQ(child->Answer(), 'S');
  Company().Open();
  auto* dialog = new TfrmBillsOfMtlPrint(*window);
  dialog->FormShow();
  const std::string question =
      "Unable to lock Manufacturing Orders table... this table is being updated by another job.";
  {
    TScriptedMessages script;
    script.AnswerPrint({}).Answer(question, plat::mrRetry).Answer(question, plat::mrCancel);
    EXPECT_NE(MessageOf([&] { dialog->btnOKClick(); }), "");
    EXPECT_EQ(script.Calls().at(1).Request.Type, plat::mtError);
    EXPECT_EQ(script.Calls().at(1).Request.Buttons, plat::mbRetry | plat::mbCancel);
  }
  EXPECT_EQ(dialog->ModalResult, plat::mrCancel);
  EXPECT_TRUE(jobs.empty()) << "nothing printed before the lock";
  Settle();
  child.reset();
  EXPECT_TRUE(Printed().empty());
}

TEST_F(BillsOfMtlPrintTest, MaterialsOverflowingAPageContinueUnderThePageHeader) {
  AddOrder(1, "10001", 600, 1);
  std::vector<TMOrdMtlRecord> many;
  for (std::int32_t seq = 1; seq <= 80; ++seq)
    many.push_back({1, seq, seq % 2 ? 500 : 501, static_cast<double>(seq), std::nullopt});
  ReplaceOrderLines(Db(), 1, many, TMOrdResRecords{{1, 1, 1, 3, "Mix"}});
  AddOrder(2, "10002", 600, 1);
  ReplaceOrderLines(Db(), 2, TMOrdMtlRecords{{2, 1, 500, 1, std::nullopt}}, TMOrdResRecords{});
  auto* dialog = new TfrmBillsOfMtlPrint(*window);
  dialog->FormShow();
  TrptBillofMtl report(Db(), dialog->qryMOrder());
  plat::TFixedTextMetrics metrics;
  const plat::TPageModel& model = report.Layout(metrics);
  ASSERT_GE(model.Pages.size(), 3u);
  const plat::TReportPage& first = model.Pages[0];
  EXPECT_EQ(first.FindText("Page 2"), nullptr);
  const plat::TReportPage& second = model.Pages[1];
  EXPECT_NE(second.FindText("Page 2"), nullptr);
  EXPECT_NE(second.FindText("Order no:"), nullptr);
  const std::vector<std::string> texts = second.Texts("Materials");
  ASSERT_FALSE(texts.empty());
  EXPECT_EQ(texts.front(), "Item no.") << "the headings again on the continuation page";
  EXPECT_NE(second.FindText("Flour"), nullptr);
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "Item no."), 1);
  // The next order starts its own page without the page header.
  const plat::TReportPage& last = model.Pages.back();
  EXPECT_EQ(last.FindText("Page 2"), nullptr);
  EXPECT_NE(last.FindText("10002"), nullptr);
  for (const plat::TReportPage& page : model.Pages)
    EXPECT_NE(page.Texts("PageFooter").empty(), true);

  // A4 when the default printer had A4 paper, else Letter; the bands grow
  // with the screen scale, so fewer lines fit a page.
  const bool wasA4 = A4Paper;
  std::map<std::pair<bool, double>, std::size_t> pages;
  for (auto [a4, scale] : {std::pair{true, 1.0}, std::pair{false, 1.0}, std::pair{true, 1.5}}) {
    SCOPED_TRACE(scale);
    A4Paper = a4;
    TrptBillofMtl scaled(Db(), dialog->qryMOrder(), scale);
    const plat::TPageModel& laid = scaled.Layout(metrics);
    EXPECT_EQ(laid.PaperHeight, a4 ? plat::kA4Height : 11 * plat::kReportPixelsPerInch);
    pages[std::pair{a4, scale}] = laid.Pages.size();
  }
  A4Paper = wasA4;
  auto pagesOf = [&pages](bool a4, double scale) { return pages.at(std::pair{a4, scale}); };
  EXPECT_GT(pagesOf(true, 1.5), pagesOf(true, 1.0));
  EXPECT_GE(pagesOf(false, 1.0), pagesOf(true, 1.0));
  delete dialog;
}

}  // namespace
}  // namespace qv7
