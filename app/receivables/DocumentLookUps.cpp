/*
 * Looks up customers, items, taxes, prices and ship-tos for document dialogs, checks the choices
 * made and shows them in labels and captions. The tables of dmLookUps are shared: LocateLookUp
 * moves one to the row it finds and the caller then reads other fields from that row, so no other
 * locate on the same table may come between. A failed check throws plat::Exception. Ship-tos sit
 * in a table of their own, built by ShiptoChoices, filtered by RestrictShiptos and kept in step
 * with the document by FollowCustomerShiptos.
 */
#include "app/receivables/DocumentLookUps.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>

#include "app/inventory/ItemSearchForm.h"
#include "app/ledger/EntrySupport.h"
#include "app/ledger/PostingLines.h"
#include "app/receivables/CustomerForm.h"
#include "app/receivables/CustomerSearchForm.h"
#include "app/shell/main/LookUpsData.h"
#include "app/shell/main/ModuleCommands.h"
#include "app/shell/main/QV7Form.h"
#include "app/shell/main/SharedServices.h"
#include "engine/components/KESTROTable.h"
#include "platform/data/DatabaseError.h"
#include "platform/data/Field.h"
#include "platform/data/FormatSettings.h"
#include "platform/data/StandardFields.h"
#include "platform/ui/DBGrid.h"
#include "platform/ui/Messages.h"
#include "platform/ui/TextBoundary.h"

namespace qv7 {

// A table already open is returned as it stands, without a refresh. Table must not be null;
// callers test it or dmLookUps first.
plat::TDataSet& OpenLookUp(kestro::TKESTROTable* table) {
  if (!table->Active())
    table->Open();
  return *table;
}

// A null or empty key answers false without touching the table, so its current row stays. On true
// the found row is current, and CheckChosenCustomer, CustomerTaxID and CopyTaxCodeAndRate read
// their fields from it.
bool LocateLookUp(kestro::TKESTROTable* table, const char* keyField, const plat::Variant& key) {
  if (!dmLookUps || !table || key.IsNullOrEmpty())
    return false;
  return OpenLookUp(table).Locate(keyField, key, {});
}

std::string LookUpText(kestro::TKESTROTable* table, const char* keyField, const plat::Variant& key,
                       const char* result) {
  if (!dmLookUps || !table || key.IsNullOrEmpty())
    return {};
  const plat::Variant value = OpenLookUp(table).Lookup(keyField, key, result);
  return value.IsNullOrEmpty() ? std::string() : value.AsString();
}

void CheckChosenCustomer(const plat::Variant& customerID) {
  if (customerID.IsNullOrEmpty())
    return;
  if (!LocateLookUp(dmLookUps ? dmLookUps->tblCustomer : nullptr, "CustomerID", customerID))
    throw plat::Exception("Customer not found");
  plat::TDataSet& customer = *dmLookUps->tblCustomer;
  if (customer.FieldByName("Suspended")->AsBoolean())
    throw plat::Exception("Customer '" + customer.FieldByName("CustomerNo")->AsString() + ": " +
                          customer.FieldByName("CustomerName")->AsString() + "' has been suspended");
}

// The field names are built from the number: for 2 it reads Tax2ExemptionNo and Tax2ID. An
// exemption number wins over a tax that is also set, and an unknown customer gives null just as an
// exempt one does.
plat::Variant CustomerTaxID(const plat::Variant& customerID, int tax) {
  if (!LocateLookUp(dmLookUps ? dmLookUps->tblCustomer : nullptr, "CustomerID", customerID))
    return plat::Variant::Null();
  plat::TDataSet& customer = *dmLookUps->tblCustomer;
  const std::string n = std::to_string(tax);
  return customer.FieldByName("Tax" + n + "ExemptionNo")->AsString().empty()
             ? customer.FieldByName("Tax" + n + "ID")->AsVariant()
             : plat::Variant::Null();
}

// The TaxNID already in the document picks the row, so it has to be set before the call. The else
// branch also runs for an ID whose tax is gone, which keeps the code and rate of an earlier tax
// from staying behind.
void CopyTaxCodeAndRate(plat::TDataSet& document, int tax) {
  const std::string n = std::to_string(tax);
  const plat::Variant id = document.FieldByName("Tax" + n + "ID")->AsVariant();
  if (LocateLookUp(dmLookUps ? dmLookUps->tblTax : nullptr, "TaxID", id)) {
    document.FieldByName("Tax" + n + "Code")->SetAsString(dmLookUps->tblTax->FieldByName("TaxCode")->AsString());
    document.FieldByName("Tax" + n + "Rate")->SetAsFloat(dmLookUps->tblTax->FieldByName("Rate")->AsFloat());
  } else {
    document.FieldByName("Tax" + n + "Code")->SetAsString("");
    document.FieldByName("Tax" + n + "Rate")->SetAsFloat(0);
  }
}

// The amounts decide what is shown, not the IDs: a tax of 0 is left out even when its ID is set.
// With only Tax1 charged the text still ends in the five blanks.
std::string TaxesLabelText(const plat::TDataSet& document, const TARTaxes& taxes) {
  auto money = [](plat::Currency value) { return plat::FormatCurr(kMoneyFormat, value, plat::UserFormatSettings()); };
  auto description = [&](const char* field) {
    return LookUpText(dmLookUps ? dmLookUps->tblTax : nullptr, "TaxID", document.FieldByName(field)->AsVariant(),
                      "TaxDescription");
  };
  std::string text;
  if (taxes.Tax1 != plat::Currency())
    text = description("Tax1ID") + ": " + money(taxes.Tax1) + "     ";
  if (taxes.Tax2 != plat::Currency())
    text += description("Tax2ID") + ": " + money(taxes.Tax2);
  return text;
}

void CheckChosenItem(const plat::Variant& itemID, bool byDescription, const std::function<void()>& toItemColumn) {
  if (itemID.IsNullOrEmpty() || itemID.AsInteger() == 0 || !dmLookUps)
    return;
  if (!LocateLookUp(dmLookUps->tblItem, "ItemID", itemID))
    throw plat::Exception("Item not found...\rPress Esc or enter a different item no");
  plat::TDataSet& item = *dmLookUps->tblItem;
  if (!item.FieldByName("Suspended")->AsBoolean())
    return;
  if (!byDescription)
    throw plat::Exception("Item has been suspended");
  // The chosen item, looked up: not whatever row the lookup table last
  // stood on.
  const std::string named =
      "Item '" + item.FieldByName("ItemNo")->AsString() + ": " + item.FieldByName("ItemDescription")->AsString() + "'";
  // The message is complete before this call, so whatever the callback does to the lookup table
  // cannot change the item it names.
  toItemColumn();
  throw plat::Exception(named + " has been suspended");
}

// Unlike CheckChosenItem this does not look at Suspended. Without dmLookUps only the test for an
// empty item is made.
void CheckLineItem(const plat::TDataSet& line, const std::function<void()>& toItemColumn) {
  const char* const tail = "...\rMake changes or press Esc to undo";
  const plat::Variant item = line.FieldByName("ItemID")->AsVariant();
  if (item.IsNullOrEmpty()) {
    toItemColumn();
    throw plat::Exception(std::string("Field 'Item no.' must have a value") + tail);
  }
  // ItemID is both the key and the result asked for, so an empty answer means that no row has it,
  // not that some field of the row is null.
  if (dmLookUps && OpenLookUp(dmLookUps->tblItem).Lookup("ItemID", item, "ItemID").IsNullOrEmpty()) {
    toItemColumn();
    throw plat::Exception(std::string("Item not found") + tail);
  }
}

namespace {

// A rate that is neither about 0 nor about 1 asks for a conversion.
bool RateAsksConversion(double rate) {
  // The limits lie a millionth either side of 0 and 1, so small errors in a double do not matter:
  // 1.0000004 asks nothing, 1.01 asks. Keeping 0 out also keeps DefaultItemPrice from dividing by
  // it.
  const bool nearZero = rate < 0.000001 && rate > -0.000001;
  const bool nearOne = rate < 1.000001 && rate > 0.999999;
  return !nearZero && !nearOne;
}

}  // namespace

// Goes from the customer to the price list, from list and item to UnitPrice, and from the currency
// to its rate. Without a price list, or a price for the item in it, the result stays null and no
// question is asked.
plat::Variant DefaultItemPrice(const plat::Variant& customerID, const plat::Variant& currencyID,
                               const plat::Variant& itemID) {
  plat::Variant price = plat::Variant::Null();
  if (!dmLookUps || itemID.IsNullOrEmpty())
    return price;
  const plat::Variant priceList = OpenLookUp(dmLookUps->tblCustomer).Lookup("CustomerID", customerID, "PriceListID");
  if (!priceList.IsNullOrEmpty())
    price = OpenLookUp(dmLookUps->tblPrice)
                .Lookup("PriceListID;ItemID", plat::Variant::Array({priceList, itemID}), "UnitPrice");
  const plat::Variant rateValue = OpenLookUp(dmLookUps->tblCurrency).Lookup("CurrencyID", currencyID, "ExchangeRate");
  // A currency without a row or a rate counts as 0, which RateAsksConversion turns down, so the
  // list price stays unconverted.
  const double rate = rateValue.IsNullOrEmpty() ? 0 : rateValue.AsDouble();
  if (!price.IsNullOrEmpty() && RateAsksConversion(rate)) {
    const std::string description = LookUpText(dmLookUps->tblItem, "ItemID", itemID, "ItemDescription");
    // On Yes the price is divided by the rate, and scaling by 10000 around the rounding keeps four
    // decimals: 10 at a rate of 1.5 gives 6.66666..., then 66667, then 6.6667. Any other answer
    // returns the list price.
    if (plat::MessageDlg("Convert '" + description + "' default unit price to customer currency?\r(Exchange rate is " +
                             plat::FloatToStr(rate, plat::UserFormatSettings()) + ")",
                         plat::mtConfirmation, plat::mbYesNo) == plat::mrYes)
      price = plat::Variant(plat::Currency::FromDouble(
          RoundHalfAway(price.AsCurrency().ToLongDouble() / static_cast<long double>(rate) * 10000.0L) / 10000.0L));
  }
  return price;
}

std::unique_ptr<kestro::TKESTROTable> ShiptoChoices(const kestro::TKESTRODatabase& database) {
  auto shiptos = LedgerTable(database, "tblShipto", "Shipto.DAT");
  AddSchemaFields(*shiptos, "Shipto",
                  "ShiptoID;CustomerID;ShipToName;ShipToAddressLine1;ShipToAddressLine2;ShipToCity;"
                  "ShipToStateProv;ShipToZipCode;ShipToCountry;DefaultShipto");
  shiptos->AddField<plat::TStringField>("ShiptoAddress", plat::fkCalculated, 200);
  shiptos->OnCalcFields = TdmLookUps::tblShiptoCalcFields;
  shiptos->SetIndexName("CustomerIDShipToName");
  shiptos->SetReadOnly(true);
  // Matches no customer, so a table opened before one is chosen lists nothing until
  // RestrictShiptos replaces the filter.
  shiptos->SetFilter("CustomerID = null");
  shiptos->SetFiltered(true);
  return shiptos;
}

// Customer 42 gives the filter "CustomerID = 42". The table must be open, since the walk reads its
// rows; it stops on the first one marked and leaves the table there, or past the last row when
// none is.
plat::Variant RestrictShiptos(kestro::TKESTROTable& shiptos, const plat::Variant& customerID) {
  shiptos.SetFilter(customerID.IsNullOrEmpty() ? std::string("CustomerID = null")
                                               : "CustomerID = " + std::to_string(customerID.AsInteger()));
  shiptos.SetFiltered(true);
  for (shiptos.First(); !shiptos.Eof(); shiptos.Next())
    if (shiptos.FieldByName("DefaultShipto")->AsBoolean())
      return shiptos.FieldByName("ShiptoID")->AsVariant();
  return plat::Variant::Null();
}

void ShowCustomerInList(TfrmQV7& main, const plat::Variant& customerID) {
  if (!main.CheckAccess("Customers", ""))
    return;
  RunModuleCommand(main, "mnuCustomersClick");
  PositionListOn("frmCustomers", "tblCustomer", "CustomerID", customerID.IsNullOrEmpty() ? 0 : customerID.AsInteger());
}

void EditCustomerShiptos(TfrmQV7& main, const plat::Variant& customerID) {
  if (customerID.IsNullOrEmpty() || !main.CheckAccess("Customers", ""))
    return;
  auto* dialog = new TfrmCustomer(main);
  dialog->setObjectName(QStringLiteral("frmCustomer"));
  if (!dialog->EditCustomer(customerID.AsInteger())) {
    delete dialog;
    return;
  }
  dialog->ShowShiptoPage();
}

std::optional<std::int32_t> PickDocumentCustomer(TfrmQV7& main, QWidget* window, QWidget* box, std::int32_t current,
                                                 char key) {
  TfrmCustomerSearch& search = CustomerSearch(main);
  search.ForEntryBox(window, box, "Customer", box->hasFocus() || key != 0, false, current, key);
  return search.Pick();
}

std::optional<std::int32_t> PickSoldItem(TfrmQV7& main, plat::TDBGrid& grid, bool byDescription,
                                         std::int32_t current, char firstKey) {
  TfrmItemSearch& search = ItemSearch(main);
  search.setWindowFlags(Qt::Tool);
  search.setWindowTitle(QStringLiteral("Item"));
  search.SetBaseFilter("(Sold = true)");
  search.SetIndex(byDescription ? "ItemDescription1" : "ItemNo");
  search.PositionOnItem(current);
  // Codes up to Escape (27) do not start the search. The cast matters where char is signed: byte
  // 233 would otherwise be -23 and fail the test.
  search.FirstKey = static_cast<unsigned char>(firstKey) > 27 ? firstKey : 0;
  search.adjustSize();
  grid.PlacePopupUnderCell(&search, grid.SelectedIndex(), grid.Row());
  return search.Pick();
}

plat::TDataSet* ShowDocumentCustomer(const plat::TDataSet& document, kestro::TKESTROTable& shiptos,
                                     const TCustomerViews& views) {
  const plat::Variant customerID = document.FieldByName("CustomerID")->AsVariant();
  const bool found = LocateLookUp(dmLookUps ? dmLookUps->tblCustomer : nullptr, "CustomerID", customerID);
  plat::TDataSet* customer = found ? dmLookUps->tblCustomer : nullptr;
  if (!views.Box->hasFocus())
    views.Box->setText(found ? plat::ToQString(customer->FieldByName("CustomerNo")->AsString()) : QString());
  for (QLabel* text : {views.Address, views.ShipToAddress, views.Also})
    if (text)
      text->setVisible(found);
  views.Same->setVisible(found && document.FieldByName("ShiptoID")->IsNull());
  if (found) {
    views.Address->setText(plat::ToQString(customer->FieldByName("Address")->AsString()));
    const plat::Variant shipto = document.FieldByName("ShiptoID")->AsVariant();
    const plat::Variant address =
        shipto.IsNullOrEmpty() ? plat::Variant::Null() : shiptos.Lookup("ShiptoID", shipto, "ShiptoAddress");
    views.ShipToAddress->setText(address.IsNullOrEmpty() ? QString() : plat::ToQString(address.AsString()));
  }
  return customer;
}

void ShowDocumentCaption(QWidget* window, const plat::TDataSet& document, const char* numberField,
                         const char* copiedCaption, const char* newCaption, const char* prefix,
                         const char* partyField) {
  const bool inserting = document.State() == plat::dsInsert;
  // The title itself marks a copy, so the caller must have set exactly this text; once the record
  // is stored the state is no longer insert and the number takes over.
  if (inserting && window->windowTitle() == QString::fromLatin1(copiedCaption))
    return;
  const std::string number = document.FieldByName(numberField)->AsString();
  if (inserting && (number.empty() || document.FieldByName(partyField)->AsVariant().IsNullOrEmpty()))
    window->setWindowTitle(QString::fromLatin1(newCaption));
  else if (!document.IsEmpty() || inserting)
    window->setWindowTitle(QString::fromLatin1(prefix) + plat::ToQString(number));
}

// A second call for the same customer does nothing, so a ship-to the user picked in the meantime
// is not replaced by the default.
void FollowCustomerShiptos(plat::TDataSet& document, kestro::TKESTROTable& shiptos, plat::Variant& shown) {
  const plat::Variant customerID = document.FieldByName("CustomerID")->AsVariant();
  // The null test beside the == keeps a null customer from passing as equal to a set one, whatever
  // the comparison says of null.
  if (customerID == shown && customerID.IsNullOrEmpty() == shown.IsNullOrEmpty())
    return;
  // Set before ShiptoID is written, so a call set off by those writes returns at once instead of
  // going round again.
  shown = customerID;
  document.FieldByName("ShiptoID")->Clear();
  document.FieldByName("ShiptoID")->SetAsVariant(RestrictShiptos(shiptos, customerID));
}

// Stops at the first failure, moving the focus before the throw so that the user lands where the
// correction is due. An empty customer fails like a missing one, since LocateLookUp answers false
// for it; an empty ship-to passes.
void CheckDocumentParts(const plat::TDataSet& document, plat::TDataSet& lines, kestro::TKESTROTable& shiptos,
                        QWidget* grid, QWidget* customerBox, QWidget* shiptoBox) {
  lines.Refresh();
  if (lines.IsEmpty()) {
    grid->setFocus();
    throw plat::Exception("Items have not been entered");
  }
  if (!LocateLookUp(dmLookUps ? dmLookUps->tblCustomer : nullptr, "CustomerID",
                    document.FieldByName("CustomerID")->AsVariant())) {
    customerBox->setFocus();
    throw plat::Exception("Customer no longer exists");
  }
  const plat::Variant shipto = document.FieldByName("ShiptoID")->AsVariant();
  if (!shipto.IsNullOrEmpty()) {
    shiptos.Refresh();
    if (!shiptos.Locate("ShiptoID", shipto, {})) {
      shiptoBox->setFocus();
      throw plat::Exception("Ship-to no longer exists");
    }
  }
}

std::optional<bool> CustomerBoxEvent(QEvent* event, plat::TDataSet& document, const std::function<void(char key)>& pick,
                                     const std::function<void()>& reset, const char* partyField) {
  if (event->type() == QEvent::MouseButtonRelease) {
    plat::Guard([&] { pick(0); });
    return false;
  }
  if (event->type() != QEvent::KeyPress)
    return std::nullopt;
  auto* key = static_cast<QKeyEvent*>(event);
  const QString text = key->text();
  // Control codes stay out, so Ctrl+C (3) falls through to the box, and the upper limit lets the
  // character fit the one byte that Pick takes.
  const bool printable = text.size() == 1 && text[0].unicode() > 27 && text[0].unicode() < 256;
  const bool ctrlEnter =
      (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && (key->modifiers() & Qt::ControlModifier);
  // Tested before the printable keys, because Delete can carry character 127 as its text, which
  // the range above would accept.
  if (key->key() == Qt::Key_Delete) {
    plat::Guard([&] {
      // Only a browsing document needs Edit; one already being edited or inserted takes the Clear
      // as it is.
      if (document.State() == plat::dsBrowse)
        document.Edit();
      document.FieldByName(partyField)->Clear();
    });
    return true;
  }
  if (key->key() == Qt::Key_Escape) {
    reset();
    return true;
  }
  if (printable || ctrlEnter) {
    plat::Guard([&] { pick(printable ? static_cast<char>(text[0].unicode()) : 0); });
    return true;
  }
  return std::nullopt;
}

}  // namespace qv7
