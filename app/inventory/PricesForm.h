// The prices window frmPrices: one price list chosen at the top and every
// item below with its price in that list (a calculated field read from the
// lookup module's prices); Edit opens the price dialog for the list and the
// item, Copy the copy prices dialog, Find, Filter (frmPricesFilter), Sort,
// the item and the price lists, and the prices report. The price dialog
// frmPrice stores one price; the copy dialog frmCopyPrices keeps its choice
// for the rest of the run. The list and the copy dialog are made once and
// hidden when closed; each Edit makes a price dialog freed when it closes.
// GUI thread only.
#pragma once

#include <QDialog>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/inventory/PriceRecord.h"
#include "app/ledger/RecordDialog.h"
#include "app/shell/main/ModuleCommands.h"
#include "platform/report/Report.h"

class QAction;
class QComboBox;
class QLineEdit;
class QProgressBar;

namespace kestro {
class TKESTRODatabase;
class TKESTROTable;
}  // namespace kestro
namespace plat {
class TDataSet;
class TDataSource;
class TDBEdit;
class TDBGrid;
}  // namespace plat

namespace qv7 {

class TfrmQV7;
class TfrmCopyPrices;

// Gives Items the calculated money field UnitPrice: the price of the row's
// item in the list PriceListID answers, looked up in Prices by its key
// (empty when there is none).
void AddUnitPriceField(plat::TDataSet& items, kestro::TKESTROTable& prices,
                       std::function<std::int32_t()> priceListID);

class TfrmPrice : public TRecordDialog {
public:
  explicit TfrmPrice(TfrmQV7& main);
  // The row of (PriceListID, ItemID), inserted with those two when there is
  // none.
  void OpenPrice(std::int32_t priceListID, std::int32_t itemID);
  plat::TDBEdit* editUnitPrice() const { return editUnitPrice_; }

protected:
  void CheckBeforePost() override;
  // Another user stored the pair meanwhile: the stored price shown with a
  // warning, the dialog kept open.
  void DuplicateKey() override;
  void DataChanged() override;

private:
  plat::TDBEdit* editUnitPrice_ = nullptr;
};

class TfrmPrices : public QWidget, public TModuleWindow {
public:
  explicit TfrmPrices(TfrmQV7& main);
  ~TfrmPrices() override;

  // TModuleWindow: the company's default list (else the first) chosen, the
  // first item, the caption by the "&Filter..." tick.
  void FormShow() override;
  plat::TDataSet* DataSetNamed(const std::string& name) override;

  // The price dialog of the chosen list and the current item; null without
  // an item. Raises "You must select a price list before you can edit a
  // price" without a list.
  TfrmPrice* mnuEditClick();
  // The copy dialog, modal; the list re-read when it copied into the list
  // shown.
  void mnuCopyClick();
  TfrmCopyPrices& CopyDialog();
  void mnuFindClick(char firstKey = 0);
  void mnuFilterClick();
  void SortBy(bool byDescription);
  void mnuItemClick();
  void btnPriceListClick();
  void mnuRefreshClick();
  void mnuPrintClick();

  std::int32_t PriceListID() const;
  void SetPriceListID(std::int32_t priceListID);
  kestro::TKESTROTable& tblItem() const { return *items_; }
  QComboBox* cboPriceList() const { return cboPriceList_; }
  plat::TDBGrid* DBGrid1() const { return grid_; }

protected:
  void showEvent(QShowEvent* event) override;

private:
  void FillPriceLists();
  TfrmQV7& main_;
  std::unique_ptr<kestro::TKESTROTable> items_;
  std::unique_ptr<plat::TDataSource> source_;
  QComboBox* cboPriceList_ = nullptr;
  plat::TDBGrid* grid_ = nullptr;
  QAction *mnuSortItemNo_ = nullptr, *mnuSortDescription_ = nullptr;
  bool sized_ = false;
};

class TfrmCopyPrices : public QDialog {
public:
  explicit TfrmCopyPrices(TfrmQV7& main, QWidget* parent);

  // The run: the conflicting price dialog refused, the boxes read and
  // checked, the question, the copy; the dialog closes with OK once the
  // table is locked (with Cancel when the choice selected no item).
  void btnOKClick();
  void btnCancelClick();
  // The boxes read as leaving them reads them (focus and selection on a
  // refusal, which is raised).
  void editChangeExit();
  void editDecimalsExit();

  TCopyPricesChoice Choice() const;
  QComboBox* cboFrom() const { return cboFrom_; }
  QComboBox* cboTo() const { return cboTo_; }
  QComboBox* cboItem() const { return cboItem_; }
  QComboBox* cboItemType() const { return cboItemType_; }
  QLineEdit* editChange() const { return editChange_; }
  QLineEdit* editDecimals() const { return editDecimals_; }
  QProgressBar* ProgressBar1() const { return progress_; }

protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void Fill();
  TfrmQV7& main_;
  QComboBox *cboFrom_ = nullptr, *cboTo_ = nullptr, *cboItem_ = nullptr, *cboItemType_ = nullptr;
  QLineEdit *editChange_ = nullptr, *editDecimals_ = nullptr;
  QProgressBar* progress_ = nullptr;
  double change_ = 0;
  int decimals_ = 2;
  struct TSaved {
    std::int32_t From = 0, To = 0, Item = 0, ItemType = 0;
    double Change = 0;
    int Decimals = 2;
  } saved_;
};

// The prices report of one list: items in the list's order and filter,
// those without a price in the list left out.
class TrptPrices : public plat::TReport {
public:
  TrptPrices(const kestro::TKESTRODatabase& database, std::int32_t priceListID, const std::string& selection);
  ~TrptPrices() override;
  void Select(const std::string& indexName, const std::string& filter, bool filtered);
  kestro::TKESTROTable& tblItem() const { return *items_; }

private:
  std::unique_ptr<kestro::TKESTROTable> items_, prices_;
  std::int32_t priceListID_;
};

}  // namespace qv7
