// The cheques paid against one AP invoice: a small stay-on-top tool window
// "Cheque(s) for invoice ..." opened from the AP invoices list, listing each
// cheque's number, date, the payment on the invoice and the cheque's total.
// Several may be open at once, each freed when closed. GUI thread only.
#pragma once

#include <QDialog>
#include <cstdint>
#include <memory>
#include <string>

namespace kestro {
class TKESTRODatabase;
class TKESTROQuery;
}  // namespace kestro
namespace plat {
class TDBGrid;
class TDataSource;
}  // namespace plat

namespace qv7 {

class TfrmAPInvoiceCheques : public QDialog {
public:
  // The query qryAPInvChq is opened on APInvoiceID; the caption is set by
  // ShowAPInvoiceCheques once there are rows.
  TfrmAPInvoiceCheques(const kestro::TKESTRODatabase& database, QWidget* parent, std::int32_t apInvoiceID);
  ~TfrmAPInvoiceCheques() override;
  kestro::TKESTROQuery& qryAPInvChq() const { return *query_; }
  plat::TDBGrid* DBGrid1() const { return grid_; }

private:
  std::unique_ptr<kestro::TKESTROQuery> query_;
  std::unique_ptr<plat::TDataSource> source_;
  plat::TDBGrid* grid_ = nullptr;
};

// The list's Cheque(s): the window of invoice APInvoiceID (number
// InvoiceNo), named "frmAPInvoiceCheques" or "frmAPInvoiceCheques_N" beside
// others, placed below the list grid's current row right of its first three
// columns (when a grid is given) and shown without blocking. No cheques: no
// window, the information "No payments exist for invoice '...'." and null.
TfrmAPInvoiceCheques* ShowAPInvoiceCheques(const kestro::TKESTRODatabase& database, plat::TDBGrid* listGrid,
                                           std::int32_t apInvoiceID, const std::string& invoiceNo);

}  // namespace qv7
