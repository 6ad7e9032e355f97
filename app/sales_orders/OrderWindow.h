// What the order windows (sales orders, purchase orders) share on their
// document window: the header put into edit by a change, the freight box,
// the line grid fitted to five lines at the first show, the next line
// number, and the end of a copy. GUI thread only.
#pragma once

#include <Qt>
#include <cstdint>
#include <initializer_list>

#include "app/ledger/DocumentWindow.h"
#include "app/sales_orders/OrderLineKeys.h"
#include "platform/data/Variant.h"

class QComboBox;
class QPushButton;
class QVBoxLayout;

namespace plat {
class TDBEdit;
class TDBGrid;
class TDataSet;
class TDataSource;
}  // namespace plat

namespace qv7 {

class TfrmQV7;

class TOrderWindow : public TDocumentWindow {
public:
  // The freight box chose Index (0 "Prepaid" .. 3 "Pick-up").
  void cboFrtPaymentMethodChange(int index);
  // What the list's Copy leaves: the snapshot taken (empty, so Cancel
  // removes every copied line), the next line number, the caption.
  void CopyFinished(std::int32_t nextSeq);

  // The line item search of the current column, started with FirstKey.
  virtual void PickLineItem(char firstKey) = 0;
  // The grid's keys; Key becomes 0 when taken.
  virtual void GridKeyDown(int& key, Qt::KeyboardModifiers modifiers) = 0;
  virtual void GridKeyPress(char& key) = 0;

  std::int32_t NextSeq = 1;
  bool SnapshotTaken() const { return snapshotTaken_; }
  bool OrderSaved() const { return orderSaved_; }
  plat::TDBGrid* DBGrid1() const { return grid_; }
  QComboBox* cboOrderStatus() const { return cboOrderStatus_; }
  QComboBox* cboFrtPaymentMethod() const { return cboFrtPaymentMethod_; }

protected:
  // CopiedCaption: the caption of a copy ("New (copied) Sales Order").
  TOrderWindow(TfrmQV7& main, const char* copiedCaption);
  // The order's header table.
  virtual plat::TDataSet& Header() const = 0;
  // The lines' snapshot emptied.
  virtual void ClearSnapshot() = 0;
  void HeaderIntoEdit();
  void FocusColumn(int column);
  // The line grid "DBGrid1" on Source (the lines Lines) with Columns, in
  // the order windows' order: quantity, item, description, price, amount,
  // override, done, back order and Completed. Its keys and picks go to the
  // window's; it goes back to its first cell when left; five rows high, on
  // Layout.
  void AddLineGrid(QVBoxLayout* layout, plat::TDataSource* source, plat::TDataSet& lines,
                   std::initializer_list<TOrderLineColumn> columns);
  // The first show fits the grid to five rows; a double click on the
  // bottom panel restores that size.
  void showEvent(QShowEvent* event) override;

  TfrmQV7& main_;
  plat::TDBGrid* grid_ = nullptr;
  QComboBox *cboOrderStatus_ = nullptr, *cboFrtPaymentMethod_ = nullptr;
  plat::TDBEdit *editOrderNo_ = nullptr, *editOrderDate_ = nullptr;
  QPushButton* btnCancel_ = nullptr;
  plat::Currency oldLineAmount_;
  bool orderSaved_ = false;
  bool snapshotTaken_ = false;
  bool restoring_ = false;

private:
  const char* copiedCaption_;
  bool fitted_ = false;
};

}  // namespace qv7
