// The account dialog frmGLAccount and what it shares with the subaccount
// dialog (TChartEntryDialog): one row of the chart or of a subaccount list
// on the shared entry dialog (EntryDialog.h), with its number, name and
// Suspended box, number and name required in that order before the
// dialog's own fields. Modeless, created for each New or Edit, freed when
// closed. GUI thread only.
#pragma once

#include <memory>
#include <string>

#include "app/ledger/EntryDialog.h"

namespace kestro {
class TKESTROTable;
}
namespace plat {
class TDBCheckBox;
class TDBEdit;
class TDBMemo;
class TDBRadioGroup;
}  // namespace plat

namespace qv7 {

class TfrmQV7;

// What the account and subaccount dialogs differ in.
struct TChartEntryKind {
  const char* Caption;     // "Account"
  const char* NewCaption;  // "New Account"
  const char* KeyField;    // "GLAccountID"
  const char* NumberField, *NameField;
  const char* NumberLabel, *NameLabel;  // "Account no.", "Account Name"
  const char* UniqueMessage;            // "Account no. and Name must be unique"
};

class TChartEntryDialog : public TEntryDialog {
public:
  plat::TDBEdit* editNumber() const { return editNumber_; }
  plat::TDBEdit* editName() const { return editName_; }

protected:
  TChartEntryDialog(TfrmQV7& main, const TChartEntryKind& kind, std::unique_ptr<kestro::TKESTROTable> table);
  // Adds the General page's number, name and Suspended box; returns the page.
  QWidget* BuildGeneralPage();
  void FinishLayout();
  // Number and name, then the dialog's own required fields.
  void CheckBeforeStore() override;
  virtual void CheckMoreRequired() {}
  std::string RowName() const override;

  TChartEntryKind kind_;
  plat::TDBEdit* editNumber_ = nullptr;
  plat::TDBEdit* editName_ = nullptr;
  plat::TDBCheckBox* chkSuspended_ = nullptr;
};

class TfrmGLAccount : public TChartEntryDialog {
public:
  explicit TfrmGLAccount(TfrmQV7& main);

  // The type radio group changed: Retained Earnings only for type 5.
  void rgAccountTypeClick();
  plat::TDBRadioGroup* rgAccountType() const { return rgType_; }
  plat::TDBCheckBox* chkRetainedEarnings() const { return chkRetained_; }

protected:
  void CheckMoreRequired() override;
  void DataChanged() override;

private:
  plat::TDBRadioGroup* rgType_ = nullptr;
  plat::TDBCheckBox* chkRetained_ = nullptr;
  plat::TDBMemo* memoNotes_ = nullptr;
};

}  // namespace qv7
