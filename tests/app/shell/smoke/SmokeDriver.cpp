// The smoke run of the built program: linked with the program's own main
// (app/QV7.cpp) and every module, this start-up drives the running program
// the way a new user would, offscreen: Welcome with the sample company, the
// module selector, the company chosen again from the Companies submenu,
// every window the shell's menus open (each closed again), and the exit
// with the backup on exit set to Ask, answered by the Backup window's OK.
// It writes one line per step to the file QV7_SMOKE_REPORT names; a run
// that does not end within two minutes writes "timeout" and exits with 3.
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "app/shell/main/GettingStartedForm.h"
#include "app/shell/main/Program.h"
#include "app/shell/main/QV7Form.h"
#include "platform/data/DataSet.h"
#include "platform/data/Field.h"
#include "platform/ui/DBControls.h"

namespace {

using qv7::TfrmQV7;

class TSmokeDriver : public QObject {
public:
  explicit TSmokeDriver(TfrmQV7& main)
      : QObject(&main), main_(main), report_(std::getenv("QV7_SMOKE_REPORT")) {
    QObject::connect(&poll_, &QTimer::timeout, [this] { Poll(); });
    poll_.start(20);
    watchdog_.setSingleShot(true);
    QObject::connect(&watchdog_, &QTimer::timeout, [this] {
      Say("timeout");
      std::_Exit(3);
    });
    watchdog_.start(120000);
    Plan();
  }

private:
  void Say(const std::string& line) { report_ << line << std::endl; }
  static std::string Name(const QWidget* w) { return w->objectName().toLatin1().constData(); }

  // A modal window the run meets: answered as the user would, or closed.
  void Answer(QWidget* modal) {
    const std::string name = Name(modal);
    if (name == "frmWelcome") {
      const bool data = std::filesystem::exists(main_.Folders().ProgramFolder + "Data");
      Say(std::string("welcome, data folder ") + (data ? "made" : "not made"));
      modal->findChild<QPushButton*>("btnOK")->click();
    } else if (name == "frmCompanyDatabase" && modal->windowTitle() == "Create Sample Data") {
      Say("create sample data");
      modal->findChild<QPushButton*>("btnOK")->click();
    } else if (auto* wizard = dynamic_cast<qv7::TfrmGettingStarted*>(modal)) {
      // A company without its record (the sample unfilled) gets one.
      Say("new company wizard");
      wizard->Edit("FiscalYear")->Field()->SetAsInteger(2030);
      wizard->btnNext()->click();
      wizard->Edit("BankName")->Field()->SetAsString("First Bank");
      for (int page = 0; page < 3; ++page)
        wizard->btnNext()->click();
    } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
      // Closing a window drops its changes.
      Say("message: " + box->text().toStdString());
      QAbstractButton* no = box->button(QMessageBox::No);
      (no ? no : box->defaultButton() ? box->defaultButton() : box->buttons().front())->click();
    } else if (name == "frmBackup" && exiting_) {
      Say("backup on exit: OK");
      modal->findChild<QPushButton*>("btnOK")->click();
    } else if (modal->objectName().startsWith("frm")) {
      Say("opened and closed " + name);
      modal->close();
    }  // else a progress window of the program's own: it ends by itself
  }

  // Each action runs from a single-shot timer of its own: a modal window it
  // opens runs a nested loop, in which this polling timer must go on firing
  // (a timer does not fire again while its own handler runs).
  void Poll() {
    if (QWidget* modal = QApplication::activeModalWidget()) {
      if (modal->isVisible() && modal != lastModal_.data()) {
        lastModal_ = modal;
        QPointer<QWidget> target(modal);
        QTimer::singleShot(0, this, [this, target] {
          if (target)
            Answer(target);
        });
      }
      return;
    }
    lastModal_ = nullptr;
    if (busy_ || steps_.empty())
      return;
    busy_ = true;
    QTimer::singleShot(0, this, [this] {
      if (steps_.front()())
        steps_.pop_front();
      busy_ = false;
    });
  }

  // Triggers a menu item and closes the modeless windows it brought up.
  bool OpenAndClose(const char* item) {
    QAction* action = main_.Item(item);
    if (!action || !action->isEnabled()) {
      Say(std::string("missing or disabled ") + item);
      return true;
    }
    action->trigger();
    for (QWidget* window : QApplication::topLevelWidgets())
      if (window != &main_ && window->isVisible() && window->objectName().startsWith("frm")) {
        Say("opened and closed " + Name(window));
        window->close();
      }
    return true;
  }

  void Plan() {
    steps_.push_back([this] {
      if (!main_.isVisible() || qv7::CurrentDatabase.empty())
        return false;
      Say("opened " + qv7::CurrentDatabase);
      return true;
    });
    steps_.push_back([this] {
      QComboBox* selector = main_.SystemCombo();
      selector->showPopup();
      selector->hidePopup();
      selector->setCurrentIndex(selector->findText("GL"));
      main_.cboSystemClick();
      Say("selector " + selector->currentText().toStdString());
      return true;
    });
    steps_.push_back([this] {
      for (QAction* item : main_.CompaniesMenu()->actions())
        if (item->text() == "Sample Data") {
          item->trigger();
          Say("chosen again " + qv7::CurrentDatabase);
        }
      main_.SystemCombo()->showPopup();
      main_.SystemCombo()->hidePopup();
      Say("selector after the switch");
      return true;
    });
    for (const char* item : {"mnuYourCompany", "mnuSecurity", "mnuPackRepair", "mnuBackupOptions", "mnuBackupNow",
                             "mnuNewCompany", "mnuOrganizeCompanies", "mnuAbout"})
      steps_.push_back([this, item] { return OpenAndClose(item); });
    steps_.push_back([this] {
      plat::TDataSet& company = *main_.tblCompany;
      company.Edit();
      company.FieldByName("BackupOnExit")->SetAsInteger(3);
      company.Post();
      exiting_ = true;
      Say("exit");
      main_.close();
      return true;
    });
  }

  TfrmQV7& main_;
  std::ofstream report_;
  QTimer poll_, watchdog_;
  std::deque<std::function<bool()>> steps_;
  QPointer<QWidget> lastModal_;
  bool busy_ = false, exiting_ = false;
};

// Added before main runs: the program's own main adds the modules' start-ups
// after it, and RunProgram calls them all once the main window exists.
const bool added = [] {
  qv7::AddModuleStartup([](TfrmQV7& main) { new TSmokeDriver(main); });
  return true;
}();

}  // namespace
