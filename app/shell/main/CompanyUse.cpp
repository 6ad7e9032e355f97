/*
 * Checks that the company can be had exclusively and clears away the program's other windows
 * before work on its files. TestCompanyExclusive probes by opening the company table in exclusive
 * mode. ReleaseOtherForms only schedules deletions, so DeleteReleased must follow before the forms
 * are really gone.
 */
#include "app/shell/main/CompanyUse.h"

#include <QApplication>
#include <QMenu>
#include <algorithm>
#include <string>

#include "app/shell/main/QV7Form.h"
#include "engine/components/KESTROTable.h"
#include "engine/library/system/CleanUp.h"
#include "engine/library/system/Exception.h"
#include "platform/data/Variant.h"

namespace qv7 {

namespace {

bool NameIs(const QWidget* window, const char* name) {
  return window->objectName().compare(QString::fromLatin1(name), Qt::CaseInsensitive) == 0;
}

}  // namespace

// Menus are ruled out by type, whatever their name.
bool IsForm(const QWidget* window) {
  return window->isWindow() && !qobject_cast<const QMenu*>(window) &&
         window->objectName().startsWith(QStringLiteral("frm"), Qt::CaseInsensitive);
}

bool IsProgramForm(const QWidget* window) { return NameIs(window, "frmCalendar") || NameIs(window, "frmDialer"); }

kestro::TKESTROTable& CompanyTableOf(TfrmQV7& main) {
  // The cast also gives null when tblCompany itself is null, so both cases raise below.
  auto* table = dynamic_cast<kestro::TKESTROTable*>(main.tblCompany);
  if (!table)
    throw kestro::Exception("The company table cannot be opened by this build.");
  return *table;
}

void TestCompanyExclusive(TfrmQV7& main) {
  kestro::TKESTROTable& table = CompanyTableOf(main);
  try {
    // The mode is changed only while the table is closed, here and in the recovery below. Any
    // failure in this block, not just a table in use, ends in the same message.
    table.Close();
    table.SetExclusive(true);
    table.Open();
    table.Close();
    table.SetExclusive(false);
  } catch (...) {
    kestro::DropDuringUnwind([&] {
      table.Close();
      table.SetExclusive(false);
      table.Open();
    });
    throw kestro::Exception(std::string(kNoOneElse) + kApplicationTitle);
  }
}

void ReleaseOtherForms(const TfrmQV7& main, const TFormWalk& walk) {
  QWidgetList forms = QApplication::topLevelWidgets();
  // The list is a copy and deleteLater leaves the widgets alive for now, so the pointers stay
  // usable throughout the walk.
  std::reverse(forms.begin(), forms.end());
  for (QWidget* form : forms) {
    if (form == &main || form == walk.Keep || !IsForm(form))
      continue;
    // RefuseVisible is tested before IsProgramForm, so a visible calendar or dialer refuses as
    // well.
    if (form->isVisible()) {
      if (walk.RefuseVisible)
        throw kestro::Exception(kAllFormsClosed);
      form->hide();
      if (IsProgramForm(form))
        continue;
    } else if (IsProgramForm(form)) {
      continue;
    } else if (std::any_of(walk.Shared.begin(), walk.Shared.end(), [&](const char* name) { return NameIs(form, name); })) {
      continue;
    }
    form->deleteLater();
  }
}

// Sends the deferred deletions now instead of waiting for the event loop; pointers to released
// forms are dangling afterwards.
void DeleteReleased() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

}  // namespace qv7
