// The account dialog frmGLAccount and what it shares with the subaccount
// dialog (TChartEntryDialog): one row of the chart or of a subaccount list
// on a table component of its own, a new row's identifier as the table's
// highest plus one, the required fields checked in order before the row is
// stored, a duplicate number or name turned into the dialog's own message,
// and the closing question. Modeless, created for each New or Edit, freed
// when closed. GUI thread only.
#pragma once

#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class QCheckBox;
class QTabWidget;

namespace kestro {
class TKESTROTable;
}
namespace plat {
class TDBCheckBox;
class TDBEdit;
class TDBMemo;
class TDBRadioGroup;
class TDataSource;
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

class TChartEntryDialog : public QWidget {
public:
  ~TChartEntryDialog() override;

  // Starts a new row / goes to the row of the identifier (false: not there).
  void NewRecord();
  bool EditRecord(std::int32_t id);
  // Stores an edited or inserted row and closes; raises the required-field
  // and duplicate messages, the row staying in edit then.
  void btnOKClick();
  void btnCancelClick();
  bool FormCloseQuery();

  // Told the stored row's identifier (the list goes there; errors ignored).
  std::function<void(std::int32_t id)> OnStored;

  kestro::TKESTROTable& Table() const { return *table_; }
  plat::TDBEdit* editNumber() const { return editNumber_; }
  plat::TDBEdit* editName() const { return editName_; }
  QTabWidget* PageControl1() const { return pages_; }

protected:
  TChartEntryDialog(TfrmQV7& main, const TChartEntryKind& kind, std::unique_ptr<kestro::TKESTROTable> table);
  // Adds the General page's number, name and Suspended box; returns the page.
  QWidget* BuildGeneralPage();
  void FinishLayout();
  // The dialog's own required fields after number and name.
  virtual void CheckMoreRequired() {}
  // After the row shown or a value of it changed.
  virtual void DataChanged() {}
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void Required(bool missing, QWidget* box, const std::string& label);

  TfrmQV7& main_;
  TChartEntryKind kind_;
  std::unique_ptr<kestro::TKESTROTable> table_;
  std::unique_ptr<plat::TDataSource> source_;
  QTabWidget* pages_ = nullptr;
  plat::TDBEdit* editNumber_ = nullptr;
  plat::TDBEdit* editName_ = nullptr;
  plat::TDBCheckBox* chkSuspended_ = nullptr;

private:
  void Store();
  void UpdateCaption();
  void BeforePost();
  bool closing_ = false;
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
