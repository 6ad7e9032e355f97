// The price lists window frmPriceLists: the price lists in name order, New
// and Edit through the price list dialog, Delete after the list's delete
// rule together with its prices, the price lists report. One per open
// company, kept. GUI thread only.
#pragma once

#include <memory>

#include "app/receivables/MasterSupport.h"

namespace qv7 {

class TfrmPriceLists : public TMasterKindList {
public:
  explicit TfrmPriceLists(TfrmQV7& main);
  ~TfrmPriceLists() override;

  // The question, then the refusals while a customer names the list or the
  // company holds it as its default.
  void tblPriceLstBeforeDelete();

protected:
  TMasterDialog* MakeDialog() override;
  std::unique_ptr<plat::TReport> MakeReport() override;
  void BeforeDelete() override { tblPriceLstBeforeDelete(); }
  // The list and its prices go in one transaction.
  void DeleteCurrent() override;
};

class TfrmPriceList : public TNameDialog {
public:
  explicit TfrmPriceList(TfrmQV7& main);
};

class TrptPriceLists : public TMasterReport {
public:
  explicit TrptPriceLists(const kestro::TKESTRODatabase& database);
};

}  // namespace qv7
