// The order pick dialog of the manufacturing receipt, frmMfgOrderSearch
// ("Order"): the orders On Order by number with their item's description,
// a number box searching as it is typed and an item box narrowing the list
// to one item's orders. Made once per run by its first caller and kept.
// GUI thread only.
#pragma once

#include <QDialog>
#include <cstdint>
#include <memory>

class QComboBox;
class QLineEdit;

namespace kestro {
class TKESTROTable;
}
namespace plat {
class TDBGrid;
class TDataSource;
}  // namespace plat

namespace qv7 {

class TfrmQV7;

class TfrmMfgOrderSearch : public QDialog {
public:
  explicit TfrmMfgOrderSearch(TfrmQV7& main);
  ~TfrmMfgOrderSearch() override;

  // Goes to the order; one not listed: the first row.
  void PositionOnOrder(std::int32_t orderID);
  // The current row's OrderID; 0 when the list is empty.
  std::int32_t SelectedOrderID() const;
  // The item box chose ItemID (0: cleared, as Delete does).
  void cboItemChange(std::int32_t itemID);

  kestro::TKESTROTable& tblMOrder() const { return *table_; }
  QLineEdit* editFindOrderNo() const { return editNumber_; }
  QComboBox* cboItem() const { return cboItem_; }

protected:
  // Each showing: the item box refilled and emptied, the filter back to the
  // orders On Order, the number box emptied and focused.
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  TfrmQV7& main_;
  std::unique_ptr<kestro::TKESTROTable> table_;
  std::unique_ptr<plat::TDataSource> source_;
  plat::TDBGrid* grid_ = nullptr;
  QLineEdit* editNumber_ = nullptr;
  QComboBox* cboItem_ = nullptr;
};

// The one dialog, made on first use.
TfrmMfgOrderSearch& MfgOrderSearch(TfrmQV7& main);

}  // namespace qv7
