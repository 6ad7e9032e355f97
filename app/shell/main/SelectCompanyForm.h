// The Select Company window frmSelectCompany (the Companies submenu's
// "More..."): the company shortcuts; OK opens the chosen company, logs in
// and, for a company without its record, starts the New Company Wizard;
// the sample company not made yet goes to the "Create Sample Data" dialog.
// Modal; GUI thread only.
#pragma once

#include "app/shell/main/CompanyListForm.h"

class QPushButton;

namespace qv7 {

class TfrmSelectCompany : public TCompanyListForm {
public:
  explicit TfrmSelectCompany(TfrmQV7& main, QWidget* parent = nullptr);

  // Raises "No company selected" without a selection (the window stays).
  void btnOKClick();

  QPushButton* btnOK() const { return btnOK_; }
  QPushButton* btnCancel() const { return btnCancel_; }

private:
  QPushButton* btnOK_ = nullptr;
  QPushButton* btnCancel_ = nullptr;
};

}  // namespace qv7
