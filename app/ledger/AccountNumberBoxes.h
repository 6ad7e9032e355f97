// The account number boxes of an entry dialog: beside each account lookup a
// box where the account's number is typed. Leaving it looks the number up in
// the chart (dmLookUps->tblGLAccnt) and sets the account; Esc puts the
// current number back. Used by the currency and item dialogs. GUI thread only.
#pragma once

#include <QObject>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

class QLineEdit;
class QWidget;

namespace plat {
class TDataSet;
}

namespace qv7 {

class TAccountNumberBoxes : public QObject {
public:
  // Row holds the accounts; CancelFocused tells when leaving a box must not
  // check it (the Cancel button took the focus).
  TAccountNumberBoxes(plat::TDataSet& row, std::function<bool()> cancelFocused, QObject* parent);

  // A box for the account in IdField whose number is the lookup NumberField.
  QLineEdit* Add(QWidget* parent, const char* idField, const char* numberField, const char* objectName);
  QLineEdit* Box(std::size_t at) const { return boxes_[at].Box; }

  // Leaving box At: nothing while Cancel has the focus or the text is the
  // account's number; empty clears the account; an unknown number keeps the
  // focus and raises "GL Account '...' not found...".
  void Exit(std::size_t at);
  // Esc in box At: the account's number back.
  void Escape(std::size_t at);
  // Every box shows its account's number (the row changed).
  void Refresh();

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  struct TBox {
    QLineEdit* Box;
    std::string IdField;
    std::string NumberField;
  };
  plat::TDataSet& row_;
  std::function<bool()> cancelFocused_;
  std::vector<TBox> boxes_;
};

}  // namespace qv7
