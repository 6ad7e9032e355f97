// The printed AP cheque TrptAPCheque ("AP Cheque"): one form a page on
// Letter paper, the cheque at the top (number, amount in words and
// figures, date, payee and address) and its stub below, one line per
// invoice paid. A stub that runs over onto the next form uses that form up
// as a VOID page whose number is skipped. Numbers are handed out through
// the print dialog's numbering as each cheque's band is laid out. In the
// "Canada" layout the date prints digit by digit under "DATE" with its
// D D M M Y Y Y Y letters and the figures use the locale's currency form.
// Also the amount in words. GUI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/data/Variant.h"
#include "platform/report/Report.h"

namespace kestro {
class TKESTROTable;
}

namespace qv7 {

// Words of a digit 1..9 ("One"), else empty.
std::string DigitToWords(int n);
// Words of 0..99: "Ten".."Nineteen", "Twenty".."Ninty" and a digit.
std::string TensToWords(int n);
// Words of 0..999: the hundreds, " Hundred" and the rest.
std::string HundredsToWords(int n);
// "***<words>***<cents>/100" of the amount's absolute value, "Minus " in
// front of a negative one; "Number beyond +/- 1,999,999,999" past that,
// and "Too Long" when longer than MaxLength.
std::string AmountToWords(int maxLength, plat::Currency amount);

// The locale's country in English ("Canada"); tests put in their own.
using TLocaleCountrySource = std::function<std::string()>;
void SetLocaleCountrySource(TLocaleCountrySource source);  // empty: the system's
std::string LocaleCountry();

// What the report asks of its print run.
class TChequeNumbering {
public:
  virtual ~TChequeNumbering() = default;
  virtual std::int32_t GetNextChequeNo() const = 0;
  virtual void SetNextChequeNo(std::int32_t number) = 0;
  // Writes Number as the cheque's ChequeNo (the run's transaction).
  virtual void WriteChequeNo(std::int32_t chequeID, std::int32_t number) = 0;
};

class TrptAPCheque : public plat::TReport {
public:
  // Cheques: the print query (master); Lines: "APInvChq" on "ChequeIDSeq";
  // Invoices: "APInv", open; Currencies: "Currency", open. Not owned.
  TrptAPCheque(plat::TDataSet& cheques, kestro::TKESTROTable& lines, plat::TDataSet& invoices, plat::TDataSet& currencies,
               TChequeNumbering& numbering);
  bool Canada() const { return canada_; }

private:
  void AddCheque();
  void AddVoidHeader();
  void AddStub();

  plat::TDataSet& cheques_;
  kestro::TKESTROTable& lines_;
  plat::TDataSet &invoices_, &currencies_;
  TChequeNumbering& numbering_;
  bool canada_ = false;
  int printed_ = 0;    // cheques numbered in this run
  int stubLines_ = 0;  // since the last cheque or VOID page
  std::int32_t number_ = 0;
};

}  // namespace qv7
