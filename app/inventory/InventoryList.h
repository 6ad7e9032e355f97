// What the inventory's list windows over one table of their own share (the
// adjustments, the history, the physical count): the table found by its
// component name, the grid sized to a number of rows at the first show, the
// first row and a caption marking the filter at each show, the table closed
// with the window. GUI thread only.
#pragma once

#include <QWidget>
#include <memory>
#include <string>

#include "app/shell/main/ModuleCommands.h"

class QAction;

namespace kestro {
class TKESTROTable;
}
namespace plat {
class TDBGrid;
class TDataSource;
}  // namespace plat

namespace qv7 {

class TInventoryList : public QWidget, public TModuleWindow {
public:
  ~TInventoryList() override;

  // TModuleWindow.
  void FormShow() override;
  plat::TDataSet* DataSetNamed(const std::string& name) override;

  plat::TDBGrid* DBGrid1() const { return grid_; }
  QAction* mnuFilter() const { return mnuFilter_; }

protected:
  // Component names the table; Caption is the window's, "(Filtered)" added
  // while the filter command is ticked; Lines rows show at the first show.
  TInventoryList(const char* component, const char* caption, int lines);
  void showEvent(QShowEvent* event) override;

  // Made, opened and laid out by the window.
  std::unique_ptr<kestro::TKESTROTable> table_;
  std::unique_ptr<plat::TDataSource> source_;
  plat::TDBGrid* grid_ = nullptr;
  QAction* mnuFilter_ = nullptr;

private:
  const char* component_;
  const char* caption_;
  int lines_;
  bool sized_ = false;
};

}  // namespace qv7
