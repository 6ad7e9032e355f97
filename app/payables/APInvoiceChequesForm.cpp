/*
 * Joins an invoice's payment rows to their cheques in one query and shows them in a small grid
 * window. The query runs in the constructor, so ShowAPInvoiceCheques can test it for rows before
 * anything is visible and delete the window again when there are none. Grid, data source and query
 * depend on each other in that order; they are built from the query up and taken down from the
 * grid.
 */
#include "app/payables/APInvoiceChequesForm.h"

#include "app/ledger/DocumentWindow.h"
#include "app/ledger/EntrySupport.h"
#include "app/payables/InvoicePaymentsView.h"
#include "engine/components/KESTROParams.h"
#include "engine/query/KESTROQuery.h"
#include "platform/data/DataSource.h"
#include "platform/data/StandardFields.h"
#include "platform/ui/DBGrid.h"
#include "platform/ui/Messages.h"
#include "platform/ui/TextBoundary.h"

namespace qv7 {

TfrmAPInvoiceCheques::TfrmAPInvoiceCheques(const kestro::TKESTRODatabase& database, QWidget* parent,
                                           std::int32_t apInvoiceID)
    : QDialog(parent, kInvoicePaymentsFlags) {
  setWindowTitle(QStringLiteral("Cheque(s)"));
  query_ = DatabaseQuery(database, {"SELECT IC.PaymentAmount,", "C.ChequeNo, C.ChequeDate, C.ChequeAmount",
                                    "FROM APInvChq IC", "INNER JOIN APCheq C ON C.ChequeID = IC.ChequeID",
                                    "WHERE APInvoiceID = :APInvoiceID"});
  query_->Params().ParamByName("APInvoiceID").SetAsInteger(apInvoiceID);
  query_->Open();
  // A column whose field is not numeric keeps its own format, as the cast then yields null.
  for (const char* money : {"PaymentAmount", "ChequeAmount"})
    if (auto* field = dynamic_cast<plat::TNumericField*>(query_->FieldByName(money)))
      field->SetDisplayFormat(kMoneyFormat);
  if (auto* date = dynamic_cast<plat::TDateTimeField*>(query_->FieldByName("ChequeDate")))
    date->SetDisplayFormat(kListDateFormat);
  source_ = std::make_unique<plat::TDataSource>(query_.get());
  grid_ = BuildInvoicePaymentsView(this, source_.get(),
                                   {{"ChequeNo", "Cheque no.", 70},
                                    {"ChequeDate", "Date", 65},
                                    {"PaymentAmount", "Payment", 80},
                                    {"ChequeAmount", "Cheque Total", 80}});
}

TfrmAPInvoiceCheques::~TfrmAPInvoiceCheques() {
  // Qt would delete this child only in the base destructor, after source_ and query_ are gone, so
  // the grid goes first by hand.
  delete grid_;
  query_->Close();
}

TfrmAPInvoiceCheques* ShowAPInvoiceCheques(const kestro::TKESTRODatabase& database, plat::TDBGrid* listGrid,
                                           std::int32_t apInvoiceID, const std::string& invoiceNo) {
  auto* view = new TfrmAPInvoiceCheques(database, listGrid ? listGrid->window() : nullptr, apInvoiceID);
  // The view has not been shown yet, so it can be deleted directly instead of closed.
  if (view->qryAPInvChq().IsEmpty()) {
    delete view;
    plat::MessageDlg("No payments exist for invoice '" + invoiceNo + "'.", plat::mtInformation, plat::mbOK);
    return nullptr;
  }
  NameBesideOthers(view, "frmAPInvoiceCheques");
  view->setWindowTitle(plat::ToQString("Cheque(s) for invoice " + invoiceNo));
  if (listGrid)
    listGrid->PlacePopupUnderCell(view, 3, listGrid->Row());
  view->show();
  return view;
}

}  // namespace qv7
