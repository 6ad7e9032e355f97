/*
 * Turns a copy choice into new rows and prices in the Price table. Typed text goes through
 * ReadChangeText and ReadDecimalsText, the finished choice through CopyPricesRefusal, and
 * CopyPricesQuestion words the confirmation; CopyPrices repeats none of these checks, so its
 * caller has to make them first. It reads the items by a query joined to the source list, then
 * finds and writes the target rows through the locked table, with CopiedPrice doing the
 * arithmetic. PriceOf stands apart and reads one price through a table of its own.
 */
#include "app/inventory/PriceRecord.h"

#include <cmath>

#include "app/ledger/EntrySupport.h"
#include "app/ledger/PostingRun.h"
#include "app/shell/main/SharedServices.h"
#include "engine/components/KESTRODatabase.h"
#include "engine/components/KESTROTable.h"
#include "engine/query/KESTROQuery.h"
#include "platform/data/DatabaseError.h"
#include "platform/data/Field.h"
#include "platform/data/FormatSettings.h"

namespace qv7 {

namespace {

// In percent. The calculation, the refusal and the question share this limit, so a change too
// small to count is neither applied nor mentioned.
constexpr double kNoChange = 0.0000001;

double PriceBoxNumber(const std::string& text) {
  return plat::StrToFloat(text.empty() ? std::string("0") : text, plat::UserFormatSettings());
}

std::string PriceChangeText(double value) { return plat::FloatToStr(value, plat::UserFormatSettings()); }

}  // namespace

bool PriceChangeGiven(double change) { return change > kNoChange || change < -kNoChange; }

// (100 + c) * s is already the new price times 100, so each case scales by what its number of
// places still lacks. With source 12.34 and change 10 the product is 1357.4: two places give 1357
// / 100 = 13.57, one place 136 / 10 = 13.6, none 14. A value outside 0 to 3 is handled as four
// places.
double CopiedPrice(double source, double change, int decimals) {
  const long double s = source, c = change;
  const bool changed = PriceChangeGiven(change);
  long double p = 0;
  switch (decimals) {
    case 0:
      p = changed ? RoundHalfAway((100 + c) * s / 100) : RoundHalfAway(s);
      break;
    case 1:
      p = (changed ? RoundHalfAway((100 + c) * s / 10) : RoundHalfAway(s * 10)) / 10;
      break;
    case 2:
      p = (changed ? RoundHalfAway((100 + c) * s) : RoundHalfAway(s * 100)) / 100;
      break;
    case 3:
      p = (changed ? RoundHalfAway((100 + c) * s * 10) : RoundHalfAway(s * 1000)) / 1000;
      break;
    default:
      p = (changed ? RoundHalfAway((100 + c) * s * 100) : RoundHalfAway(s * 10000)) / 10000;
      break;
  }
  // Stored as money: four decimals.
  return static_cast<double>(RoundHalfAway(p * 10000) / 10000);
}

double ReadChangeText(const std::string& text) {
  const double change = PriceBoxNumber(text);
  // Written as a negated range so that a NaN, which fails both comparisons, is refused too.
  if (!(change >= -90 && change <= 300))
    throw plat::Exception("Change Percentage must be between -90 and 300");
  return change;
}

int ReadDecimalsText(const std::string& text) {
  const double places = PriceBoxNumber(text);
  // 2.5 lies in the range but differs from its floor, 2, and is refused.
  if (!(places >= 0 && places <= 4) || places != std::floor(places))
    throw plat::Exception("Decimal Places must be between 0 and 4");
  return static_cast<int>(places);
}

std::string CopyPricesRefusal(const TCopyPricesChoice& choice) {
  if (choice.FromID == 0)
    return "Price List to copy from must be selected";
  if (choice.ToID == 0)
    return "Price List to copy to must be selected";
  if (choice.FromID == choice.ToID && !PriceChangeGiven(choice.Change))
    return "Change Percentage must have a value if Price List From = To";
  return {};
}

std::string CopyPricesQuestion(const TCopyPricesChoice& choice, const std::string& fromName,
                               const std::string& toName) {
  std::string question = "Copy prices from " + fromName + " to " + toName + "?\r";
  // A fall is shown without its sign: -5 reads "Decrease by 5%".
  if (choice.Change > kNoChange)
    question += "Increase by " + PriceChangeText(choice.Change) + "%\r";
  else if (choice.Change < -kNoChange)
    question += "Decrease by " + PriceChangeText(-choice.Change) + "%\r";
  return question + std::to_string(choice.Decimals) + " decimal places";
}

int CopyPrices(kestro::TKESTRODatabase& database, const TCopyPricesChoice& choice, const std::function<void()>& started,
               const std::function<void()>& step) {
  TPostingRun run(database);
  kestro::TKESTROTable& prices = run.OpenLocked("tblPrice", "Price.DAT", kPriceLockQuestion);
  run.Progress.Started = started;
  run.LocksTaken();
  auto items = LedgerQuery(database, "qryItem");
  // The source list is tested in the join, not in a WHERE, so items without a source price still
  // come back with a null UnitPrice; that null is what empties their target price below. The last
  // line is the slot for the narrowing, where an item type wins over an item.
  std::vector<std::string> sql = {"SELECT I.ItemID, P.UnitPrice", "FROM ITEM I",
                                  "LEFT OUTER JOIN Price P ON P.ItemID = I.ItemID AND P.PriceListID = :PriceListIDFrom",
                                  ""};
  if (choice.ItemTypeID != 0)
    sql[3] = "WHERE I.ItemTypeID = :ItemTypeID";
  else if (choice.ItemID != 0)
    sql[3] = "WHERE I.ItemID = :ItemID";
  items->SetSQL(sql);
  items->Params().ParamByName("PriceListIDFrom").SetAsInteger(choice.FromID);
  // Tests the same conditions in the same order as the SQL above, so that the parameter set is the
  // one the text contains.
  if (choice.ItemTypeID != 0)
    items->Params().ParamByName("ItemTypeID").SetAsInteger(choice.ItemTypeID);
  else if (choice.ItemID != 0)
    items->Params().ParamByName("ItemID").SetAsInteger(choice.ItemID);
  items->Open();
  // Declared after the query and the run, so it is destroyed before them and closes the query on
  // every way out, exceptions included.
  struct TCloseQuery {
    kestro::TKESTROQuery& Query;
    ~TCloseQuery() { Query.Close(); }
  } closeItems{*items};
  int selected = 0;
  // This walk leaves the query at its end, which is why the writing loop starts with First again.
  for (items->First(); !items->Eof(); items->Next())
    ++selected;
  if (selected == 0) {
    run.Finish();
    return 0;
  }
  run.Document({"Price"}, [&] {
    const plat::TField* itemID = items->FieldByName("ItemID");
    const plat::TField* source = items->FieldByName("UnitPrice");
    for (items->First(); !items->Eof(); items->Next()) {
      const plat::Variant key = plat::Variant::Array({plat::Variant(choice.ToID), itemID->AsVariant()});
      if (prices.Locate("PriceListID;ItemID", key, {})) {
        prices.Edit();
        if (source->IsNull())
          prices.FieldByName("UnitPrice")->Clear();
        else
          prices.FieldByName("UnitPrice")->SetAsFloat(CopiedPrice(source->AsFloat(), choice.Change, choice.Decimals));
        prices.Post();
      } else if (!source->IsNull()) {
        prices.Append();
        prices.FieldByName("PriceListID")->SetAsInteger(choice.ToID);
        prices.FieldByName("ItemID")->SetAsVariant(itemID->AsVariant());
        prices.FieldByName("UnitPrice")->SetAsFloat(CopiedPrice(source->AsFloat(), choice.Change, choice.Decimals));
        prices.Post();
      }
      // Also called for items that were skipped, so the number of steps equals the count returned.
      if (step)
        step();
    }
  });
  run.Finish();
  return selected;
}

std::optional<double> PriceOf(const kestro::TKESTRODatabase& database, std::int32_t priceListID, std::int32_t itemID) {
  auto prices = LedgerTable(database, "tblPrice", "Price.DAT");
  prices->SetReadOnly(true);
  prices->Open();
  std::optional<double> price;
  if (prices->Locate("PriceListID;ItemID", plat::Variant::Array({plat::Variant(priceListID), plat::Variant(itemID)}),
                     {}) &&
      !prices->FieldByName("UnitPrice")->IsNull())
    price = prices->FieldByName("UnitPrice")->AsFloat();
  prices->Close();
  return price;
}

}  // namespace qv7
