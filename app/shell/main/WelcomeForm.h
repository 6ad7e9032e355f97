// The Welcome window frmWelcome of a first start: it leads into the sample
// company (made through the "Create Sample Data" dialog when missing) or
// into setting up the user's own company. It closes with OK only once one
// of them is open or registered; Cancel ends the program. GUI thread only.
#pragma once

#include <QDialog>

#include "app/shell/main/AboutForm.h"

class QRadioButton;

namespace qv7 {

class TfrmQV7;

class TfrmWelcome : public QDialog {
public:
  explicit TfrmWelcome(TfrmQV7& main, QWidget* parent = nullptr);
  // The chosen way in; on success the window ends with OK, otherwise it
  // stays open (the messages came from the company's opening or login).
  void btnOKClick();

  QRadioButton* radioSample() const { return radioSample_; }
  QRadioButton* radioMyCompany() const { return radioMyCompany_; }
  const TProductPanel& Labels() const { return panel_; }
  QPushButton* btnOK() const { return btnOK_; }
  QPushButton* btnCancel() const { return btnCancel_; }

private:
  TfrmQV7& main_;
  TProductPanel panel_;
  QRadioButton* radioSample_ = nullptr;
  QRadioButton* radioMyCompany_ = nullptr;
  QPushButton* btnOK_ = nullptr;
  QPushButton* btnCancel_ = nullptr;
};

}  // namespace qv7
