// The subaccount picker frmGLAccountSubSearch: one level's subaccounts in
// number order, find boxes for number and name, and "subaccount used" box
// whose untick chooses none. One instance per program run; the caller names
// the level, positions it and reads the choice after a modal show. It never
// writes. GUI thread only.
#pragma once

#include <QDialog>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>

class QCheckBox;
class QLineEdit;

namespace kestro {
class TKESTROTable;
}
namespace plat {
class TDBGrid;
class TDataSource;
}  // namespace plat

namespace qv7 {

class TfrmQV7;

class TfrmGLAccountSubSearch : public QDialog {
public:
  explicit TfrmGLAccountSubSearch(TfrmQV7& main);
  ~TfrmGLAccountSubSearch() override;

  // Opens level Level's table (1 to 3) and points dsGLAcSub at it.
  void SetLevel(int level);
  int Level() const { return level_; }
  // A subaccount: located (the first row when it is not there), chkSubUsed
  // ticked; none: the first row, chkSubUsed unticked.
  void PositionOnSubAccount(std::optional<std::int32_t> subAccountID);
  // The current row's SubAccountID while chkSubUsed is ticked, else none.
  std::optional<std::int32_t> SelectedSubAccountID() const;
  char FirstKey = 0;

  kestro::TKESTROTable& tblGLAcSub(int level) const { return *tables_.at(static_cast<std::size_t>(level - 1)); }
  plat::TDBGrid* DBGrid1() const { return grid_; }
  QLineEdit* editFindSubAccount() const { return editNumber_; }
  QLineEdit* editFindSubAccountName() const { return editName_; }
  QCheckBox* chkSubUsed() const { return chkSubUsed_; }

protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  kestro::TKESTROTable& Current() const { return tblGLAcSub(level_); }
  void SetIndex(const char* indexName);
  void ShowUsed(bool used);

  std::array<std::unique_ptr<kestro::TKESTROTable>, 3> tables_;
  std::unique_ptr<plat::TDataSource> dsGLAcSub_;
  plat::TDBGrid* grid_ = nullptr;
  QLineEdit* editNumber_ = nullptr;
  QLineEdit* editName_ = nullptr;
  QCheckBox* chkSubUsed_ = nullptr;
  int level_ = 1;
};

TfrmGLAccountSubSearch& GLAccountSubSearch(TfrmQV7& main);

// The picker for a grid cell: caption "GL Subaccount " + Level, on the
// line's subaccount Current, under the grid's current cell, FirstKey the
// typed character. Outer nullopt on Cancel; else the chosen subaccount, or
// none when chkSubUsed was unticked.
std::optional<std::optional<std::int32_t>> PickSubAccount(TfrmQV7& main, const plat::TDBGrid& grid, int level,
                                                          std::optional<std::int32_t> current, char firstKey);

}  // namespace qv7
