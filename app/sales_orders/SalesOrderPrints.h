// The printed documents of a sales order, started from the orders list:
// the quote (or, with the proforma switch, the proforma invoice) of one
// order through frmQuotesPrint, and picking slips through
// frmPickingSlipsPrint, either of every unprinted On Order order in order
// number order or of one order. Both print straight to the printer chosen
// in the print dialog (the copies rule is PrintPages's). A confirmed run of
// new slips sets PkSlipPrinted with SOrder locked from before printing;
// reprints ask nothing. Quotes change nothing. Modal, made per run. GUI
// thread only.
#pragma once

#include <cstdint>
#include <functional>

#include "app/ledger/PrintRunDialog.h"
#include "platform/report/Report.h"

namespace kestro {
class TKESTROTable;
}
namespace plat {
class TDataSource;
class TReportPrinter;
struct TPrintOptions;
}  // namespace plat

namespace qv7 {

class TfrmQV7;

// The picking slip run's selection, qrySOrder: the unprinted On Order
// orders with their customer and ship-to, in order number order. Line 5 is
// the WHERE line the list replaces to print one order.
std::vector<std::string> PickingSlipSelection();

// The printer a document run prints on, by the name the printer dialog
// chose; tests put a stand-in here.
extern std::function<std::unique_ptr<plat::TReportPrinter>(const std::string& printerName)> SalesOrderPrinter;

// Where a report of one document per detail row stands: the page its
// current document began on, and whether the next page begins a document.
struct TDocumentPages {
  int FirstPage = 1;
  bool NewDocument = true;
};
// The heading of such a report, put by AddHeading on the detail band and
// again on the page header, which prints on every continuation page of a
// document with "Page " and the page number within it. Lines' footer
// closes a document.
void AddDocumentHeading(plat::TReport& report, plat::TReportBand& linesFooter, TDocumentPages& pages, double width,
                        const std::function<void(plat::TReportBand&)>& addHeading);

// The quote of the order the query (qrySOrder of frmQuotesPrint) holds,
// with its lines; the proforma switch titles it "Proforma Invoice" and
// names the boxes "Order no." and "Order Date".
class TrptQuote : public plat::TReport {
public:
  // Company: the company record of the heading and footer (null: none).
  TrptQuote(const kestro::TKESTRODatabase& database, plat::TDataSet& order, bool proforma, plat::TDataSet* company);
  ~TrptQuote() override;

private:
  TDocumentPages pages_;
  std::unique_ptr<plat::TDataSource> order_;
  std::unique_ptr<kestro::TKESTROTable> lines_, items_;
};

// One slip per order of the query (qrySOrder of frmPickingSlipsPrint), each
// from a new page, with the quantity to pick, the weights and the order's
// total weight.
class TrptPickingSlip : public plat::TReport {
public:
  TrptPickingSlip(const kestro::TKESTRODatabase& database, plat::TDataSet& orders, plat::TDataSet* company);
  ~TrptPickingSlip() override;

private:
  double totalWeight_ = 0;
  TDocumentPages pages_;
  std::unique_ptr<plat::TDataSource> orders_;
  std::unique_ptr<kestro::TKESTROTable> lines_, items_, carriers_;
};

class TfrmQuotesPrint : public QDialog {
public:
  TfrmQuotesPrint(TfrmQV7& main, std::int32_t orderID, bool proforma);
  ~TfrmQuotesPrint() override;
  // The run: the printer dialog (cancelled: the dialog stays), the quote
  // printed. Nothing is set.
  void btnOKClick();
  QLabel* lblMessage() const { return lblMessage_; }
  kestro::TKESTROQuery& qrySOrder() const { return *query_; }

private:
  TfrmQV7& main_;
  bool proforma_;
  std::unique_ptr<kestro::TKESTROQuery> query_;
  QLabel* lblMessage_ = nullptr;
};

// What a run of printed documents that marks them says and touches: the
// entry window that stops it, the table locked and the flag set on Yes.
struct TMarkedRunKind {
  const char* EntryWindow;   // "frmSalesOrder"
  const char* EntryCaption;  // "Sales Order"
  const char* Table;         // "SOrder"
  const char* KeyField;      // "OrderID", also a column of the selection
  const char* Flag;          // "PkSlipPrinted"
  std::string LockQuestion;
  const char* Question;      // "Did picking slip(s) print OK?"
  const char* ToBeUpdated;   // " order(s) to be updated"
  const char* Updating;      // "Updating order(s)"
};

// A print run dialog whose documents are marked printed once the user says
// they printed (picking slips, bills of lading).
class TMarkedPrintRun : public TPrintRunDialog {
public:
  // The run of OK (RunMarked with the dialog's kind and report).
  virtual void btnOKClick() = 0;
  int SelectedCount() const { return selected_; }
  QLabel* lblMessage() const { return label_; }
  kestro::TKESTROQuery& Selection() const { return *query_; }
  // A print that changes nothing and asks nothing, as a reprint (a single
  // work sheet).
  bool AsksNothing = false;

protected:
  TMarkedPrintRun(TfrmQV7& main, const std::vector<std::string>& sql, QString toBePrinted);
  // The OK run: refused while the entry window is open; the print dialog
  // (cancelled: the dialog stays); the table locked (Retry/Cancel); Print
  // with the chosen options; then, unless the caption begins "Reprint",
  // the question, Yes marking every selected document. ModalResult ends
  // at mrOk only when the table was locked and, for new documents, the
  // answer was Yes. The table is flushed, unlocked and closed in any case.
  void RunMarked(const TMarkedRunKind& kind, const std::function<void(const plat::TPrintOptions&)>& print);
  TfrmQV7& main_;
};

class TfrmPickingSlipsPrint : public TMarkedPrintRun {
public:
  // OrderID 0: the batch of unprinted On Order orders; else that order's
  // slip ("Reprint Picking Slip" when it was printed before).
  TfrmPickingSlipsPrint(TfrmQV7& main, std::int32_t orderID);
  // The run. ModalResult ends at mrOk only when SOrder was locked and,
  // for new slips, the question answered Yes.
  void btnOKClick() override;
  kestro::TKESTROQuery& qrySOrder() const { return *query_; }
};

// The parts every printed document of an order or a shipment is made of.
// The company heading: name, address, phone and, when the company has a
// logo, the logo at the left with the heading moved right of it.
void AddCompanyHeading(plat::TReportBand& band, plat::TDataSet* companyRow);
// The band's height, the company heading and the document's title at the
// right, TitleTop from the top.
void AddTitledHeading(plat::TReportBand& band, plat::TDataSet* companyRow, double height, double width,
                      const char* title, double titleTop);
// The page footer's two lines: the name with the tax number, the address
// with the phone.
void AddCompanyFooter(plat::TReport& report, plat::TDataSet* companyRow);
// A box caption over its value, both at Left.
void SOBox(plat::TReportBand& band, double left, double top, double width, const std::string& caption,
           std::function<std::string()> value);
// The "Bill to" (or "Sold to") and "Ship to" boxes of a row with the
// customer's and ship-to's address fields ("Same" without a ship-to).
void SOAddressBoxes(plat::TReportBand& band, plat::TDataSet& o, const char* billCaption, double top);

// The list's openers: the printer check, then the dialog, modal.
void PrintQuote(TfrmQV7& main, std::int32_t orderID, bool proforma);
// OrderID 0 for the batch. True when the run ended OK (the list re-reads).
bool PrintPickingSlips(TfrmQV7& main, std::int32_t orderID);

}  // namespace qv7
