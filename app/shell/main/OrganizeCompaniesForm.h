// The Organize Companies window frmOrganizeCompanies: the company shortcuts
// with New, Edit, Delete and Close. It ends with Yes when a shortcut was
// added, changed or deleted, else No. "Sample Data" cannot be deleted.
// Deleting a shortcut never touches the company's files. Modal; GUI thread
// only.
#pragma once

#include "app/shell/main/CompanyListForm.h"

class QPushButton;

namespace qv7 {

class TfrmOrganizeCompanies : public TCompanyListForm {
public:
  explicit TfrmOrganizeCompanies(TfrmQV7& main, QWidget* parent = nullptr);

  // Each opens the company shortcut dialog modally; OK marks a change.
  void btnNewClick();
  void btnEditClick();
  // Asks, then deletes the selected shortcut.
  void btnDeleteClick();
  bool Changed() const { return changed_; }

  QPushButton* btnNew() const { return btnNew_; }
  QPushButton* btnEdit() const { return btnEdit_; }
  QPushButton* btnDelete() const { return btnDelete_; }
  QPushButton* btnClose() const { return btnClose_; }

protected:
  void SelectionChanged() override;
  void done(int result) override;

private:
  QPushButton* btnNew_ = nullptr;
  QPushButton* btnEdit_ = nullptr;
  QPushButton* btnDelete_ = nullptr;
  QPushButton* btnClose_ = nullptr;
  bool changed_ = false;
};

// The dialog's result codes for Yes and No.
inline constexpr int kOrganizeYes = 6;
inline constexpr int kOrganizeNo = 7;

}  // namespace qv7
