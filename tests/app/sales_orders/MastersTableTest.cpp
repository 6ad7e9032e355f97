// The store checks and delete refusals of the five masters of receivables
// and sales orders (taxes, price lists, salesmen, customer types, carriers)
// as tables of cases with their exact texts; identifiers; the salesmen
// report's order.
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QToolBar>

#include "app/receivables/PriceListsForm.h"
#include "app/receivables/SalesmenForm.h"
#include "app/receivables/TaxForm.h"
#include "app/receivables/TaxesForm.h"
#include "app/sales_orders/CarriersForm.h"
#include "app/sales_orders/SalesOrdersStartup.h"
#include "app/shell/main/ShellServices.h"
#include "platform/report/PageModel.h"
#include "tests/app/receivables/MastersFixture.h"
#include "tests/app/shell/main/RecordedDesktop.h"

namespace qv7 {
namespace {

using qv7test::MessageOf;
using qv7test::TRow;
using qv7test::TScriptedMessages;

// Command and Window are the pair that ListOf takes to reach a master's list, and Table is the
// name of its store table for direct reads and writes. The last test tells the masters apart by
// address, so cases must point at the constants below and not at copies.
struct TMaster {
  const char* Command;
  const char* Window;
  const char* Table;
};
const TMaster kTaxes = {"mnuTaxesClick", "frmTaxes", "Tax"};
const TMaster kPriceLists = {"mnuPriceListsClick", "frmPriceLists", "PriceLst"};
const TMaster kSalesmen = {"mnuSalesmenClick", "frmSalesmen", "Salesman"};
const TMaster kCusTypes = {"mnuCustomerTypesClick", "frmCusTypes", "CusType"};
const TMaster kCarriers = {"mnuCarriersClick", "frmCarriers", "Carrier"};

// Lets one test body serve all five masters: a case names its TMaster, and List and Store do the
// rest through the common base types.
class MastersTableTest : public qv7test::MastersTest {
protected:
  // The base set-up runs first, because StartSalesOrders needs the window it is given. Account 7
  // is the one that stored taxes refer to; account 8 is there to be deleted in the middle of a
  // case.
  void SetUp() override {
    MastersTest::SetUp();
    StartSalesOrders(*window);
    AddAccount(7, "2310", "GST payable");
    AddAccount(8, "2320", "PST payable");
  }
  TMasterKindList& List(const TMaster& master) { return ListOf<TMasterKindList>(master.Command, master.Window); }
  // A new row of the master with Values, stored by OK; the message it raised.
  std::string Store(const TMaster& master, const TRow& values) {
    // Values go straight into the dialog's table, not through its edit controls. They are set
    // outside MessageOf, so the text returned comes from OK alone.
    TMasterDialog* dialog = List(master).mnuNewClick();
    for (const auto& [field, value] : values)
      dialog->Table().FieldByName(field)->SetAsVariant(value);
    const std::string message = MessageOf([&] { dialog->btnOKClick(); });
    // A refused store must leave the row in edit so that the user can correct it. Cancel then
    // drops that row, and the next case starts from a new one.
    if (!message.empty()) {
      EXPECT_NE(dialog->Table().State(), plat::dsBrowse) << "kept in edit";
      dialog->btnCancelClick();
    }
    // Carries out deletions that deleteLater has queued. No event loop runs between cases here, so
    // such objects would otherwise stay alive until later.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return message;
  }
};

// Builds a tax row that leaves out what is not given: an empty text or a null variant adds no
// field at all. A rate of 0.0 is not null, so it is written, and that is how the table shows that
// zero counts as a missing rate.
TRow Tax(const char* name, plat::Variant rate, const char* code, const char* description, plat::Variant account) {
  TRow row;
  if (*name)
    row.emplace_back("TaxName", name);
  if (!rate.IsNull())
    row.emplace_back("Rate", rate);
  if (*code)
    row.emplace_back("TaxCode", code);
  if (*description)
    row.emplace_back("TaxDescription", description);
  if (!account.IsNull())
    row.emplace_back("TaxGLAccountID", account);
  return row;
}

// The cases share one store and must stay in this order: "gst" is refused only because "GST" was
// stored by the case before it. Each of the first five tax cases supplies one thing more than the
// last, which pins the order of the checks: name, code, description, rate, account.
TEST_F(MastersTableTest, StoreChecksInOrderWithTheirTexts) {
  const plat::Variant none;
  struct TCase {
    const TMaster* Master;
    TRow Values;
    const char* Message;  // empty: stored
  } cases[] = {
      {&kTaxes, {}, "Field 'Tax Name' must have a value"},
      {&kTaxes, Tax("GST", none, "", "", none), "Field 'Code' must have a value"},
      {&kTaxes, Tax("GST", none, "G", "", none), "Field 'Description' must have a value"},
      {&kTaxes, Tax("GST", 0.0, "G", "GST", none), "Field 'Rate' must have a value"},
      {&kTaxes, Tax("GST", 5.0, "G", "GST", none), "Field 'GL Account' must have a value"},
      {&kTaxes, Tax("GST", 5.0, "G", "GST", 8), "GL Account no longer exists"},  // 8 goes below
      {&kTaxes, Tax("GST", 5.0, "G", "GST", 7), ""},
      {&kTaxes, Tax("gst", 7.0, "H", "Other", 7), "Tax Name must be unique"},
      {&kPriceLists, {}, "Field 'Price List Name' must have a value"},
      {&kPriceLists, {{"PriceListName", "Retail"}}, ""},
      {&kPriceLists, {{"PriceListName", "RETAIL"}}, "Price List Name must be unique"},
      {&kSalesmen, {{"JobTitle", "Rep"}}, "Field 'Salesman Name' must have a value"},
      {&kSalesmen, {{"FirstName", "Ann"}}, ""},
      {&kSalesmen, {{"FirstName", "Bob"}, {"LastName", "Ray"}}, ""},
      {&kSalesmen, {{"FirstName", "BOB"}, {"LastName", "ray"}}, "Salesman Name must be unique"},
      {&kCusTypes, {}, "Field 'Type Name' must have a value"},
      {&kCusTypes, {{"TypeName", "Retail"}}, ""},
      {&kCusTypes, {{"TypeName", "retail"}}, "Type Name must be unique"},
      {&kCarriers, {}, "Field 'Carrier Name' must have a value"},
      {&kCarriers, {{"CarrierName", "Fast Freight"}}, ""},
      {&kCarriers, {{"CarrierName", "FAST FREIGHT"}}, "Carrier Name must be unique"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Master->Table) + ": " + c.Message);
    std::string message;
    // The case is picked out by its expected text, so a change to that text in the table must be
    // made here too. It cannot go through Store, because the account has to exist when it is
    // assigned and be gone when OK is clicked.
    if (std::string(c.Message) == "GL Account no longer exists") {
      // The account is chosen, then deleted before OK.
      TMasterDialog* dialog = List(*c.Master).mnuNewClick();
      for (const auto& [field, value] : c.Values)
        dialog->Table().FieldByName(field)->SetAsVariant(value);
      // A second table object on the chart deletes the account while the dialog still holds 8.
      // Delete acts on the current row, so a failed Locate has to end the test before it.
      auto accounts = Table("GLAccnt");
      ASSERT_TRUE(accounts->Locate("GLAccountID", plat::Variant(8), 0));
      accounts->Delete();
      accounts->Close();
      message = MessageOf([&] { dialog->btnOKClick(); });
      dialog->btnCancelClick();
    } else {
      message = Store(*c.Master, c.Values);
    }
    EXPECT_EQ(message, c.Message);
  }
  // The first identifier of each is 1.
  for (const TMaster* master : {&kTaxes, &kPriceLists, &kCusTypes, &kCarriers})
    EXPECT_EQ(Count(master->Table), 1) << master->Table;
  // GST is the seventh tax case and still gets 1, so the six refusals before it used up no
  // identifier. Salesmen are left out of the counts above because two of them are stored, Ann and
  // Bob Ray.
  EXPECT_EQ(Stored("Tax", "TaxID", 1, "TaxName").AsString(), "GST");
  EXPECT_EQ(Stored("PriceLst", "PriceListID", 1, "PriceListName").AsString(), "Retail");
  EXPECT_EQ(Stored("Salesman", "SalesmanID", 1, "FirstName").AsString(), "Ann");
  EXPECT_EQ(Stored("CusType", "CustomerTypeID", 1, "TypeName").AsString(), "Retail");
  EXPECT_EQ(Stored("Carrier", "CarrierID", 1, "CarrierName").AsString(), "Fast Freight");
  // An account that is not in the chart cannot be given.
  TMasterDialog* dialog = List(kTaxes).mnuNewClick();
  // This refusal comes from the assignment itself, before OK is clicked, unlike the account that
  // vanished after it was chosen.
  EXPECT_EQ(MessageOf([&] { dialog->Table().FieldByName("TaxGLAccountID")->SetAsInteger(99); }),
            "GL Account not found");
  dialog->btnCancelClick();
}

// The next identifier is the highest plus one. With 1, 2 and 5 present, filling the gap would give
// 3 and counting rows would give 4.
TEST_F(MastersTableTest, CarriersOneTwoAndFiveGiveSix) {
  for (int id : {1, 2, 5})
    PutRow("Carrier", id);
  EXPECT_EQ(Store(kCarriers, {{"CarrierName", "Next"}}), "");
  EXPECT_EQ(Stored("Carrier", "CarrierID", 6, "CarrierName").AsString(), "Next");
}

// Every master row has identifier 1, so a referring row needs only 1 in the field under test. The
// cases with an empty refusal matter as much as the others: a sales order does not hold back a
// tax, nor a purchase order a carrier.
TEST_F(MastersTableTest, DeleteRefusalsInOrderWithTheirTexts) {
  PutRow("Tax", 1, {{"TaxName", "GST"}, {"TaxGLAccountID", 7}});
  PutRow("PriceLst", 1, {{"PriceListName", "Retail"}});
  PutRow("Salesman", 1, {{"FirstName", "Ann"}, {"LastName", "Lee"}});
  PutRow("CusType", 1, {{"TypeName", "Retail"}});
  PutRow("Carrier", 1, {{"CarrierName", "Fast Freight"}});
  struct TCase {
    const TMaster* Master;
    const char* Label;  // the row's name in the question
    const char* Table;  // the referring row's table; empty: the company record
    const char* Field;
    const char* Refusal;  // empty: deleted
  } cases[] = {
      {&kTaxes, "GST", "Customer", "Tax1ID", "Unable to delete tax 'GST'...\rCustomer(s) exist for this tax"},
      {&kTaxes, "GST", "Customer", "Tax2ID", "Unable to delete tax 'GST'...\rCustomer(s) exist for this tax"},
      {&kTaxes, "GST", "ARInv", "Tax1ID", "Unable to delete tax 'GST'...\rInvoice(s) exist for this tax"},
      {&kTaxes, "GST", "ARInv", "Tax2ID", "Unable to delete tax 'GST'...\rInvoice(s) exist for this tax"},
      {&kTaxes, "GST", "SOrder", "Tax1ID", ""},
      {&kPriceLists, "Retail", "Customer", "PriceListID",
       "Unable to delete 'Retail'...\rThis price list is used for customer 'r1: r1'."},
      {&kPriceLists, "Retail", "", "DfltPriceListID",
       "Unable to delete 'Retail'...\rThis price list is specified on Your Company as the default price list"},
      {&kSalesmen, "Ann Lee", "Customer", "SalesmanID",
       "Unable to delete 'Ann Lee'...\rCustomer(s) exist for this salesman"},
      {&kCusTypes, "Retail", "Customer", "CustomerTypeID",
       "Unable to delete 'Retail'...\rCustomer(s) exist for this customer type"},
      {&kCarriers, "Fast Freight", "SOrder", "CarrierID",
       "Unable to delete 'Fast Freight'...\rSales Order(s) exist for this carrier"},
      {&kCarriers, "Fast Freight", "Shipment", "CarrierID",
       "Unable to delete 'Fast Freight'...\rShipment(s) exist for this carrier"},
      {&kCarriers, "Fast Freight", "POrder", "CarrierID", ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Master->Table) + " by " + c.Table + "." + c.Field);
    if (std::string(c.Table) == "Customer")
      PutRow(c.Table, 1, {{c.Field, 1}, {"Suspended", true}});  // a suspended customer counts too
    else if (*c.Table)
      PutRow(c.Table, 1, {{c.Field, 1}});
    else
      SetCompany({{c.Field, 1}});
    TMasterKindList& list = List(*c.Master);
    // The rows were written directly to the store, so a list already open from an earlier case has
    // to read them again before its delete.
    list.mnuRefreshClick();
    TScriptedMessages script;
    // The answer is scripted before the click that asks, and the question must carry the row's
    // label. OK lets the delete go ahead, so what remains to be seen is the refusal or its
    // absence.
    script.Answer(std::string("Delete '") + c.Label + "'?", plat::mrOk);
    EXPECT_EQ(MessageOf([&] { list.mnuDeleteClick(); }), c.Refusal);
    EXPECT_EQ(Count(c.Master->Table), *c.Refusal ? 1 : 0);
    // The reference is taken away again, so that the next case meets only its own. Left in place,
    // a customer pointing at the tax would refuse the invoice case with the wrong text.
    if (*c.Table)
      RemoveRow(c.Table, 1);
    else
      SetCompany({{c.Field, 0}});
    // A deleted master is put back under identifier 1, so that a later case of the same master
    // still has a row to delete.
    if (!*c.Refusal)
      Put(c.Master->Table, qv7test::RowOf(*FindCompanyTable(c.Master->Table), c.Label, 1));
  }
}

// Two mail addresses are expected because the command is given twice, once from the list and once
// from the dialog. The blank business phone shows that a dial button needs a number, not just a
// field.
TEST_F(MastersTableTest, ASalesmansButtonsFollowHisNumbersAndMail) {
  PutRow("Salesman", 1,
         {{"FirstName", "Ann"},
          {"LastName", "Lee"},
          {"Cellular", "555-0101"},
          {"BusinessPhone", ""},
          {"EMail", "ann@example.com"}});
  qv7test::TRecordedDesktop desktop;
  auto& list = ListOf<TfrmSalesmen>(kSalesmen.Command, kSalesmen.Window);
  list.popEMailClick();
  auto* dialog = dynamic_cast<TfrmSalesman*>(list.mnuEditClick());
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(plat::FromQString(dialog->windowTitle()), "Ann Lee");
  EXPECT_TRUE(dialog->DialButton("Cellular")->isEnabled());
  EXPECT_FALSE(dialog->DialButton("BusinessPhone")->isEnabled());
  dialog->btnEMailClick();
  EXPECT_EQ(desktop.Addresses, (std::vector<std::string>{"mailto:ann@example.com", "mailto:ann@example.com"}));
  dialog->btnCancelClick();
}

// The two orders differ for this pair. By last name alone Smith comes before Smithe, but run
// together the keys are SMITHZED and SMITHEAL, and at the sixth letter E comes before Z.
TEST_F(MastersTableTest, TheSalesmenReportSortsByTheNamesRunTogether) {
  PutRow("Salesman", 1, {{"FirstName", "Zed"}, {"LastName", "Smith"}});
  PutRow("Salesman", 2, {{"FirstName", "Al"}, {"LastName", "Smithe"}});
  auto& list = ListOf<TMasterKindList>(kSalesmen.Command, kSalesmen.Window);
  EXPECT_EQ(list.Table().FieldByName("SalesmanID")->AsInteger(), 1) << "the list: Smith before Smithe";
  TrptSalesmen report(Db());
  plat::TFixedTextMetrics metrics;
  const plat::TReportPage& page = report.Layout(metrics).Pages.at(0);
  const plat::TPageItem* al = page.FindText("Al Smithe");
  const plat::TPageItem* zed = page.FindText("Zed Smith");
  ASSERT_NE(al, nullptr);
  ASSERT_NE(zed, nullptr);
  // A smaller Top is higher on the page, so Al's line is printed first.
  EXPECT_LT(al->Rect.Top, zed->Rect.Top) << "the report: SMITHEAL before SMITHZED";
}

}  // namespace
}  // namespace qv7

namespace qv7 {
namespace {

// A window's new size reaches it through the window system's events.
void Settle() { QApplication::processEvents(); }

// Sends a single double-click event straight to the panel, without the press and release that come
// before a real one. The ASSERT leaves only this helper, so with a missing panel the caller goes
// on to its own size check.
void DoubleClick(QWidget* panel) {
  ASSERT_NE(panel, nullptr);
  QMouseEvent click(QEvent::MouseButtonDblClick, QPointF(2, 2), panel->mapToGlobal(QPointF(2, 2)), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(panel, &click);
  Settle();
}

// A double click on the list's toolbar or the dialog's button panel gives
// back the size of the first show; each dialog's Help opens its own page;
// the carriers open centred; the salesman's notes wrap until "Word Wrap" is
// unticked.
TEST_F(MastersTableTest, PanelsRestoreTheFirstSizeAndDialogsOpenTheirHelp) {
  qv7test::TRecordedDesktop desktop;
  const struct {
    const TMaster* Master;
    int Help;
  } cases[] = {{&kTaxes, 270}, {&kPriceLists, 285}, {&kSalesmen, 240}, {&kCusTypes, 250}, {&kCarriers, 283}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Master->Window);
    TMasterKindList& list = List(*c.Master);
    list.show();
    Settle();
    // Taken after the show has settled, since this is the size that the double click must bring
    // back exactly, not the enlarged one.
    const QSize first = list.size();
    list.resize(first + QSize(120, 90));
    Settle();
    DoubleClick(list.findChild<QToolBar*>("ToolBar1"));
    EXPECT_EQ(list.size(), first);

    TMasterDialog* dialog = list.mnuNewClick();
    Settle();
    const QSize created = dialog->size();
    dialog->resize(created + QSize(60, 40));
    Settle();
    DoubleClick(dialog->findChild<QWidget*>("Panel1"));
    EXPECT_EQ(dialog->size(), created);
    // The recorder lives through the whole loop. Without this the second case would find 270 and
    // 285 where it expects 285 alone.
    desktop.HelpContexts.clear();
    dialog->findChild<QPushButton*>("btnHelp")->click();
    EXPECT_EQ(desktop.HelpContexts, std::vector<int>{c.Help});
    if (c.Master == &kCarriers) {
      const QPoint middle = dialog->screen()->availableGeometry().center();
      // The frame, title bar included, is measured against the screen area left free by panels and
      // docks. The tolerance of 2 allows a pixel of rounding on each axis.
      EXPECT_LE((dialog->frameGeometry().center() - middle).manhattanLength(), 2);
      // The list was enlarged and restored above, and a resize keeps its top left corner. At 120
      // by 90 too large its centre would be off by 60 and 45, so this check also relies on the
      // restored size.
      EXPECT_LE((list.frameGeometry().center() - middle).manhattanLength(), 2);
    }
    if (c.Master == &kSalesmen) {
      auto* notes = dialog->findChild<QPlainTextEdit*>("memoNotes");
      auto* wrap = notes->findChild<QAction*>("popWordWrap");
      ASSERT_NE(wrap, nullptr);
      EXPECT_TRUE(wrap->isChecked());
      EXPECT_EQ(notes->lineWrapMode(), QPlainTextEdit::WidgetWidth);
      EXPECT_EQ(notes->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
      // Triggering the checkable action unticks it. Without wrapping, long lines run past the
      // edge, so the horizontal scroll bar has to appear along with the change of mode.
      wrap->trigger();
      EXPECT_FALSE(wrap->isChecked());
      EXPECT_EQ(notes->lineWrapMode(), QPlainTextEdit::NoWrap);
      EXPECT_EQ(notes->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    }
    dialog->btnCancelClick();
    // Finishes any queued deletion of this dialog before the next master's windows are opened and
    // measured.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

}  // namespace
}  // namespace qv7
