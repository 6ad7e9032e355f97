/*
 * Ties number boxes to the account fields of one data row. Add makes each box and puts this
 * object's event filter on it; the filter then sends Esc to Escape and loss of focus to Exit. Exit
 * writes the account's ID to the row, never the typed number, while Escape and Refresh copy the
 * row's number into the boxes. A box is addressed by its position in the order of the Add calls.
 */
#include "app/ledger/AccountNumberBoxes.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>

#include "app/shell/main/LookUpsData.h"
#include "engine/components/KESTROTable.h"
#include "platform/data/DataSet.h"
#include "platform/data/Field.h"
#include "platform/ui/Messages.h"
#include "platform/ui/TextBoundary.h"

namespace qv7 {

TAccountNumberBoxes::TAccountNumberBoxes(plat::TDataSet& row, std::function<bool()> cancelFocused, QObject* parent)
    : QObject(parent), row_(row), cancelFocused_(std::move(cancelFocused)) {}

QLineEdit* TAccountNumberBoxes::Add(QWidget* parent, const char* idField, const char* numberField,
                                    const char* objectName) {
  auto* box = new QLineEdit(parent);
  box->setObjectName(QString::fromLatin1(objectName));
  box->setMaxLength(10);
  box->installEventFilter(this);
  boxes_.push_back({box, idField, numberField});
  return box;
}

void TAccountNumberBoxes::Exit(std::size_t at) {
  const TBox& account = boxes_[at];
  const std::string typed = plat::FromQString(account.Box->text());
  if (cancelFocused_() || typed == row_.FieldByName(account.NumberField)->AsString())
    return;
  // Edit is called just when the row is in neither insert nor edit state, and only once a change
  // is certain, so leaving an unchanged box does not put the row into editing.
  auto editUnlessInserting = [this] {
    if (row_.State() != plat::dsInsert && row_.State() != plat::dsEdit)
      row_.Edit();
  };
  if (typed.empty()) {
    editUnlessInserting();
    row_.FieldByName(account.IdField)->Clear();
    return;
  }
  kestro::TKESTROTable& chart = *LookUps().tblGLAccnt;
  OpenIfClosed(chart);
  if (!chart.Locate("GLAccount", plat::Variant(typed), 0)) {
    // The focus goes back before the throw, since nothing after the throw runs; the row is still
    // untouched here.
    account.Box->setFocus();
    throw plat::Exception("GL Account '" + typed + "'" + " not found...\r" +
                          "Enter a different account number or press Esc to undo");
  }
  editUnlessInserting();
  row_.FieldByName(account.IdField)->SetAsInteger(chart.FieldByName("GLAccountID")->AsInteger());
}

void TAccountNumberBoxes::Escape(std::size_t at) {
  boxes_[at].Box->setText(plat::ToQString(row_.FieldByName(boxes_[at].NumberField)->AsString()));
}

void TAccountNumberBoxes::Refresh() {
  for (std::size_t i = 0; i < boxes_.size(); ++i)
    Escape(i);
}

bool TAccountNumberBoxes::eventFilter(QObject* watched, QEvent* event) {
  for (std::size_t i = 0; i < boxes_.size(); ++i) {
    if (watched != boxes_[i].Box)
      continue;
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
      Escape(i);
      return true;
    }
    // Exit can throw, and an exception must not pass through Qt's event dispatch. The event then
    // goes on to the base class.
    if (event->type() == QEvent::FocusOut)
      plat::Guard([&] { Exit(i); });
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace qv7
