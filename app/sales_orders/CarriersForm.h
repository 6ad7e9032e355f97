// The carriers list frmCarriers with its dialog frmCarrier and report
// rptCarriers: the freight companies that sales orders, shipments and
// purchase orders name. The list is one per open company, kept; dialogs per
// New or Edit, freed when closed. Both open centred on the screen. GUI
// thread only.
#pragma once

#include <memory>

#include "app/receivables/MasterSupport.h"

namespace qv7 {

class TfrmCarriers : public TMasterKindList {
public:
  explicit TfrmCarriers(TfrmQV7& main);
  ~TfrmCarriers() override;

  // The question, then the refusals while a sales order or a shipment names
  // the carrier. Purchase orders do not count.
  void tblCarrierBeforeDelete();

protected:
  TMasterDialog* MakeDialog() override;
  std::unique_ptr<plat::TReport> MakeReport() override;
  void BeforeDelete() override { tblCarrierBeforeDelete(); }
  void showEvent(QShowEvent* event) override;

private:
  bool centred_ = false;
};

class TfrmCarrier : public TNameDialog {
public:
  explicit TfrmCarrier(TfrmQV7& main);

protected:
  void showEvent(QShowEvent* event) override;

private:
  bool centred_ = false;
};

class TrptCarriers : public TMasterReport {
public:
  explicit TrptCarriers(const kestro::TKESTRODatabase& database);
};

}  // namespace qv7
