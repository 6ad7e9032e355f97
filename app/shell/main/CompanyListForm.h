// What the Organize Companies and Select Company windows share: the sorted
// list of the shortcut names of QV7.ini's Companies section, and the
// type-ahead box above it (each typed key selects the first name that
// begins with the box's text, ignoring case, and completes it; Up and Down
// step through the list). GUI thread only.
#pragma once

#include <QDialog>
#include <string>
#include <vector>

class QLineEdit;
class QListWidget;

namespace qv7 {

class TfrmQV7;

class TCompanyListForm : public QDialog {
public:
  QLineEdit* editCompany() const { return editCompany_; }
  QListWidget* lboCompanies() const { return lboCompanies_; }
  // The selected name; empty when nothing is selected.
  std::string SelectedName() const;
  // The names in list order.
  std::vector<std::string> Names() const;

  // A typed character (UTF-8; backspace: the Backspace key); true when the
  // key is swallowed (a completion shown, or no name matches: a beep).
  bool editCompanyKeyPress(const std::string& key, bool backspace);
  // Up and Down: the neighbouring entry with all its text selected; true
  // when the key was one of them (swallowed).
  bool editCompanyKeyDown(int key);

  // Puts a name into the list at its sorted place and selects it, showing
  // it in the box with all its text selected.
  void AddName(const std::string& name);
  // Removes the selected entry and selects the one now at its place, or
  // the one before it when it was the last (none when the list emptied).
  void RemoveSelected();

protected:
  TCompanyListForm(TfrmQV7& main, QWidget* parent);
  // Reads the shortcut names; selects the first.
  void FillList();
  // Selects row (-1: none) and shows its name in the box, all selected.
  void SelectRow(int row);
  // Told after every change of the selection.
  virtual void SelectionChanged() {}
  bool eventFilter(QObject* watched, QEvent* event) override;

  TfrmQV7& main_;
  QLineEdit* editCompany_ = nullptr;
  QListWidget* lboCompanies_ = nullptr;
};

}  // namespace qv7
