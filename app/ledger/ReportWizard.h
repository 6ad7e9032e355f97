// The two pages every report wizard shows: the report list and the chosen
// report's options, under the Back/Next/Cancel foot. Next on the list
// shows the options with the report's name as their title and becomes
// "&Preview"; Preview checks the printer, reads the focused box, builds
// the report and opens its query under the hourglass, goes back to the list
// and previews it (a query that fails to open leaves the options shown). Each showing starts again from the
// list's first report with the options reset. Created once and kept;
// Cancel hides it. GUI thread only.
#pragma once

#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/shell/main/ModuleCommands.h"
#include "platform/data/DateTime.h"

class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;

namespace kestro {
class TKESTRODatabase;
}
namespace plat {
class TReport;
}

namespace qv7 {

class TfrmQV7;

// A wizard's choice box: the names of Table's rows keyed by their ID, none
// chosen.
void FillReportChoices(QComboBox* box, const kestro::TKESTRODatabase& database, const char* table, const char* key,
                       const char* name);
// The chosen row's ID, 0 when none.
int ChosenReportID(const QComboBox* box);
// Today's date, the as-of date a wizard starts from.
plat::TDateTime WizardToday();

class TReportWizard : public QWidget, public TModuleWindow {
public:
  TReportWizard(TfrmQV7& main, const char* caption, const std::vector<const char*>& reports);

  void FormShow() override;
  void btnNextClick();
  void btnBackClick();
  // The chosen entry of the list (the first when none).
  int ChosenReport() const;

  QListWidget* lboReports() const { return lboReports_; }
  QLabel* lblReportTitle() const { return lblReportTitle_; }
  QPushButton* btnBack() const { return btnBack_; }
  QPushButton* btnNext() const { return btnNext_; }
  QPushButton* btnCancel() const { return btnCancel_; }
  QWidget* PanelReports() const { return panelReports_; }
  QWidget* PanelOptions() const { return panelOptions_; }

protected:
  // The options back at their defaults (each showing).
  virtual void ResetOptions() = 0;
  // The option boxes Report offers shown, the rest hidden; the first focused.
  virtual void ShowOptions(int report) = 0;
  // A focused box's typed text read as leaving it would (its refusal stops
  // the preview).
  virtual void ReadFocusedBox() = 0;
  // Report's form built from the options read, and the opening of its query.
  struct TWizardRun {
    std::unique_ptr<plat::TReport> Form;
    std::function<void()> Open;
  };
  virtual TWizardRun MakeReport(int report) = 0;
  void showEvent(QShowEvent* event) override;
  // Delete in a choice box clears it (all); a wizard's own filter ends by
  // calling this.
  bool eventFilter(QObject* watched, QEvent* event) override;
  // Call last in the wizard's constructor, once the options are in place.
  void FinishWizard();

  TfrmQV7& main_;

private:
  void ShowPage(bool options);

  QWidget *panelReports_ = nullptr, *panelOptions_ = nullptr;
  QListWidget* lboReports_ = nullptr;
  QLabel* lblReportTitle_ = nullptr;
  QPushButton *btnBack_ = nullptr, *btnNext_ = nullptr, *btnCancel_ = nullptr;
};

}  // namespace qv7
