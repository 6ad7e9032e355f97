// The company settings window frmCompany ("Your Company"): edits the one row
// of the Company table (name, address, the fiscal year and its period
// ranges, the home currency, AP options, default GL accounts and price list,
// notes) and runs the year-end step that moves the fiscal year forward
// after the ledger's closing. The six year fields are typed with two digits
// (0..49 = 20xx, 50..99 = 19xx). Raising the fiscal year by typing is
// refused while journal vouchers, AP or AR invoices or GL history exist.
// Modeless, one at a time, freed when it closes. GUI thread only.
#pragma once

#include <QWidget>
#include <array>
#include <memory>
#include <string>

#include "app/shell/main/ModuleCommands.h"

class QAction;
class QLineEdit;
class QPushButton;
class QTabWidget;

namespace kestro {
class TKESTROTable;
}
namespace plat {
class TDataSet;
class TDataSource;
class TDBEdit;
class TDBLookupComboBox;
class TDBMemo;
class TField;
}  // namespace plat

namespace qv7 {

class TfrmQV7;

// The six two-digit year fields and the message each gives for a value
// outside 0..99.
struct TYearField {
  const char* Field;
  const char* Message;
};
const std::array<TYearField, 6>& CompanyYearFields();

// The three default GL accounts: 0 sales, 1 cost of goods sold, 2 inventory.
enum TDefaultAccount { daSales = 0, daCOGS = 1, daInventory = 2 };

class TfrmCompany : public QWidget, public TModuleWindow {
public:
  // Runs FormCreate: opens the lookup module's currency, price-list and GL
  // account tables and the window's own company table. Needs dmLookUps.
  explicit TfrmCompany(TfrmQV7& main);
  ~TfrmCompany() override;

  // The General page with the name focused; a company without its row
  // gets one inserted (number 1, this year, both AP options off).
  void FormShow() override;
  plat::TDataSet* DataSetNamed(const std::string& name) override;

  // Stores an edited or inserted row and closes; a failed check or write
  // leaves the window open with the typed values (raised).
  void btnOKClick();
  void btnCancelClick();
  // Whether the window may close (the "Do you want to save changes?" rule).
  bool FormCloseQuery();
  void btnYearEndClick();
  void btnCurrencyClick();
  void btnDfltGLAccountClick(TDefaultAccount account);
  void btnPriceListClick();
  // Leaving an account-number box: the typed number chooses the account.
  // Raises "GL Account '...' not found..." (the box keeps the focus).
  void editDfltGLAccountExit(TDefaultAccount account);
  void popWordWrapClick();

  kestro::TKESTROTable& tblCompany() const { return *tblCompany_; }
  plat::TDataSource& dsCompany() const { return *dsCompany_; }
  int SavedFiscalYear() const { return savedFiscalYear_; }
  QTabWidget* PageControl1() const { return pages_; }
  plat::TDBEdit* Edit(const std::string& field) const;
  QLineEdit* editDfltGLAccount(TDefaultAccount account) const { return accountBoxes_[account]; }
  plat::TDBLookupComboBox* cboCurrency() const { return cboCurrency_; }
  plat::TDBLookupComboBox* cboPriceList() const { return cboPriceList_; }
  plat::TDBLookupComboBox* cboDfltGLAccount(TDefaultAccount account) const { return accountCombos_[account]; }
  QPushButton* btnYearEnd() const { return btnYearEnd_; }
  QPushButton* btnCancel() const { return btnCancel_; }
  plat::TDBMemo* memoNotes() const { return memoNotes_; }
  QAction* popWordWrap() const { return popWordWrap_; }

protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void CreateFields();
  void BuildControls();
  void tblCompanyFiscalYearValidate(plat::TField& field);
  void dsCompanyUpdateData();
  void dsCompanyDataChange();
  void ValidateAccount(plat::TField& field);
  void EditUnlessInserting();
  // Posts an edited or inserted row and flushes it; raises.
  void Store();
  // Whether a table of the company has a row (opened for the test).
  bool HasRows(kestro::TKESTROTable& table);
  void OpenListWindow(const char* right, const char* caption, const char* window, const char* table,
                      const char* keyField, const plat::TField* key);

  TfrmQV7& main_;
  std::unique_ptr<kestro::TKESTROTable> tblCompany_;
  std::unique_ptr<plat::TDataSource> dsCompany_;
  std::unique_ptr<kestro::TKESTROTable> tblJV_, tblAPInv_, tblARInv_, tblGLHist_;
  int savedFiscalYear_ = 0;
  bool insertedRow_ = false;  // the row shown was inserted for a company without one
  bool closing_ = false;
  QTabWidget* pages_ = nullptr;
  std::array<QLineEdit*, 3> accountBoxes_{};
  std::array<plat::TDBLookupComboBox*, 3> accountCombos_{};
  plat::TDBLookupComboBox* cboCurrency_ = nullptr;
  plat::TDBLookupComboBox* cboPriceList_ = nullptr;
  plat::TDBMemo* memoNotes_ = nullptr;
  QAction* popWordWrap_ = nullptr;
  QPushButton* btnYearEnd_ = nullptr;
  QPushButton* btnCancel_ = nullptr;
  QWidget* panel2_ = nullptr;
};

// Registers "frmCompany" (the "Your Company" command's window).
void RegisterCompanyWindow(TfrmQV7& main);

}  // namespace qv7
