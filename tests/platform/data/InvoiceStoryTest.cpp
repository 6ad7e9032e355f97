// One invoice entered the way the invoice window drives its tables: a new
// header, a customer checked by OnValidate, lines that follow the header
// through the master link, a calculated line amount and item lookups, line
// handlers that keep the header's total, a line check that aborts silently
// or refuses, and a header stored past the required-field check.
#include <gtest/gtest.h>

#include "tests/platform/data/DataSetFixture.h"

using namespace plat;

namespace {

// Drives two linked in-memory tables through their events, with customers and items serving as
// lookup tables. Setting a line's item fetches the price, which feeds the calculated ExtAmount;
// posting or deleting the line then moves the header's InvoiceAmount by the difference. The Before
// handlers run first and leave the old amount in oldLineAmount for the After handlers, so that
// pairing must stay intact. nextLineSeq and cancelFocused are the other state shared between
// handlers and tests. SetUp builds everything anew for each test.
class InvoiceStory : public ::testing::Test {
protected:
  void SetUp() override {
    customers.FieldDefs().Add("CustomerID", ftInteger);
    customers.FieldDefs().Add("CustomerNo", ftString, 10);
    customers.Open();
    customers.AppendRecord({5, "C005"});

    items.FieldDefs().Add("ItemID", ftInteger);
    items.FieldDefs().Add("ItemNo", ftString, 10);
    items.FieldDefs().Add("Price", ftCurrency);
    items.Open();
    items.AppendRecord({7, "WIDGET", 10.0});

    DefineHeader();
    DefineLines();
    // The header opens before the lines, which follow its current record through the master link.
    header.Open();
    lines.Open();
  }

  void DefineHeader() {
    header.SetName("tblARInv");
    // The last argument marks a field as required, which header.Post() checks.
    header.FieldDefs().Add("ARInvoiceID", ftInteger, 0, true);
    header.FieldDefs().Add("InvoiceNo", ftString, 10, true);
    header.FieldDefs().Add("CustomerID", ftInteger, 0, true);
    header.FieldDefs().Add("InvoiceDate", ftDate, 0, true);
    header.FieldDefs().Add("InvoiceAmount", ftCurrency);
    // The fields must exist before the table opens, because the labels, formats and handlers below
    // are attached to them.
    qv7test::CreatePersistentFields(header);
    header.FieldByName("CustomerID")->SetDisplayLabel("Customer");
    // The display format belongs to the concrete field class, so the cast relies on the type given
    // in FieldDefs above.
    static_cast<TDateField*>(header.FieldByName("InvoiceDate"))->SetDisplayFormat("dd mmm yy");
    static_cast<TCurrencyField*>(header.FieldByName("InvoiceAmount"))
        ->SetDisplayFormat("#,###,##0.00#;(#,###,##0.00#)");
    qv7test::AddLookup(header, "CustomerNo", customers, "CustomerID", "CustomerID", "CustomerNo", 10);

    // Runs for each new header and restarts the line numbers with it. CustomerID stays null, so
    // the user has to supply it before the header can be stored.
    header.OnNewRecord = [this](TDataSet& d) {
      nextLineSeq = 1;
      d.FieldByName("ARInvoiceID")->SetAsInteger(501);
      d.FieldByName("InvoiceNo")->SetAsString("1001");
      d.FieldByName("InvoiceDate")->SetAsDateTime(EncodeDate(2008, 3, 5));
    };
    // Throwing here refuses the value before the field takes it. Null passes so that the field can
    // be cleared; the required check catches it when the header is posted.
    header.FieldByName("CustomerID")->OnValidate = [this](TField& f) {
      if (!f.IsNull() && customers.Lookup("CustomerID", f.AsInteger(), "CustomerID").IsNull())
        throw EDatabaseError("Customer not found");
    };
    headerSrc.SetDataSet(&header);
  }

  void DefineLines() {
    lines.SetName("tblARInvDet");
    lines.FieldDefs().Add("ARInvoiceID", ftInteger);
    lines.FieldDefs().Add("Seq", ftInteger);
    lines.FieldDefs().Add("ItemID", ftInteger);
    lines.FieldDefs().Add("Quantity", ftFloat);
    lines.FieldDefs().Add("UnitPrice", ftFloat);
    qv7test::CreatePersistentFields(lines);
    lines.AddField<TCurrencyField>("ExtAmount", fkCalculated);
    qv7test::AddLookup(lines, "ItemNo", items, "ItemID", "ItemID", "ItemNo", 10);
    // The index starts with the master field, so the lines of one invoice lie together, in Seq
    // order.
    lines.SetIndexFieldNames("ARInvoiceID;Seq");
    lines.SetMasterSource(&headerSrc);
    lines.SetMasterFields("ARInvoiceID");

    lines.OnCalcFields = [](TDataSet& d) {
      TField* q = d.FieldByName("Quantity");
      TField* p = d.FieldByName("UnitPrice");
      // Both factors must be present. A line with just a quantity has no amount yet, and the total
      // handlers read that as zero.
      if (!q->IsNull() && !p->IsNull())
        d.FieldByName("ExtAmount")->SetAsCurrency(Currency::FromDouble(q->AsFloat() * p->AsFloat()));
    };
    lines.BeforeInsert = [this](TDataSet&) {
      // The total is about to change, so the header must be editable. A header still being
      // inserted stays in that state.
      header.Edit();
      // A new line has nothing in the total yet, so nothing is to be taken out when it is posted.
      oldLineAmount = Currency();
    };
    lines.BeforeEdit = [this](TDataSet& d) {
      header.Edit();
      // The amount must be read now: ExtAmount is recalculated as the user types, and by AfterPost
      // the old value is gone.
      oldLineAmount = d.FieldByName("ExtAmount")->AsCurrency();
    };
    lines.BeforeDelete = [this](TDataSet& d) {
      header.Edit();
      // After the delete the record can no longer be asked for its amount.
      oldLineAmount = d.FieldByName("ExtAmount")->AsCurrency();
    };
    lines.BeforePost = [this](TDataSet& d) {
      // This check comes first, so that a user heading for Cancel gets no message about a missing
      // item.
      if (cancelFocused)
        Abort();
      if (d.FieldByName("ItemID")->IsNull())
        throw EDatabaseError("Field 'Item no.' must have a value...\rMake changes or press Esc to undo");
      // The number is taken after the item check, so a line refused for its missing item uses none
      // up. An edited line already has its Seq and keeps it.
      if (d.FieldByName("Seq")->IsNull())
        d.FieldByName("Seq")->SetAsInteger(nextLineSeq++);
    };
    lines.AfterPost = [this](TDataSet& d) {
      TField* amount = header.FieldByName("InvoiceAmount");
      // Adding the difference avoids summing the lines again. Changing 2 to 3 pieces at 10.00
      // gives 20 - 20 + 30 = 30. Doing this after the post keeps refused lines out of the total.
      amount->SetAsCurrency(amount->AsCurrency() - oldLineAmount + d.FieldByName("ExtAmount")->AsCurrency());
    };
    lines.AfterDelete = [this](TDataSet&) {
      TField* amount = header.FieldByName("InvoiceAmount");
      amount->SetAsCurrency(amount->AsCurrency() - oldLineAmount);
    };
    // Setting UnitPrice from here makes ExtAmount follow without the test touching it. An unknown
    // item gives a null price and so no amount.
    lines.FieldByName("ItemID")->OnChange = [this](TField& f) {
      Variant price = items.Lookup("ItemID", f.AsVariant(), "Price");
      lines.FieldByName("UnitPrice")->SetValue(price);
    };
  }

  std::string Amount() { return header.FieldByName("InvoiceAmount")->DisplayText(); }

  TMemoryDataSet customers, items, header, lines;
  TDataSource headerSrc;
  int nextLineSeq = 1;
  // What the line being changed already contributes to the header's total.
  Currency oldLineAmount;
  bool cancelFocused = false;
};

TEST_F(InvoiceStory, EnterLinesKeepTheTotalAndStoreTheHeader) {
  header.Insert();
  EXPECT_EQ(header.FieldByName("InvoiceDate")->DisplayText(), "05 Mar 08");
  EXPECT_TRUE(lines.IsEmpty()) << "a new invoice has no lines";

  // The sole customer has ID 5, so 9 fails in OnValidate and the field keeps its earlier null.
  EXPECT_THROW(header.FieldByName("CustomerID")->SetAsInteger(9), EDatabaseError);
  EXPECT_TRUE(header.FieldByName("CustomerID")->IsNull());
  header.FieldByName("CustomerID")->SetAsInteger(5);
  EXPECT_EQ(header.FieldByName("CustomerNo")->AsString(), "C005");

  // First line: 2 x WIDGET at the item's price.
  lines.Append();
  EXPECT_EQ(lines.FieldByName("ARInvoiceID")->AsInteger(), 501) << "the master key is copied";
  lines.FieldByName("Quantity")->SetAsFloat(2);
  // The quantity is already 2, so the price of 10.0 brought in by this assignment completes the
  // amount of 20.
  lines.FieldByName("ItemID")->SetAsInteger(7);
  EXPECT_EQ(lines.FieldByName("ItemNo")->AsString(), "WIDGET");
  EXPECT_EQ(lines.FieldByName("ExtAmount")->AsFloat(), 20.0);
  lines.Post();
  EXPECT_EQ(Amount(), "20.00");
  EXPECT_EQ(header.State(), dsInsert) << "the header stays being inserted";

  // A line without an item is refused and stays open; Cancel drops it.
  lines.Append();
  lines.FieldByName("Quantity")->SetAsFloat(1);
  try {
    lines.Post();
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "Field 'Item no.' must have a value...\rMake changes or press Esc to undo");
  }
  EXPECT_EQ(lines.State(), dsInsert);
  cancelFocused = true;  // the user is on the Cancel button: the store stops silently
  EXPECT_THROW(lines.Post(), EAbort);
  cancelFocused = false;
  lines.Cancel();
  EXPECT_EQ(lines.RecordCount(), 1);

  // Change the quantity: the total follows the line's new amount.
  lines.First();
  lines.Edit();
  lines.FieldByName("Quantity")->SetAsFloat(3);
  lines.Post();
  EXPECT_EQ(Amount(), "30.00");
  EXPECT_EQ(lines.FieldByName("Seq")->AsInteger(), 1);

  header.Post();
  EXPECT_EQ(header.State(), dsBrowse);
  EXPECT_EQ(lines.RecordCount(), 1) << "the lines still follow the stored header";

  // Deleting the line puts the header back into edit and takes the amount out.
  lines.Delete();
  EXPECT_EQ(header.State(), dsEdit);
  EXPECT_EQ(Amount(), "0.00");
  // Cancel restores the header's stored amount. The line's removal went into its own table and is
  // not part of the header's pending edit.
  header.Cancel();
  EXPECT_EQ(Amount(), "30.00") << "the header's change is cancelled with it";
  EXPECT_TRUE(lines.IsEmpty()) << "the line itself was stored as deleted";
}

TEST_F(InvoiceStory, HeaderRequiresItsFieldsAndCancelDropsANewInvoice) {
  header.Insert();
  // OnNewRecord has filled InvoiceNo, so it must be emptied to trigger the check. CustomerID is
  // missing too, but the message names InvoiceNo, which is defined first.
  header.FieldByName("InvoiceNo")->Clear();
  try {
    header.Post();
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "Field 'InvoiceNo' must have a value");
  }
  header.FieldByName("InvoiceNo")->SetAsString("1001");
  try {
    header.Post();
    FAIL();
  } catch (const EDatabaseError& e) {
    // This message uses the display label, while InvoiceNo, which was given none, appeared under
    // its field name.
    EXPECT_EQ(e.Message(), "Field 'Customer' must have a value");
  }
  header.Cancel();
  EXPECT_TRUE(header.IsEmpty());
  EXPECT_EQ(header.State(), dsBrowse);
}

}  // namespace
