// What the document print runs' dialogs share (AR invoices, bills of
// materials, picking slips): the selection query, the count label and the
// progress bar the dialog lays out, the count shown on show, the run's
// opening and its end with a modal result. GUI thread only.
#pragma once

#include <QDialog>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Messages.h"

class QLabel;
class QProgressBar;

namespace kestro {
class TKESTRODatabase;
class TKESTROQuery;
}  // namespace kestro

namespace qv7 {

class TPrintRunDialog : public QDialog {
public:
  ~TPrintRunDialog() override;
  // Opens the selection and shows its count in the label, followed by
  // ToBePrinted.
  void FormShow();
  plat::TModalResult ModalResult = plat::mrCancel;

protected:
  // The selection query of Database with Sql; ToBePrinted as
  // " invoice(s) to be printed".
  TPrintRunDialog(const kestro::TKESTRODatabase& database, const std::vector<std::string>& sql, QString toBePrinted);
  void showEvent(QShowEvent* event) override;
  void Finish(plat::TModalResult result);
  // The run's opening: ModalResult back to mrCancel and the selection
  // opened if it is not; false, the dialog ended, when nothing is selected.
  bool StartRun();

  std::unique_ptr<kestro::TKESTROQuery> query_;
  // Laid out by the dialog.
  QLabel* label_ = nullptr;
  QProgressBar* progress_ = nullptr;
  int selected_ = 0;

private:
  QString toBePrinted_;
};

}  // namespace qv7
