// The New Company Wizard frmGettingStarted: four pages (company, bank and
// currency, sales tax, finish) over pending rows of the company, currency,
// bank and tax tables of the open company; Finish writes the company's first
// rows (43 GL accounts, currency, company, bank, the optional tax,
// warehouse, carrier, price list) in one engine transaction, so a failure
// leaves the eight tables as they were and the wizard on its last page with
// the typed facts, ready for another Finish. Cancel writes nothing. Modal;
// GUI thread only.
#pragma once

#include <QDialog>
#include <memory>
#include <string>

class QLabel;
class QPushButton;
class QStackedWidget;

namespace kestro {
class TKESTROTable;
}
namespace plat {
class TDBEdit;
class TDataSource;
}  // namespace plat

namespace qv7 {

class TfrmQV7;

// One account of the chart the wizard writes (account 1 takes the bank's name).
struct TStartingAccount {
  int Id;
  const char* Number;
  const char* Name;
  int Type;  // 1 Asset, 2 Liability, 3 Revenue, 4 Expense, 5 Equity
};
inline constexpr int kStartingAccountCount = 43;
const TStartingAccount* StartingAccounts();

class TfrmGettingStarted : public QDialog {
public:
  enum TPage { pgCompany, pgBank, pgTax, pgFinish };

  // Opens the eight tables of the main window's company and inserts the
  // pending company, currency, bank and tax rows. Raises as the engine does.
  explicit TfrmGettingStarted(TfrmQV7& main, QWidget* parent = nullptr);
  ~TfrmGettingStarted() override;

  // The opener's company name (a shortcut name, as QV7.ini holds it) for
  // the pending company row.
  void SetCompanyName(const std::string& name);
  // The first page, Back off, Next captioned "&Next >", focus on the name.
  void FormShow();
  // The page checks (each raises its text, focus on the field), the next
  // page, and on the last page Finish. Raises what Finish met.
  void btnNextClick();
  void btnBackClick();

  TPage Page() const;
  QPushButton* btnBack() const { return btnBack_; }
  QPushButton* btnNext() const { return btnNext_; }
  QPushButton* btnCancel() const { return btnCancel_; }
  // The page's edit of a field ("CompanyName", "FiscalYear", "BankName",
  // "CurrencyName", "TaxName", "Rate", "AddressLine1".."AddressLine3").
  plat::TDBEdit* Edit(const std::string& field) const;
  QStackedWidget* Pages() const { return pages_; }

protected:
  void showEvent(QShowEvent* event) override;

private:
  struct TTables;
  void GoTo(TPage page, QWidget* focus);
  void Finish();
  void FocusField(const std::string& field);

  TfrmQV7& main_;
  std::unique_ptr<TTables> tables_;
  QStackedWidget* pages_ = nullptr;
  QPushButton* btnBack_ = nullptr;
  QPushButton* btnNext_ = nullptr;
  QPushButton* btnCancel_ = nullptr;
  bool shown_ = false;
};

}  // namespace qv7
