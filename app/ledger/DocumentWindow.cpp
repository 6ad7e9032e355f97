#include "app/ledger/DocumentWindow.h"

#include <QApplication>
#include <QBoxLayout>
#include <QPushButton>

#include "app/ledger/EntrySupport.h"
#include "app/shell/main/QV7Form.h"
#include "engine/components/EngineError.h"
#include "engine/components/KESTRODataSet.h"
#include "platform/data/DatabaseError.h"
#include "platform/data/DataSet.h"
#include "platform/ui/FormSupport.h"
#include "platform/ui/Messages.h"

namespace qv7 {

TDocumentOpeners DocumentOpeners;

QWidget* WindowOpenedBy(const std::function<void()>& open) {
  const QWidgetList before = QApplication::topLevelWidgets();
  open();
  for (QWidget* window : QApplication::topLevelWidgets())
    if (!before.contains(window) && window->isVisible())
      return window;
  return nullptr;
}

QPushButton* AddDocumentFoot(QWidget* window, QBoxLayout* layout, std::function<void()> ok,
                             std::function<void()> cancel) {
  // The bottom panel: a double click on it restores the first-show size
  // where the window remembers one.
  auto* panel = new QWidget(window);
  panel->setObjectName(QStringLiteral("Panel1"));
  auto* foot = new QHBoxLayout(panel);
  foot->setContentsMargins(0, 0, 0, 0);
  foot->addStretch(1);
  QPushButton* cancelButton = nullptr;
  struct {
    const char* Name;
    const char* Caption;
    std::function<void()> Click;
  } buttons[] = {{"btnOK", "&OK", std::move(ok)}, {"btnCancel", "&Cancel", std::move(cancel)}, {"btnHelp", "&Help", {}}};
  for (auto& button : buttons) {
    auto* added = new QPushButton(QString::fromLatin1(button.Caption), window);
    added->setObjectName(QString::fromLatin1(button.Name));
    if (button.Click)
      QObject::connect(added, &QPushButton::clicked, window,
                       [click = button.Click] { plat::Guard([&] { click(); }); });
    foot->addWidget(added);
    if (&button == &buttons[1])
      cancelButton = added;
  }
  layout->addWidget(panel);
  plat::PrepareWindow(window, ScreenScale);
  plat::EnableEnterAsNextControl(window);
  return cancelButton;
}

bool DocumentMayClose(plat::TDataSet& header, plat::TDataSet& lines, bool linesChanged,
                      const std::function<void()>& store, const std::function<void()>& abandon) {
  const bool linePending = InEdit(lines);
  if (!InEdit(header) && !linePending)
    return true;
  if (header.State() == plat::dsInsert && !header.Modified() && !linesChanged && !linePending) {
    abandon();
    return true;
  }
  return plat::CloseQuerySaveChanges(store, abandon);
}

void StartDocument(plat::TDataSet& header) {
  try {
    header.Insert();
  } catch (...) {
    if (header.State() == plat::dsInsert)
      header.Cancel();
    throw;
  }
}

void LineIntoEdit(plat::TDataSet& lines) {
  if (lines.State() != plat::dsBrowse)
    return;
  if (lines.IsEmpty())
    lines.Append();
  else
    lines.Edit();
}

void StoreDocument(kestro::TKESTRODataSet& header, kestro::TKESTRODataSet& lines, QWidget* numberBox,
                   const std::string& uniqueMessage) {
  if (InEdit(header)) {
    if (InEdit(lines)) {
      if (lines.Modified())
        lines.Post();
      else
        lines.Cancel();
    }
    try {
      header.Post();
    } catch (const kestro::EKESTROEngineError& e) {
      if (e.ErrorCode() != kEngineKeyViolation)
        throw;
      numberBox->setVisible(true);
      numberBox->setFocus();
      throw plat::Exception(uniqueMessage);
    }
  }
  if (InEdit(lines))
    lines.Post();
  header.FlushBuffers();
  lines.FlushBuffers();
}

void AbandonDocument(plat::TDataSet& header, plat::TDataSet& lines, bool linesChanged, bool& restoring,
                     const std::function<void()>& restoreLines) {
  if (!InEdit(header))
    return;
  plat::TCursorGuard hourglass;
  lines.Cancel();
  if (linesChanged) {
    restoring = true;
    try {
      restoreLines();
    } catch (...) {
      restoring = false;
      throw;
    }
    restoring = false;
  }
  header.Cancel();
  lines.Refresh();
}

}  // namespace qv7
