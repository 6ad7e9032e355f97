// The sales order window frmSalesOrder ("Sales Order"): one order or quote
// of a customer (ship-to, dates, carrier, freight, status and the taxes
// taken from the customer) and its item lines in a grid. Each line is
// stored as it is left, and the header's buckets, taxes and amount follow
// at once (SalesOrderRecord.h); a line that would bring a fourth tax
// letter is refused before it is stored. Once a shipment is counted the
// customer, the number and the items are frozen, no line is added or
// deleted, and the order can no longer become a quote or be cancelled. OK
// stores the header; Cancel puts the lines back as they were at the first
// change, in one transaction. Modeless, one per order, freed when it
// closes. GUI thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/sales_orders/OrderWindow.h"
#include "app/sales_orders/SalesOrderRecord.h"

class QLabel;

namespace kestro {
class TKESTROQuery;
}
namespace plat {
class TField;
}

namespace qv7 {

inline constexpr const char* kSalesOrderCaption = "Sales Order";

class TfrmSalesOrder : public TOrderWindow {
public:
  explicit TfrmSalesOrder(TfrmQV7& main);
  ~TfrmSalesOrder() override;

  // A new order, numbered from "ARInvCtl"; raises the engine's error,
  // inserting nothing, when another workstation holds the table.
  void NewOrder();
  // Goes to the order and loads its taxes (ShowOrderTaxes); false when it
  // is not there.
  bool OpenOrder(std::int32_t id);
  // Loads the taxes from the header's buckets and rebuilds lblTaxes.
  void ShowOrderTaxes();
  // True when a posted shipment of the order exists (read on opening and
  // when the status changes).
  bool HasPostedShipment() const { return postedDocument_; }

  void btnCustomerClick();
  void btnShiptoClick();
  void btnOrderDateClick();
  void btnRequestedShipDateClick();
  void editCustomerNoKey(char key);
  // Sets the customer as the customer search's OK does.
  void SetCustomer(std::int32_t customerID);
  void PickLineItem(char firstKey) override;
  // Sets the current line's item as the item search's OK does (a new line
  // when the grid is empty).
  void SetLineItem(std::int32_t itemID);

  // The line check of a store (an item is required and must exist); a copy
  // switches it off while it fills the lines. The tax letters are checked
  // regardless.
  bool LineCheck = true;
  TARTaxes CachedTaxes;

  kestro::TKESTROTable& tblSOrder() const { return *tblSOrder_; }
  kestro::TKESTROTable& tblSOrdDet() const { return *tblSOrdDet_; }
  QLineEdit* editCustomerNo() const { return editCustomerNo_; }
  QWidget* editPurchaseOrderNo() const { return editPurchaseOrderNo_; }
  QLabel* lblTaxes() const { return lblTaxes_; }
  QLabel* lblShiptoSame() const { return lblShiptoSame_; }

  // The grid's columns.
  enum { colQuantity, colItem, colDescription, colUnitPrice, colAmount, colOverride, colShipped, colBackorder,
         colCompleted };

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void BuildFields();
  void BuildLineFields();
  void BuildWindow();
  void UpdateHeaderView();
  void tblSOrderNewRecord();
  void tblSOrderBeforeEdit();
  void tblSOrderBeforePost();
  void tblSOrderCustomerIDValidate(plat::TField& field);
  void tblSOrderCustomerIDChange();
  // The base's start, and a deleted line's tax letters checked.
  void LineChangeStarts(TLineStart start) override;
  TARLineChange PendingLineChange() const;
  void LineBeforePost() override;
  void LineAfterPost() override;
  void LineAfterDelete() override;
  void tblSOrdDetCalcFields(plat::TDataSet& line);
  void tblSOrdDetItemIDChange();
  void FilterShiptos(const plat::Variant& customerID);
  void GridKeyDown(int& key, Qt::KeyboardModifiers modifiers) override;
  kestro::TKESTROTable& Header() const override;
  kestro::TKESTROTable& Lines() const override;
  void ReadSnapshot() override;
  void ClearSnapshot() override { snapshot_.clear(); }
  void RestoreLines(std::int32_t id) override;
  bool PostedDocumentExists(std::int32_t id) const override;
  plat::Currency LineAmount(const plat::TDataSet& line) const override;
  void NoteOldLine(bool inserting) override;
  void Copying(bool on) override;

  std::unique_ptr<kestro::TKESTROTable> tblSOrder_, tblSOrdDet_, tblShipto_;
  std::unique_ptr<kestro::TKESTROQuery> qryLastDetailLineNo_;
  std::unique_ptr<plat::TDataSource> dsSOrder_, dsSOrdDet_, dsShipto_;
  QLineEdit* editCustomerNo_ = nullptr;
  QWidget* editPurchaseOrderNo_ = nullptr;
  plat::TDBEdit* editRequestedShipDate_ = nullptr;
  QWidget *cboShipto_ = nullptr, *cboCarrier_ = nullptr;
  QLabel *lblTaxes_ = nullptr, *txtAddress_ = nullptr, *txtShipToAddress_ = nullptr, *lblShiptoSame_ = nullptr,
         *txtCurrencyName_ = nullptr;
  std::string oldLineTaxCodes_;
  plat::Variant shownCustomerID_;
  TSOrdDetRecords snapshot_;
};

// The list's Copy: a new order in a new dialog from order SourceID: its
// customer (with today's taxes and default ship-to), ship-to, PO, carrier,
// freight and description, a quote staying a quote and any other status
// becoming On Order, and each line with its Seq, quantity, item (the
// default price, with "Use default price?" when it differs from the
// source's) and override description. The dialog is shown; a failure part
// way leaves it showing what was copied. Null when the source is gone.
TfrmSalesOrder* CopySalesOrder(TfrmQV7& main, std::int32_t sourceID);

}  // namespace qv7
