// The account picker frmGLAccountSearch: the chart in number or name order
// with a find box over each column and a type box that narrows the caller's
// base filter. One instance per program run (found by name, made by the
// first caller); the caller sets caption, border, filter, order, position
// and first key, shows it modally and reads the chosen row. It never writes.
// GUI thread only.
#pragma once

#include <QDialog>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class QComboBox;
class QLineEdit;
class QPushButton;

namespace kestro {
class TKESTROTable;
}
namespace plat {
class TDBGrid;
class TDataSource;
}  // namespace plat

namespace qv7 {

class TfrmQV7;

class TfrmGLAccountSearch : public QDialog {
public:
  explicit TfrmGLAccountSearch(TfrmQV7& main);
  ~TfrmGLAccountSearch() override;

  // 0: the first row; else the account, or the first row when it is not in
  // the (filtered) list.
  void PositionOnGLAccount(std::int32_t glAccountID);
  // The current row's GLAccountID; 0 when the list is empty.
  std::int32_t SelectedGLAccountID() const;
  // Empty: the first row; else the account whose number is Text exactly, or
  // the first row.
  void PositionOnAccountNumber(const std::string& text);
  std::string SelectedAccountNumber() const;
  // The caller's filter, which the type box narrows; applies it (an empty
  // one turns filtering off).
  void SetBaseFilter(const std::string& filter);
  const std::string& BaseFilter() const { return baseFilter_; }
  // Selects the index when another one is selected.
  void SetIndex(const std::string& indexName);
  char FirstKey = 0;

  // The type box chose position Index (-1: cleared, as Delete does).
  void cboAccountTypeChange(int index);

  kestro::TKESTROTable& tblGLAccnt() const { return *table_; }
  plat::TDBGrid* DBGrid1() const { return grid_; }
  QLineEdit* editFindGLAccount() const { return editNumber_; }
  QLineEdit* editFindAccountName() const { return editName_; }
  QComboBox* cboAccountType() const { return cboType_; }

protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  std::unique_ptr<kestro::TKESTROTable> table_;
  std::unique_ptr<plat::TDataSource> source_;
  plat::TDBGrid* grid_ = nullptr;
  QLineEdit* editNumber_ = nullptr;
  QLineEdit* editName_ = nullptr;
  QComboBox* cboType_ = nullptr;
  std::string baseFilter_;
  bool settingType_ = false;
};

// The one picker, made on first use.
TfrmGLAccountSearch& GLAccountSearch(TfrmQV7& main);

// The picker for a grid cell of an entry window: tool-window border,
// caption "GL Account", no filter, number order (or name order ByName), on
// Current (0: none), placed under the grid's current cell, FirstKey the
// typed character (0: none). The chosen account, or nullopt on Cancel.
std::optional<std::int32_t> PickGLAccount(TfrmQV7& main, const plat::TDBGrid& grid, bool byName,
                                          std::int32_t current, char firstKey);
// The same in number order, positioned on the account number Current (empty
// or unknown: the first account); the chosen account's number, or nullopt
// on Cancel.
std::optional<std::string> PickGLAccountNumber(TfrmQV7& main, const plat::TDBGrid& grid, const std::string& current,
                                               char firstKey);

}  // namespace qv7
