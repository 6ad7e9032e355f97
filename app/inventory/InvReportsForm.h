// The inventory reports wizard frmInvReports: a list of the twelve
// valuation and perpetual reports, then a page of the options the chosen
// report takes (period and year, warehouse, item type), placed at fixed
// positions times the screen scale; "&Preview" builds the report with its
// WHERE line and selection caption and previews it. Created once, kept and
// shown modelessly; every show resets the options. GUI thread only.
#pragma once

#include <QWidget>
#include <cstdint>
#include <memory>
#include <string>

#include "app/inventory/InvValueReports.h"
#include "app/shell/main/ModuleCommands.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace qv7 {

class TfrmQV7;

// The wizard's choices for one run: the report's place in the list, a
// warehouse and an item type (0: all) with the names their boxes show, the
// period and the four-digit year.
struct TInvReportChoice {
  int Report = 0;
  std::int32_t WarehouseID = 0;
  std::string WarehouseName;
  std::int32_t ItemTypeID = 0;
  std::string TypeName;
  int Period = 1;
  int Year = 2000;
};

// The list's entries in order.
const std::vector<std::string>& InvReportNames();
// The report form of Choice with its WHERE line, its selection caption, its
// period caption and the values handed to the perpetual forms; not yet
// selected. Options the report does not show are ignored.
std::unique_ptr<TInvQueryReport> MakeInvReport(const kestro::TKESTRODatabase& database, const TInvReportChoice& choice);

class TfrmInvReports : public QWidget, public TModuleWindow {
public:
  explicit TfrmInvReports(TfrmQV7& main);

  void FormShow() override;
  void btnNextClick();
  void btnBackClick();
  // Builds and previews the chosen report (the wizard back on its list).
  void Preview();

  QListWidget* lboReports() const { return lboReports_; }
  QWidget* PanelReports() const { return panelReports_; }
  QWidget* PanelOptions() const { return panelOptions_; }
  QPushButton* btnNext() const { return btnNext_; }
  QPushButton* btnBack() const { return btnBack_; }
  QLineEdit* editGLPeriod() const { return editGLPeriod_; }
  QLineEdit* editGLYear() const { return editGLYear_; }
  QComboBox* cboWarehouse() const { return cboWarehouse_; }
  QComboBox* cboItemType() const { return cboItemType_; }
  QLabel* lblReportTitle() const { return lblReportTitle_; }
  int Period = 1, Year = 2000;

protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void BoxExit(QLineEdit* box);
  TfrmQV7& main_;
  QListWidget* lboReports_ = nullptr;
  QWidget *panelReports_ = nullptr, *panelOptions_ = nullptr;
  QPushButton *btnNext_ = nullptr, *btnBack_ = nullptr;
  QLabel *lblPeriod_ = nullptr, *lblWarehouse_ = nullptr, *lblItemType_ = nullptr, *lblReportTitle_ = nullptr;
  QLineEdit *editGLPeriod_ = nullptr, *editGLYear_ = nullptr;
  QLineEdit* entered_ = nullptr;  // the box being typed in, not yet read
  QComboBox *cboWarehouse_ = nullptr, *cboItemType_ = nullptr;
};

}  // namespace qv7
