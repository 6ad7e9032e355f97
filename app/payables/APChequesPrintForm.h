// The cheque print dialog frmAPChequesPrint ("Print AP Cheques"): a bank,
// the count of its cheques without number ("3 cheque(s) to be printed"),
// and OK's print run: the first number asked, the printer chosen (one copy,
// no page range), the cheque table locked, each cheque numbered as its form
// is laid out and the forms printed straight to the printer, then "Did
// cheque(s) print OK?". The numbers are written in one transaction over
// "APCheq" that only "Yes" commits: "No", or a print that fails, leaves
// every cheque of the run without number and closes with Cancel. Modal,
// made for one use. GUI thread only.
#pragma once

#include <QDialog>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/payables/APChequeReport.h"

class QComboBox;
class QLabel;
class QProgressBar;

namespace kestro {
class TKESTROQuery;
}
namespace plat {
class TReportPrinter;
}

namespace qv7 {

class TfrmQV7;

// The print query's SQL (parameter SelectedBankID).
const std::vector<std::string>& ChequePrintSQL();

class TfrmAPChequesPrint : public QDialog, public TChequeNumbering {
public:
  TfrmAPChequesPrint(TfrmQV7& main, QWidget* parent = nullptr);
  ~TfrmAPChequesPrint() override;

  // The printer of a name (empty: the default); tests put in a stand-in.
  std::function<std::unique_ptr<plat::TReportPrinter>(const std::string&)> NewPrinter;

  // The bank names by BankName and their BankIDs; the default currency's
  // first bank chosen, else the first.
  void FillBankCombo();
  // Chooses the bank of a combo entry and counts its cheques.
  void cboBankClick();
  void btnOKClick();
  int ChequesToPrint() const { return count_; }
  std::int32_t SelectedBankID() const;

  std::int32_t GetNextChequeNo() const override { return nextChequeNo_; }
  void SetNextChequeNo(std::int32_t number) override { nextChequeNo_ = number; }
  void WriteChequeNo(std::int32_t chequeID, std::int32_t number) override;

  QComboBox* cboBank() const { return cboBank_; }
  QLabel* lblRecordCount() const { return lblRecordCount_; }
  // The page model of the last run (empty before one).
  const plat::TPageModel& LastPages() const { return lastPages_; }

private:
  void OpenQuery();

  TfrmQV7& main_;
  QComboBox* cboBank_ = nullptr;
  QLabel* lblRecordCount_ = nullptr;
  QProgressBar* progress_ = nullptr;
  std::vector<std::int32_t> bankIDs_;
  std::unique_ptr<kestro::TKESTROQuery> qryAPCheq_;
  plat::TDataSet* tblAPCheq_ = nullptr;  // the run's, while it runs
  std::int32_t nextChequeNo_ = 0;
  int count_ = 0;
  plat::TPageModel lastPages_;
};

}  // namespace qv7
