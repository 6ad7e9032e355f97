// The currency, vendor type and vendor dialogs and lists: the refusals with
// their texts, the order of the currency's checks, the account slots, and
// the numbering of new vendors from VendCtl.
#include <QLineEdit>
#include <QTabWidget>

#include "app/ledger/CurrenciesForm.h"
#include "app/ledger/CurrencyForm.h"
#include "app/payables/VendorForm.h"
#include "app/payables/VendorRecord.h"
#include "app/payables/VendorTypeForm.h"
#include "app/payables/VendorTypesForm.h"
#include "app/payables/VendorsForm.h"
#include "app/shell/schema/CompanySchema.h"
#include "engine/components/KESTROTable.h"
#include "platform/ui/FormSupport.h"
#include "platform/ui/TextBoundary.h"
#include "tests/app/payables/PayablesFixture.h"
#include "tests/app/shell/main/CompanyFixture.h"

namespace qv7 {
namespace {

using qv7test::MessageOf;
using qv7test::TScriptedMessages;
using TRow = std::vector<std::pair<std::string, plat::Variant>>;

// Adds to the payables company a chart of six accounts, a currency dialog filled in far enough to
// be varied by one field, and rows for tables whose other columns do not matter to a test.
class MasterFilesTest : public qv7test::PayablesTest {
protected:
  void SetUp() override {
    PayablesTest::SetUp();
    // Account id n gets the number 1000 * n, so id 6 is "6000". Ids 1 to 4 serve the four AP and
    // AR slots that NewCurrency fills; 5 and 6 are left for the gain/loss and write-off slots.
    for (int id = 1; id <= 6; ++id)
      AddAccount(id, std::to_string(1000 * id), "Account " + std::to_string(id));
  }
  // Hands back an open, unsaved dialog. The gain/loss and write-off slots stay empty, so a rate of
  // 1 meets the gain/loss refusal while a rate of 0 does not need that account.
  TfrmCurrency* NewCurrency(const std::string& name, double rate) {
    auto* dialog = new TfrmCurrency(*window);
    dialog->NewRecord();
    plat::TDataSet& row = dialog->Table();
    row.FieldByName("CurrencyName")->SetAsString(name);
    row.FieldByName("ExchangeRate")->SetAsFloat(rate);
    const char* fields[] = {"APGLAccountID", "APDiscGLAccountID", "ARGLAccountID", "ARDiscGLAccountID"};
    // The order of the names decides the accounts: AP gets 1, AP discounts 2, AR 3 and AR
    // discounts 4, the same as in AddCurrency.
    for (int i = 0; i < 4; ++i)
      row.FieldByName(fields[i])->SetAsInteger(i + 1);
    return dialog;
  }
  // A row of Table from the schema's filler with Values in place.
  void PutRow(const std::string& table, const TRow& values) {
    TRow row = qv7test::RowOf(*FindCompanyTable(table), "row", 7);
    // Only columns already in the filler row are replaced. A name in Values that matches no column
    // changes nothing, and the filler value goes into the table.
    for (const auto& [name, value] : values)
      for (auto& [column, old] : row)
        if (column == name)
          old = value;
    Put(table, row);
  }
};

// The cases run in order on one company and nothing is undone between them: account 4 stays
// deleted after the third case, and the customer, invoice and order rows stay once put. A new case
// must hold up against what the earlier ones leave.
TEST_F(MasterFilesTest, RefusalsCarryTheirTexts) {
  AddCurrency(1, "US Dollars");
  AddCurrency(2, "Euro");
  Put("VendType", {{"VendorTypeID", 3}, {"TypeName", "Wholesale"}});
  // Acme's type 3 is what later blocks the delete of 'Wholesale'. Bolt Works takes the default
  // type 0, so it plays no part in that refusal.
  AddVendor(10000, "1001", "Acme", 1, 3);
  AddVendor(10001, "1002", "Bolt Works", 1);
  struct TCase {
    const char* What;
    std::function<void()> Given;
    std::function<void()> Act;  // raises the refusal
    std::string Message;
  } cases[] = {
      {"a currency named like another in other case", [] {},
       [&] {
         TfrmCurrency* dialog = NewCurrency("us dollars", 0);
         dialog->btnOKClick();
       },
       "Currency Name must be unique"},
      {"rate 1 without a gain/loss account", [] {},
       [&] { NewCurrency("Pesos", 1)->btnOKClick(); },
       "Field 'Gain/Loss Exchange Account' must have a value if rate is entered"},
      {"an account deleted elsewhere before OK", [] {},
       [&] {
         // The dialog is filled while account 4 is still in the chart, because a slot refuses an
         // unknown account on assignment. Deleting it first would raise that other refusal here
         // and never reach the check made at OK.
         TfrmCurrency* dialog = NewCurrency("Pesos", 0);
         auto chart = Table("GLAccnt");
         ASSERT_TRUE(chart->Locate("GLAccountID", plat::Variant(4), {}));
         chart->Delete();
         chart->Close();
         dialog->btnOKClick();
       },
       "GL Account no longer exists"},
      {"a currency used by a customer", [&] { PutRow("Customer", {{"CurrencyID", 2}}); },
       [&] {
         auto& list = List<TfrmCurrencies>("mnuCurrenciesClick", "frmCurrencies");
         ASSERT_TRUE(list.Table().Locate("CurrencyID", plat::Variant(2), {}));
         // The answer is queued before the click because the question is asked inside
         // mnuDeleteClick; mrOk takes the delete past the question.
         TScriptedMessages script;
         script.Answer("Delete 'Euro'?", plat::mrOk);
         list.mnuDeleteClick();
       },
       "Unable to delete 'Euro'...\rCustomer(s) exist for this currency"},
      {"a vendor with one unposted invoice changing currency",
       [&] { PutRow("APInv", {{"VendorID", 10000}, {"Posted", false}}); },
       [&] {
         auto* dialog = new TfrmVendor(*window);
         ASSERT_TRUE(dialog->EditVendor(10000));
         // No OK is clicked in this case: assigning CurrencyID is itself what raises the refusal,
         // so the row has to be in edit mode first.
         dialog->Table().Edit();
         dialog->Table().FieldByName("CurrencyID")->SetAsInteger(2);
       },
       "Currency cannot be changed... \rInvoice(s) already exist"},
      {"a vendor on a purchase order",
       [&] { PutRow("POrder", {{"VendorID", 10001}, {"PurchaseOrderNo", "PO7"}}); },
       [&] {
         auto& list = List<TfrmVendors>("mnuVendorsClick", "frmVendors");
         ASSERT_TRUE(list.Table().Locate("VendorID", plat::Variant(10001), {}));
         TScriptedMessages script;
         script.Answer("Delete '1002: Bolt Works'?", plat::mrOk);
         list.mnuDeleteClick();
       },
       "Unable to delete '1002: Bolt Works'...\rThis vendor is on purchase order 'PO7'."},
      {"a vendor type in use", [] {},
       [&] {
         // No Locate is needed, since 'Wholesale' is the one vendor type stored.
         auto& list = List<TfrmVendorTypes>("mnuVendorTypesClick", "frmVendorTypes");
         TScriptedMessages script;
         script.Answer("Delete 'Wholesale'?", plat::mrOk);
         list.mnuDeleteClick();
       },
       "Unable to delete 'Wholesale'...\rVendor(s) exist for this vendor type"},
  };
  for (TCase& c : cases) {
    SCOPED_TRACE(c.What);
    // Given runs right before its own Act, so a blocking row is not yet there for the cases above
    // it.
    c.Given();
    EXPECT_EQ(MessageOf(c.Act), c.Message);
  }
  // Nothing of the refused changes was stored.
  EXPECT_EQ(Count("Currency"), 2);
  EXPECT_EQ(Count("Vendor"), 2);
  EXPECT_EQ(Count("VendType"), 1);
  // The dialog tried to go from currency 1 to 2; the stored row must still have 1.
  EXPECT_EQ(Stored("Vendor", "VendorID", 10000, "CurrencyID").AsInteger(), 1);
}

// One dialog goes through all the refusals. Several required fields are missing at once, and each
// step fills the one just reported, so the next message shows which check comes after it.
TEST_F(MasterFilesTest, TheCurrencyChecksRunInOrderAndItsDeleteSkipsInvoices) {
  TfrmCurrency* dialog = NewCurrency("", 0);
  plat::TDataSet& row = dialog->Table();
  const struct {
    // The message belongs to the next missing field, not to this one: setting APGLAccountID to 1
    // brings up the gain/loss refusal. The first step clears the AP account while the name is also
    // empty, which proves that the name is checked first.
    const char* Field;  // set before the next OK
    int Value;
    const char* Message;
  } steps[] = {
      {"APGLAccountID", 0, "Field 'Currency Name' must have a value"},
      {"CurrencyName", 0, "Field 'AP Account' must have a value"},
      {"APGLAccountID", 1, "Field 'Gain/Loss Exchange Account' must have a value if rate is entered"},
      {"GainLossExchangeGLAccntID", 5, "Field 'AR Account' must have a value"},
      {"ARGLAccountID", 3, "Field 'AP Discounts GL Account' must have a value"},
      {"APDiscGLAccountID", 2, "Field 'AR Discounts GL Account' must have a value"},
  };
  // A rate other than 0 makes the gain/loss account required, so that check takes its place in the
  // sequence. The AP account is not in the list below because the first step clears it.
  row.FieldByName("ExchangeRate")->SetAsFloat(1.25);
  for (const char* field : {"ARGLAccountID", "APDiscGLAccountID", "ARDiscGLAccountID"})
    row.FieldByName(field)->Clear();
  for (const auto& step : steps) {
    // The name is the one text field among the steps and its Value of 0 is not used. This test has
    // to stand before the one for 0, or the step would clear the name instead of setting it.
    if (std::string(step.Field) == "CurrencyName")
      row.FieldByName("CurrencyName")->SetAsString("Yen");
    else if (step.Value == 0)
      row.FieldByName(step.Field)->Clear();
    else
      row.FieldByName(step.Field)->SetAsInteger(step.Value);
    EXPECT_EQ(MessageOf([&] { dialog->btnOKClick(); }), step.Message);
  }
  // An account outside the chart is refused as it is assigned; the write-off slot may stay empty.
  EXPECT_EQ(MessageOf([&] { row.FieldByName("ARDiscGLAccountID")->SetAsInteger(99); }), "GL Account not found");
  // Fills the last required slot, so the OK further down can store the currency.
  row.FieldByName("ARDiscGLAccountID")->SetAsInteger(4);
  // The number box: an unknown number keeps the slot; a known one fills it; empty clears it.
  dialog->AccountBox(5)->setText("77");
  // Slot 5 is the write-off account, as the field checks below show. The chart's numbers run from
  // 1000 to 6000, so "77" matches none.
  EXPECT_EQ(MessageOf([&] { dialog->editAccountExit(5); }),
            "GL Account '77' not found...\rEnter a different account number or press Esc to undo");
  // Escape puts back the text of the slot's present account; none was set yet, so the box becomes
  // empty.
  dialog->editAccountEscape(5);
  EXPECT_EQ(dialog->AccountBox(5)->text(), QString());
  dialog->AccountBox(5)->setText("6000");
  dialog->editAccountExit(5);
  // The box takes the account's number but the field holds its identifier: "6000" is stored as 6.
  EXPECT_EQ(row.FieldByName("DfltWriteOffGLAccountID")->AsInteger(), 6);
  dialog->AccountBox(5)->setText("");
  dialog->editAccountExit(5);
  EXPECT_TRUE(row.FieldByName("DfltWriteOffGLAccountID")->IsNull());
  EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Yen"));
  dialog->btnOKClick();
  Settle();
  // The Currency table was empty, so the new currency gets identifier 1.
  EXPECT_EQ(Stored("Currency", "CurrencyID", 1, "CurrencyName").AsString(), "Yen");

  // Used only by an AP invoice: the currency goes.
  Put("APInv", qv7test::RowOf(*FindCompanyTable("APInv"), "row", 1));
  auto& list = List<TfrmCurrencies>("mnuCurrenciesClick", "frmCurrencies");
  list.Table().First();
  TScriptedMessages script;
  script.Answer("Delete 'Yen'?", plat::mrOk);
  list.mnuDeleteClick();
  EXPECT_EQ(Count("Currency"), 0);
}

// Each case sets the counters, takes one pair of numbers and reads back what is left. A number
// from 1001 to 10000000 is used as it stands: 4321 gives "4321" and leaves 4322. Both 1000 and
// 10000001 lie outside and start again at 1001. An identifier of 0 becomes 10000, while 7 is kept.
TEST_F(MasterFilesTest, VendorNumbersComeFromVendCtl) {
  const struct {
    int NextVendorNo, NextVendorID;
    const char* VendorNo;
    int VendorID;
    int NextNo, NextID;  // what VendCtl holds after
  } cases[] = {
      {0, 0, "1001", 10000, 1002, 10001},
      {10000000, 10050, "10000000", 10050, 10000001, 10051},
      {10000001, 10051, "1001", 10051, 1002, 10052},
      {1000, 7, "1001", 7, 1002, 8},
      {4321, 20000, "4321", 20000, 4322, 20001},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.VendorNo);
    // Without this the rows of earlier cases would stay, and the checks below could read one of
    // those.
    Empty("VendCtl");
    Put("VendCtl", {{"NextVendorNo", c.NextVendorNo}, {"NextVendorID", c.NextVendorID}});
    const std::optional<TVendorNumbers> numbers = TakeVendorNumbers(Db());
    // The result can be empty, and the lines below dereference it, so the test stops here in that
    // case.
    ASSERT_TRUE(numbers);
    EXPECT_EQ(numbers->VendorNo, c.VendorNo);
    EXPECT_EQ(numbers->VendorID, c.VendorID);
    auto control = Table("VendCtl");
    EXPECT_EQ(control->FieldByName("NextVendorNo")->AsInteger(), c.NextNo);
    EXPECT_EQ(control->FieldByName("NextVendorID")->AsInteger(), c.NextID);
  }
  // An empty control table gets its row.
  Empty("VendCtl");
  EXPECT_EQ(TakeVendorNumbers(Db())->VendorNo, "1001");
  EXPECT_EQ(Count("VendCtl"), 1);
}

// Another workstation holds VendCtl through all 150 tries: the new vendor
// has no number and no identifier, and OK stores nothing.
TEST_F(MasterFilesTest, AVendorWhoseNumberingFailedIsNotStored) {
  AddCurrency(1, "US Dollars");
  // The default currency fills CurrencyID in the new vendor, so the refusals below can only be
  // about the number and the identifier.
  SetCompany({{"DefaultCurrencyID", 1}});
  Put("VendCtl", {{"NextVendorNo", 1001}, {"NextVendorID", 10000}});
  // The table must be held before NewRecord, which is where a new vendor takes its numbers.
  auto other = OtherWorkstationOn("VendCtl");
  auto* dialog = new TfrmVendor(*window);
  dialog->NewRecord();
  plat::TDataSet& row = dialog->Table();
  EXPECT_TRUE(row.FieldByName("VendorNo")->IsNull());
  EXPECT_TRUE(row.FieldByName("VendorID")->IsNull());
  EXPECT_EQ(row.FieldByName("CurrencyID")->AsInteger(), 1);
  row.FieldByName("VendorName")->SetAsString("Acme");
  EXPECT_EQ(MessageOf([&] { dialog->btnOKClick(); }), "Field 'Vendor no.' must have a value");
  // A number typed by hand still finds no identifier while VendCtl is held.
  row.FieldByName("VendorNo")->SetAsString("77");
  EXPECT_EQ(MessageOf([&] { dialog->btnOKClick(); }), "Field 'Vendor ID' must have a value");
  EXPECT_EQ(Count("Vendor"), 0);
  // Once VendCtl is free, the next OK fetches the missing identifier, 10000. The typed number "77"
  // is kept and not replaced by 1001.
  other.reset();
  dialog->btnOKClick();
  Settle();
  EXPECT_EQ(Stored("Vendor", "VendorID", 10000, "VendorNo").AsString(), "77");
  EXPECT_EQ(Count("Vendor"), 1);
}

TEST_F(MasterFilesTest, VendorStoreChecksRunInOrder) {
  AddCurrency(1, "US Dollars");
  AddVendor(10000, "1001", "Acme");
  // The next number, 1001, is already Acme's, so the new vendor starts with a duplicate. It is
  // reported only after the name, currency and type are in order, which shows that uniqueness is
  // checked last.
  Put("VendCtl", {{"NextVendorNo", 1001}, {"NextVendorID", 10001}});
  auto* dialog = new TfrmVendor(*window);
  dialog->NewRecord();
  plat::TDataSet& row = dialog->Table();
  EXPECT_EQ(dialog->windowTitle(), QStringLiteral("New Vendor"));
  EXPECT_EQ(row.FieldByName("VendorNo")->AsString(), "1001");
  EXPECT_EQ(MessageOf([&] { dialog->btnOKClick(); }), "Field 'Vendor Name' must have a value");
  row.FieldByName("VendorName")->SetAsString("Acme");  // two vendors may share a name
  EXPECT_EQ(MessageOf([&] { dialog->btnOKClick(); }), "Field 'Currency' must have a value");
  // Unlike an account slot, the field accepts an unknown currency; the refusal comes at OK. The
  // same holds for type 8 below.
  row.FieldByName("CurrencyID")->SetAsInteger(5);
  EXPECT_EQ(MessageOf([&] { dialog->btnOKClick(); }), "Currency no longer exists");
  row.FieldByName("CurrencyID")->SetAsInteger(1);
  row.FieldByName("VendorTypeID")->SetAsInteger(8);
  EXPECT_EQ(MessageOf([&] { dialog->btnOKClick(); }), "Vendor Type no longer exists");
  // Type 0 stands for no type and passes the check without a row in VendType.
  row.FieldByName("VendorTypeID")->SetAsInteger(0);
  EXPECT_EQ(MessageOf([&] { dialog->btnOKClick(); }), "Vendor no. must be unique");
  row.FieldByName("VendorNo")->SetAsString("1002");
  dialog->btnOKClick();
  Settle();
  EXPECT_EQ(Count("Vendor"), 2);
  // Closing an edited vendor asks: Cancel keeps the dialog, No leaves the row as stored.
  auto* edited = new TfrmVendor(*window);
  ASSERT_TRUE(edited->EditVendor(10000));
  edited->Table().Edit();
  edited->Table().FieldByName("VendorName")->SetAsString("Changed");
  {
    TScriptedMessages script;
    script.Answer("Do you want to save changes?", plat::mrCancel);
    // The refused close leaves the same dialog open with its edit, so the second close asks again
    // and needs its own answer.
    EXPECT_FALSE(edited->close());
    script.Answer("Do you want to save changes?", plat::mrNo);
    EXPECT_TRUE(edited->close());
  }
  Settle();
  EXPECT_EQ(Stored("Vendor", "VendorID", 10000, "VendorName").AsString(), "Acme");
  // The vendor type dialog: the first type gets 1; a name in other case is refused.
  auto* type = new TfrmVendorType(*window);
  type->NewRecord();
  type->Table().FieldByName("TypeName")->SetAsString("Retail");
  type->btnOKClick();
  Settle();
  EXPECT_EQ(Stored("VendType", "VendorTypeID", 1, "TypeName").AsString(), "Retail");
  type = new TfrmVendorType(*window);
  type->NewRecord();
  EXPECT_EQ(type->windowTitle(), QStringLiteral("New Vendor Type"));
  EXPECT_EQ(MessageOf([&] { type->btnOKClick(); }), "Field 'Type Name' must have a value");
  type->Table().FieldByName("TypeName")->SetAsString("RETAIL");
  EXPECT_EQ(MessageOf([&] { type->btnOKClick(); }), "Type Name must be unique");
  type->btnCancelClick();
}

}  // namespace
}  // namespace qv7
