/*
 * Supplies the carrier-specific parts of a generic master list: its descriptions, edit dialog,
 * report and delete checks. The base classes do the rest and call back through the overrides, and
 * list and dialog work on the same Carrier table.
 */
#include "app/sales_orders/CarriersForm.h"

#include "app/shell/main/QV7Form.h"
#include "engine/components/KESTROSession.h"
#include "engine/components/KESTROTable.h"
#include "platform/ui/FormSupport.h"

namespace qv7 {

namespace {

const TMasterListKind kCarriers = {"Carriers",       "Carrier",   "tblCarrier",
                                   "CarrierName1",   "CarrierID", "CarrierID;CarrierName",
                                   "Carriers &Help", 283,         {{"CarrierName", "Name", 200}}};

const TMasterDialogKind kCarrier = {"Carrier",
                                    "New Carrier",
                                    "Carrier",
                                    "tblCarrier",
                                    "CarrierID",
                                    "CarrierID;CarrierName",
                                    "Carrier Name must be unique",
                                    283};

}  // namespace

TfrmCarriers::TfrmCarriers(TfrmQV7& main) : TMasterKindList(main, kCarriers) {
  BuildWindow();
  // Without strict change detection the table is refreshed explicitly, after BuildWindow has run.
  if (!main_.Session().StrictChangeDetection())
    table_->Refresh();
}

TfrmCarriers::~TfrmCarriers() = default;

TMasterDialog* TfrmCarriers::MakeDialog() { return new TfrmCarrier(main_); }

std::unique_ptr<plat::TReport> TfrmCarriers::MakeReport() { return std::make_unique<TrptCarriers>(main_.Database()); }

// No result is tested here, so the question and the refusals can stop the deletion only by
// throwing. When both orders and shipments name the carrier, the sales order message comes first.
void TfrmCarriers::tblCarrierBeforeDelete() {
  const std::string name = table_->FieldByName("CarrierName")->AsString();
  const std::int32_t id = table_->FieldByName("CarrierID")->AsInteger();
  ConfirmDelete(name);
  RefuseWhileHeld(name, "SOrder", "CarrierID", id, "Sales Order(s) exist for this carrier");
  RefuseWhileHeld(name, "Shipment", "CarrierID", id, "Shipment(s) exist for this carrier");
}

void TfrmCarriers::showEvent(QShowEvent* event) {
  TMasterKindList::showEvent(event);
  // Show events recur whenever the window is shown again. The flag limits centring to the first,
  // so a window the user has moved stays put.
  if (!centred_) {
    centred_ = true;
    plat::CentreOnScreen(this);
  }
}

TfrmCarrier::TfrmCarrier(TfrmQV7& main) : TNameDialog(main, kCarrier, "CarrierName", "Carrier Name") {}

void TfrmCarrier::showEvent(QShowEvent* event) {
  TNameDialog::showEvent(event);
  if (!centred_) {
    centred_ = true;
    plat::CentreOnScreen(this);
  }
}

// The footer's sides are the report's own: the print time at the left.
TrptCarriers::TrptCarriers(const kestro::TKESTRODatabase& database)
    : TMasterReport(database, "Carriers", {"SELECT * FROM Carrier", "ORDER BY CarrierName"},
                    {{"Name", "CarrierName", 0, 200}}) {
  // This relies on the base report having added the page number first and the print time second;
  // at() throws if either is absent.
  const auto& footer = PageFooter.Controls();
  plat::TReportControl& page = *footer.at(0);
  plat::TReportControl& printed = *footer.at(1);
  // The right edge must be read before Left changes. With an edge at 680 and a page label 100
  // wide, the page number starts at 580.
  const double right = printed.Bounds.Right();
  printed.Bounds.Left = 0;
  page.Bounds.Left = right - page.Bounds.Width;
  page.Alignment = plat::TReportAlignment::Right;
  printed.Alignment = plat::TReportAlignment::Left;
}

}  // namespace qv7
