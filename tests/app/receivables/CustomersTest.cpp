// The customers as a new company meets them: a customer entered with its
// ship-to addresses and a contact while a second dialog of it is open,
// found through the picker, printed, refused on delete while an invoice or
// a sales order names it and deleted with what belongs to it; the store
// checks in order, the currency guard, the web page rule and the numbering;
// the picker's refusals and first key; the filter texts; a counter held by
// another workstation.
#include <QAction>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <map>

#include "app/ledger/PickerSupport.h"
#include "app/receivables/CustomerForm.h"
#include "app/receivables/CustomerRecord.h"
#include "app/receivables/CustomerSearchForm.h"
#include "app/receivables/CustomersForm.h"
#include "app/receivables/ShiptoForm.h"
#include "engine/components/KESTROTable.h"
#include "platform/report/PageModel.h"
#include "platform/ui/DBControls.h"
#include "platform/ui/DBGrid.h"
#include "platform/ui/FormSupport.h"
#include "tests/app/receivables/MastersFixture.h"
#include "tests/app/shell/main/RecordedDesktop.h"
#include "tests/platform/ui/UiTestSupport.h"

namespace qv7 {
namespace {

using qv7test::MessageOf;
using qv7test::TScriptedMessages;

using qv7test::TRecordedDesktop;

// The tests write rows straight into the tables, drive lists and dialogs through their click
// handlers, and read the outcome back from the stored rows and from the other dialogs still open.
// MessageOf turns the result of a click into text to compare: the message of a refusal, "<abort>"
// where the user declined a question, or an empty string where nothing was raised.
class CustomersTest : public qv7test::MastersTest {
protected:
  // Writes the row without the dialog, so no store check runs and CustCtl does not move. The zeros
  // mean "none chosen": a later OK on such a customer passes the salesman, type and price list
  // checks. CurrencyID 1 does need its Currency row before a dialog can store the customer.
  void AddCustomer(std::int32_t id, const std::string& number, const std::string& name, bool suspended = false) {
    PutRow("Customer", id,
           {{"CustomerNo", number}, {"CustomerName", name}, {"CurrencyID", 1}, {"Suspended", suspended},
            {"SalesmanID", 0}, {"CustomerTypeID", 0}, {"PriceListID", 0}, {"Tax1ID", 0}, {"Tax2ID", 0}});
  }
  // Carries out the deletions that closed dialogs have posted, which processEvents alone may leave
  // pending. Do not use the pointer of a closed dialog after this call.
  static void Settle() { QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
  // The row the table component stands on, by its key.
  static std::int32_t At(kestro::TKESTROTable& table, const char* key) {
    // An empty table gives 0, which none of the tests use as a key, so a missing row shows as a
    // failed comparison and not as a read without a record.
    return table.IsEmpty() ? 0 : table.FieldByName(key)->AsInteger();
  }
};

// One continuous story: each step needs the rows, open dialogs and list position left by the steps
// before it, so blocks cannot be moved or dropped alone. Customer 20000 is there as the bystander
// that none of the changes to customer 10000 may touch.
TEST_F(CustomersTest, ScenarioFromEntryToSearchReportAndDelete) {
  PutRow("Currency", 1, {{"CurrencyName", "US Dollars"}});
  SetCompany({{"DefaultCurrencyID", 1}});
  AddCustomer(20000, "C-9", "Other Customer");
  TScriptedMessages script;

  auto& list = ListOf<TfrmCustomers>("mnuCustomersClick", "frmCustomers");
  EXPECT_EQ(list.windowTitle(), QStringLiteral("Customers"));
  auto* first = static_cast<TfrmCustomer*>(list.mnuNewClick());
  ASSERT_NE(first, nullptr);
  // The sizing of the first show has to be finished before any height is measured.
  QApplication::processEvents();
  // The first show fitted the contacts grid to 15 rows, or to 14 where 15
  // leave more than 35 pixels blank under the web page box; a double click
  // on the button panel gives that size back.
  {
    auto* pages = first->findChild<QTabWidget*>();
    auto* grid = first->findChild<plat::TDBGrid*>(QStringLiteral("grdContacts"));
    pages->setCurrentIndex(TfrmCustomer::pgContacts);
    QApplication::processEvents();
    // Works out which of the two fits was chosen. Every height other than that of 14 rows counts
    // as 15, and a grid taller than 15 rows is sorted out by the branch below.
    const int rows = grid->height() == grid->HeightForRows(14) ? 14 : 15;
    // The difference of two grid heights is the height of one row, since whatever the grid adds
    // around its rows cancels out.
    const int oneRow = grid->HeightForRows(15) - grid->HeightForRows(14);
    pages->setCurrentIndex(TfrmCustomer::pgAddress);
    QApplication::processEvents();
    QWidget* address = pages->widget(TfrmCustomer::pgAddress);
    QWidget* webPage = first->Edit("WebPage");
    // The lower edge of the web page box is mapped into the coordinates of the page, and what
    // remains below it is the blank. A page 400 high with the box ending at 370 gives 30. The
    // address page is made current first so that its layout is up to date.
    const int blank = address->height() - webPage->mapTo(address, QPoint(0, webPage->height())).y();
    if (grid->height() > grid->HeightForRows(15)) {
      // The boxes of the other pages need more: the dialog keeps the least
      // height its layout allows.
      EXPECT_EQ(first->height(), first->minimumHeight());
    } else {
      EXPECT_EQ(grid->height(), grid->HeightForRows(rows));
      // Fifteen rows are right only if they leave at most 35 blank. Fourteen are right only if one
      // more row would have passed that limit: a blank of 20 with rows of 17 makes 37, so the
      // fifteenth row had to go.
      if (rows == 15)
        EXPECT_LE(blank, 35);
      else
        EXPECT_GT(blank + oneRow, 35);
    }
    EXPECT_TRUE(qv7test::PanelRestoresSize(first, first->findChild<QWidget*>(QStringLiteral("Panel1"))));
  }
  plat::TDataSet& row = first->Table();
  EXPECT_EQ(row.FieldByName("CustomerNo")->AsString(), "1001");
  EXPECT_EQ(row.FieldByName("CustomerID")->AsInteger(), 10000);
  EXPECT_EQ(row.FieldByName("CurrencyID")->AsInteger(), 1);
  EXPECT_TRUE(row.FieldByName("PrintStatement")->AsBoolean());
  EXPECT_TRUE(row.FieldByName("AllowBackorders")->AsBoolean());
  EXPECT_EQ(first->windowTitle(), QStringLiteral("New Customer"));
  {
    // The counter has already moved on while the customer is not stored yet: the numbers are taken
    // when the dialog opens, not on OK. The existing customer 20000 has no influence on them.
    auto counter = Table("CustCtl");
    EXPECT_EQ(counter->FieldByName("NextCustomerNo")->AsInteger(), 1002);
    EXPECT_EQ(counter->FieldByName("NextCustomerID")->AsInteger(), 10001);
  }
  row.FieldByName("CustomerName")->SetAsString("Northwind Traders");
  row.FieldByName("Notes")->SetAsString("Closed on Mondays");

  // The first ship-to stores the new customer first, after asking.
  script.Answer("New customer must be saved before entering ship-to addresses...\rSave now?", plat::mrNo);
  // Declining ends the click with an abort: no ship-to dialog opens and only customer 20000 is in
  // the table.
  EXPECT_EQ(MessageOf([&] { first->btnNewShiptoClick(); }), "<abort>");
  EXPECT_EQ(Count("Customer"), 1);
  script.Answer("New customer must be saved before entering ship-to addresses...\rSave now?", plat::mrYes);
  TfrmShipto* shipto = first->btnNewShiptoClick();
  ASSERT_NE(shipto, nullptr);
  EXPECT_EQ(Count("Customer"), 2);
  EXPECT_EQ(shipto->windowTitle(), QStringLiteral("New Ship-to for Northwind Traders"));
  // A refused OK leaves the ship-to dialog open with its record, which is why the same pointer is
  // filled in and stored next.
  EXPECT_EQ(MessageOf([&] { shipto->btnOKClick(); }), "Field 'Ship-to Name' must have a value");
  shipto->Table().FieldByName("ShipToName")->SetAsString("Main Dock");
  shipto->btnOKClick();
  Settle();
  EXPECT_EQ(Stored("Shipto", "ShiptoID", 1, "ShipToName").AsString(), "Main Dock");

  // A second dialog of the customer and one of another customer, each on
  // its ship-to page.
  auto* second = new TfrmCustomer(*window);
  // A second dialog can edit the customer only because the first ship-to caused it to be stored.
  ASSERT_TRUE(second->EditCustomer(10000));
  second->show();
  second->ShowShiptoPage();
  auto* other = new TfrmCustomer(*window);
  ASSERT_TRUE(other->EditCustomer(20000));
  other->show();
  other->ShowShiptoPage();
  first->PageControl1Change(TfrmCustomer::pgShipto);
  EXPECT_EQ(At(second->tblShipto(), "ShiptoID"), 1);

  shipto = first->btnNewShiptoClick();
  shipto->Table().FieldByName("ShipToName")->SetAsString("Annex");
  shipto->Table().FieldByName("ShipToZipCode")->SetAsString("A1B 2C3");
  shipto->Table().FieldByName("DefaultShipto")->SetAsBoolean(true);
  shipto->btnOKClick();
  Settle();
  // The test refreshes nothing itself: storing the ship-to in one dialog has to move every open
  // dialog of customer 10000 to the new row, while the dialog of customer 20000 stays empty.
  EXPECT_EQ(At(first->tblShipto(), "ShiptoID"), 2);
  EXPECT_EQ(At(second->tblShipto(), "ShiptoID"), 2);
  EXPECT_TRUE(other->tblShipto().IsEmpty());
  // Only the default ship-to is drawn in bold, in the other dialog too.
  {
    auto* grid = second->findChild<plat::TDBGrid*>(QStringLiteral("grdShipto"));
    ASSERT_NE(grid, nullptr);
    std::map<std::string, bool> bold;
    // The grid's own handler is kept and called first, because it sets the font that the wrapper
    // then reads from the canvas.
    const auto draw = grid->OnDrawColumnCell;
    grid->OnDrawColumnCell = [&](plat::TDBGrid& g, plat::TGridCellCanvas& canvas, const QRect& rect, int dataCol,
                                 plat::TColumn& column, unsigned state) {
      draw(g, canvas, rect, dataCol, column, state);
      if (column.FieldName() == "ShipToName")
        bold[column.Field()->AsString()] = canvas.Font.bold();
    };
    // Grabbing paints the grid at once, so the map is filled when the call returns.
    grid->grab();
    // The wrapper refers to locals of this block, so a later repaint must not find it still
    // installed.
    grid->OnDrawColumnCell = draw;
    EXPECT_EQ(bold, (std::map<std::string, bool>{{"Annex", true}, {"Main Dock", false}}));
  }

  TfrmCContact* contact = first->btnNewContactClick();
  ASSERT_NE(contact, nullptr);
  EXPECT_EQ(contact->windowTitle(), QStringLiteral("New Contact at Northwind Traders"));
  contact->Table().FieldByName("LastName")->SetAsString("Olsen");
  // The title follows the last name as soon as the field changes, before the contact is stored.
  EXPECT_EQ(contact->windowTitle(), QStringLiteral("Olsen at Northwind Traders"));
  contact->btnOKClick();
  Settle();
  EXPECT_EQ(first->tblCContact().FieldByName("FullName")->AsString(), "Olsen");
  EXPECT_EQ(second->tblCContact().FieldByName("FullName")->AsString(), "Olsen");
  // The test turned neither the second nor the other dialog to its contacts page. The new contact
  // still reaches the second one, which shows the same customer, while the other's contacts table
  // stays closed.
  EXPECT_FALSE(other->tblCContact().Active());

  first->btnOKClick();
  second->btnCancelClick();
  other->btnCancelClick();
  Settle();

  // Found by a lower-case letter typed in the list: "Find Customer" opens
  // with it in the name box on the first name that begins with it.
  list.Table().Refresh();
  list.Table().First();
  TfrmCustomerSearch& search = CustomerSearch(*window);
  QString typed;
  // The search window runs modally inside mnuFindClick, so the answer must be queued beforehand.
  // The timer fires in the window's own event loop, reads the box and accepts; without it the
  // click would not return.
  QTimer::singleShot(0, [&] {
    typed = search.NameBox()->text();
    search.accept();
  });
  list.mnuFindClick('n');
  EXPECT_EQ(typed.toLower(), QStringLiteral("n"));
  EXPECT_EQ(search.windowTitle(), QStringLiteral("Find Customer"));
  EXPECT_EQ(list.Table().FieldByName("CustomerID")->AsInteger(), 10000);

  {
    TrptCustomers report(Db());
    // The report gets the list's index and filter, so that it prints the rows the list shows in
    // the list's order.
    report.Select(list.Table().IndexName(), list.Table().Filter(), list.Table().Filtered());
    plat::TFixedTextMetrics metrics;
    const plat::TReportPage& page = report.Layout(metrics).Pages.at(0);
    for (const char* text : {"Customers", "Customer no.", "Notes", "1001", "Northwind Traders", "Closed on Mondays"})
      EXPECT_NE(page.FindText(text), nullptr) << text;
  }

  // An invoice, then a sales order refuses the delete and changes nothing.
  Put("CBalance", {{"CustomerID", 10000}, {"Balance", 0.0}});
  // With the balance row above, the customer now has rows in all four tables, so the final delete
  // has something to remove in each.
  PutRow("ARInv", 1, {{"CustomerID", 10000}});
  // The delete acts on the row the list stands on, so the list is placed on the customer first.
  ASSERT_TRUE(list.Table().Locate("CustomerID", plat::Variant(10000), {}));
  script.Answer("Delete '1001: Northwind Traders'?", plat::mrOk);
  EXPECT_EQ(MessageOf([&] { list.mnuDeleteClick(); }),
            "Unable to delete '1001: Northwind Traders'...\rInvoice(s) exist for this customer");
  // Only one hindrance is present at a time, so each message can come only from the table it
  // names.
  RemoveRow("ARInv", 1);
  PutRow("SOrder", 1, {{"CustomerID", 10000}, {"OrderNo", "5004"}});
  script.Answer("Delete '1001: Northwind Traders'?", plat::mrOk);
  EXPECT_EQ(MessageOf([&] { list.mnuDeleteClick(); }),
            "Unable to delete '1001: Northwind Traders'...\rThis customer is on sales order '5004'.");
  for (const auto& [table, rows] : {std::pair{"Customer", 2}, {"Shipto", 2}, {"CContact", 1}, {"CBalance", 1}})
    EXPECT_EQ(Count(table), rows) << table;
  RemoveRow("SOrder", 1);

  // Cancelling the question must end the click before any row goes; the same question answered
  // with OK then clears all four tables.
  script.Answer("Delete '1001: Northwind Traders'?", plat::mrCancel);
  EXPECT_EQ(MessageOf([&] { list.mnuDeleteClick(); }), "<abort>");
  EXPECT_EQ(Count("Customer"), 2);
  script.Answer("Delete '1001: Northwind Traders'?", plat::mrOk);
  list.mnuDeleteClick();
  for (const auto& [table, rows] : {std::pair{"Customer", 1}, {"Shipto", 0}, {"CContact", 0}, {"CBalance", 0}})
    EXPECT_EQ(Count(table), rows) << table;
}

TEST_F(CustomersTest, StoreChecksCurrencyGuardWebPageAndNumbering) {
  PutRow("Currency", 1, {{"CurrencyName", "US Dollars"}});
  PutRow("Currency", 2, {{"CurrencyName", "Euro"}});
  // Rows with nothing but a key are enough, as the checks ask only whether the row exists. The
  // three keys differ so that a lookup in the wrong table fails: 3 is a salesman but no customer
  // type.
  PutRow("Salesman", 3, {});
  PutRow("CusType", 4, {});
  PutRow("PriceLst", 5, {});
  AddCustomer(10000, "1001", "Acme");
  AddCustomer(10001, "1002", "Bolt");
  // Both counters start above the customers already there, so the dialog begins with number 2000
  // and identifier 10100, the key read back after the store.
  Put("CustCtl", {{"NextCustomerNo", 2000}, {"NextCustomerID", 10100}});

  // The checks in order: each case breaks one more rule than the next.
  const struct {
    const char* Number;
    const char* Name;
    // Key 9 is in none of the three master tables and 8 is no currency. Currency is checked in two
    // places: 0 counts as missing and is refused before the salesman is looked at, while 8 is
    // refused only after salesman, type and price list have been found.
    int Currency, Salesman, Type, PriceList;
    const char* Message;
  } checks[] = {
      {"", "", 0, 9, 9, 9, "Field 'Customer no.' must have a value"},
      {"2000", "", 0, 9, 9, 9, "Field 'Customer Name' must have a value"},
      {"2000", "Cyan", 0, 9, 9, 9, "Field 'Currency' must have a value"},
      {"2000", "Cyan", 8, 9, 9, 9, "Salesman no longer exists"},
      {"2000", "Cyan", 8, 3, 9, 9, "Customer Type no longer exists"},
      {"2000", "Cyan", 8, 3, 4, 9, "Price List no longer exists"},
      {"2000", "Cyan", 8, 3, 4, 5, "Currency no longer exists"},
      {"1001", "Cyan", 1, 3, 4, 5, "Customer no. must be unique"},
  };
  auto* dialog = new TfrmCustomer(*window);
  // One dialog serves all the cases. A refused store must leave the record in insert state, so
  // that the next case can simply write over the fields.
  dialog->NewRecord();
  plat::TDataSet& row = dialog->Table();
  for (const auto& c : checks) {
    SCOPED_TRACE(c.Message);
    row.FieldByName("CustomerNo")->SetAsString(c.Number);
    row.FieldByName("CustomerName")->SetAsString(c.Name);
    for (auto [field, value] : {std::pair{"CurrencyID", c.Currency}, {"SalesmanID", c.Salesman},
                                {"CustomerTypeID", c.Type}, {"PriceListID", c.PriceList}})
      row.FieldByName(field)->SetAsInteger(value);
    EXPECT_EQ(MessageOf([&] { dialog->btnOKClick(); }), c.Message);
    EXPECT_EQ(row.State(), plat::dsInsert);
  }
  EXPECT_EQ(Count("Customer"), 2);
  // The last case left everything valid except the number, which belongs to Acme, so changing it
  // alone makes the store succeed.
  row.FieldByName("CustomerNo")->SetAsString("2000");
  dialog->btnOKClick();
  Settle();
  EXPECT_EQ(Stored("Customer", "CustomerID", 10100, "CustomerName").AsString(), "Cyan");

  // The currency guard: one unposted invoice refuses a change; a customer
  // without invoices changes freely.
  PutRow("ARInv", 1, {{"CustomerID", 10000}, {"Posted", false}});
  for (auto [customer, refused] : {std::pair{10000, true}, {10001, false}}) {
    SCOPED_TRACE(customer);
    dialog = new TfrmCustomer(*window);
    ASSERT_TRUE(dialog->EditCustomer(customer));
    dialog->Table().Edit();
    // The guard acts when the field is set, not on OK. Currency 2 has its own row, so customer
    // 10001 also passes the existence check when stored.
    EXPECT_EQ(MessageOf([&] { dialog->Table().FieldByName("CurrencyID")->SetAsInteger(2); }),
              refused ? "Currency cannot be changed... \rInvoice(s) already exist" : "");
    if (refused) {
      // Emptying the field counts as a change too and is refused in the same way.
      EXPECT_EQ(MessageOf([&] { dialog->Table().FieldByName("CurrencyID")->Clear(); }),
                "Currency cannot be changed... \rInvoice(s) already exist");
    }
    // After a refusal the field still holds currency 1, so the record can be stored as it was.
    dialog->btnOKClick();
    Settle();
    EXPECT_EQ(Stored("Customer", "CustomerID", customer, "CurrencyID").AsInteger(), refused ? 1 : 2);
  }

  // The web page: only a leading "http://" goes, with the 22 characters after it kept.
  const struct {
    const char* Typed;
    const char* Stored;  // nullptr: null
  } pages[] = {
      {"http://www.acme.com", "www.acme.com"},
      {"http://abcdefghijklmnopqrstuvwxyz", "abcdefghijklmnopqrstuv"},
      {"www.a.com/http://b", "www.a.com/http://b"},
      {"www.acme.com", "www.acme.com"},
      {"", nullptr},
  };
  TRecordedDesktop desktop;
  for (const auto& p : pages) {
    SCOPED_TRACE(p.Typed);
    dialog = new TfrmCustomer(*window);
    ASSERT_TRUE(dialog->EditCustomer(10001));
    dialog->Table().Edit();
    // The address goes in as typed text. Button and field react at once, before the record is
    // stored.
    dialog->Table().FieldByName("WebPage")->SetText(p.Typed);
    EXPECT_EQ(dialog->btnWebPage()->isEnabled(), p.Stored != nullptr);
    if (p.Stored) {
      dialog->btnWebPageClick();
      EXPECT_EQ(desktop.Addresses.back(), std::string("http://") + p.Stored);
    }
    dialog->btnOKClick();
    Settle();
    const plat::Variant stored = Stored("Customer", "CustomerID", 10001, "WebPage");
    if (p.Stored)
      EXPECT_EQ(stored.AsString(), p.Stored);
    else
      EXPECT_TRUE(stored.IsNull());
  }

  // The counters' restart points.
  const struct {
    // 10000000 is the highest number still given out; one more starts again at 1001 while the
    // identifier runs on to 10201. Zero in both counters starts both anew, at 1001 and 10000.
    int NextNo, NextID;
    const char* Number;
    int ID, NextNoAfter;
  } numbers[] = {
      {10000000, 10200, "10000000", 10200, 10000001},
      {10000001, 10201, "1001", 10201, 1002},
      {0, 0, "1001", 10000, 1002},
  };
  for (const auto& n : numbers) {
    SCOPED_TRACE(n.Number);
    // The old counter row goes first, so that each case works on a single row of its own.
    Empty("CustCtl");
    Put("CustCtl", {{"NextCustomerNo", n.NextNo}, {"NextCustomerID", n.NextID}});
    const std::optional<TMasterNumbers> taken = TakeCustomerNumbers(Db());
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->Number, n.Number);
    EXPECT_EQ(taken->ID, n.ID);
    EXPECT_EQ(Table("CustCtl")->FieldByName("NextCustomerNo")->AsInteger(), n.NextNoAfter);
  }
}

// The three customers are chosen for their numbers: "%" sorts before the digits, so "%7" comes
// first by number. Bolt Works is the one suspended customer, for the picker's refusal and for the
// filter.
TEST_F(CustomersTest, PickerFilterAndAHeldCounter) {
  PutRow("Currency", 1, {{"CurrencyName", "US Dollars"}});
  AddCustomer(10000, "1001", "Acme");
  AddCustomer(10001, "2001", "Bolt Works", true);
  AddCustomer(10002, "%7", "Percent Ltd");

  int beeps = 0;
  // The beep is a hook that outlives the test, while this function counts in a local. It is
  // therefore set back further down, once the picker is done.
  PickerBeep = [&] { ++beeps; };
  TfrmCustomerSearch& picker = CustomerSearch(*window);
  // The same picker window is handed out each time, so settings such as AllowSuspended and the
  // index stay in force until they are set again.
  EXPECT_EQ(&CustomerSearch(*window), &picker);
  picker.AllowSuspended = false;
  picker.PositionOnCustomer(10001);
  EXPECT_EQ(MessageOf([&] { picker.btnOKClick(); }), "Customer '2001: Bolt Works' has been suspended");
  picker.PositionOnCustomer(77);
  EXPECT_EQ(picker.SelectedCustomerID(), 10002);  // not there: the first by number
  picker.SetIndex("CustomerNo");
  // "1" finds 1001. "19" begins no customer number, so the second key is refused with one beep,
  // and both the box and the selected row stay as they were.
  QTest::keyClicks(picker.NumberBox(), "1");
  QTest::keyClicks(picker.NumberBox(), "9");
  EXPECT_EQ(beeps, 1);
  EXPECT_EQ(picker.NumberBox()->text(), QStringLiteral("1"));
  EXPECT_EQ(picker.SelectedCustomerID(), 10000);

  // A first key that is no letter, digit or blank arrives as typed.
  QWidget caller;
  // Declared after its parent, the box is destroyed first and leaves the parent, which then does
  // not delete it a second time.
  QLineEdit box(&caller);
  picker.ForEntryBox(&caller, &box, "Customer", true, true, 0, '%');
  QString shown;
  QTimer::singleShot(0, [&] {
    shown = picker.NumberBox()->text();
    picker.accept();
  });
  // The key brings the picker to the first number beginning with "%", which is "%7" of customer
  // 10002.
  EXPECT_EQ(picker.Pick(), std::optional<std::int32_t>(10002));
  EXPECT_EQ(shown, QStringLiteral("%"));
  PickerBeep = [] { QApplication::beep(); };

  // The filter texts, in the order salesman, type, currency, price list, suspended.
  const struct {
    // A choice left unset adds no condition, and neither does All for the suspended customers, so
    // with nothing chosen the text is empty.
    std::optional<std::int32_t> Salesman, Type, Currency, PriceList;
    TSuspendedChoice Suspended;
    const char* Text;
  } filters[] = {
      {std::nullopt, std::nullopt, std::nullopt, std::nullopt, TSuspendedChoice::No, "(Suspended = false)"},
      {3, std::nullopt, 1, std::nullopt, TSuspendedChoice::All, "(SalesmanID = 3) AND (CurrencyID = 1)"},
      {3, 4, 1, 5, TSuspendedChoice::Yes,
       "(SalesmanID = 3) AND (CustomerTypeID = 4) AND (CurrencyID = 1) AND (PriceListID = 5) AND (Suspended = true)"},
      {std::nullopt, std::nullopt, std::nullopt, std::nullopt, TSuspendedChoice::All, ""},
  };
  for (const auto& f : filters)
    EXPECT_EQ(CustomersFilterText(f.Salesman, f.Type, f.Currency, f.PriceList, f.Suspended), f.Text);
  auto& list = ListOf<TfrmCustomers>("mnuCustomersClick", "frmCustomers");
  auto* filter = dynamic_cast<TfrmCustomersFilter*>(FindOrCreateModuleWindow("frmCustomersFilter"));
  ASSERT_NE(filter, nullptr);
  filter->SetChoice({std::nullopt, std::nullopt, std::nullopt, std::nullopt}, TSuspendedChoice::No);
  filter->btnOKClick();
  EXPECT_EQ(list.windowTitle(), QStringLiteral("Customers (Filtered)"));
  int listed = 0;
  // Suspended rows weigh 100 and the others 1, so a sum of 2 proves both the count and the kind:
  // with Bolt Works still listed it would be 102.
  for (list.Table().First(); !list.Table().Eof(); list.Table().Next())
    listed += list.Table().FieldByName("Suspended")->AsBoolean() ? 100 : 1;
  EXPECT_EQ(listed, 2);
  filter->btnResetClick();
  filter->btnOKClick();
  EXPECT_EQ(list.windowTitle(), QStringLiteral("Customers"));
  // After the reset the filter has to be switched off in the table, not just gone from the title.
  EXPECT_FALSE(list.Table().Filtered());

  // Another workstation holds CustCtl through every try: the dialog opens
  // without number and identifier, and OK stores nothing.
  auto held = OtherWorkstationOn("CustCtl");
  auto* dialog = new TfrmCustomer(*window);
  dialog->NewRecord();
  plat::TDataSet& row = dialog->Table();
  // Failing to get numbers does not stop the dialog from opening; the two fields are simply left
  // null.
  EXPECT_TRUE(row.FieldByName("CustomerNo")->IsNull());
  EXPECT_TRUE(row.FieldByName("CustomerID")->IsNull());
  row.FieldByName("CustomerName")->SetAsString("Cyan");
  row.FieldByName("CurrencyID")->SetAsInteger(1);
  EXPECT_EQ(MessageOf([&] { dialog->btnOKClick(); }), "Field 'Customer no.' must have a value");
  row.FieldByName("CustomerNo")->SetAsString("77");
  // Typing a number by hand does not get past the refusal: the dialog still has no identifier from
  // the counter, and the table keeps its three customers.
  EXPECT_EQ(MessageOf([&] { dialog->btnOKClick(); }), "Field 'Customer no.' must have a value");
  EXPECT_EQ(Count("Customer"), 3);
  // The other workstation lets go of the counter before the dialog is cancelled and the test ends.
  held.reset();
  dialog->btnCancelClick();
  Settle();
}

}  // namespace
}  // namespace qv7
