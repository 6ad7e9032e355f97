/*
 * Posts the waiting shipments as one batch: the constructor takes their count, OK hands the work
 * to PostShipments inside RunPosting, and ShowShipmentsPost opens the dialog only when that count
 * is not zero.
 */
#include "app/sales_orders/ShipmentsPostForm.h"

#include "app/ledger/PickerSupport.h"
#include "app/sales_orders/ShipmentPosting.h"
#include "app/sales_orders/ShipmentRecord.h"
#include "app/shell/main/QV7Form.h"
#include "platform/ui/Messages.h"

namespace qv7 {

TfrmShipmentsPost::TfrmShipmentsPost(TfrmQV7& main, QWidget* parent)
    : TPostingDialog(parent, "frmShipmentsPost", "Post Shipments", UnpostedShipmentCount(main.Database()),
                     " shipment(s) to be posted"),
      main_(main) {}

void TfrmShipmentsPost::btnOKClick() {
  // Declared outside the callback and filled through a pointer, so that Skipped can be read even
  // after PostShipments has thrown.
  TShipmentPostingResult posted;
  const int result = RunPosting(DocumentCount(), "frmShipment", kShipmentCaption, [&](const TPostingProgress& progress) {
    try {
      PostShipments(main_.Database(), progress, &posted);
    } catch (...) {
      // The finish tells of skipped shipments before the error is shown.
      if (posted.Skipped > 0)
        plat::MessageBox(kShipmentsSkippedMessage, plat::ApplicationTitle(), plat::mtInformation, plat::mbOK);
      throw;
    }
    if (posted.Skipped > 0)
      plat::MessageBox(kShipmentsSkippedMessage, plat::ApplicationTitle(), plat::mtInformation, plat::mbOK);
  });
  done(result);
}

bool ShowShipmentsPost(TfrmQV7& main, QWidget* owner) {
  TfrmShipmentsPost dialog(main, owner);
  // Nothing to post gives the same false as Cancel, so the caller has no reason to refresh.
  if (dialog.DocumentCount() == 0)
    return false;
  if (owner)
    CentreOn(&dialog, owner);
  return dialog.exec() == QDialog::Accepted;
}

}  // namespace qv7
