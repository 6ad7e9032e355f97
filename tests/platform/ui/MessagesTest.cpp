// The message service: the helpers' requests as the scripted service sees
// them, the Qt boxes' buttons and texts, the "Database Login" dialog and its
// registration with a session's login hook, the edit-error story of a locked
// record (question, retry, silent abort) and the guards that keep every
// exception inside the event loop.
#include <gtest/gtest.h>

#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include "engine/components/EngineError.h"
#include "engine/core/engine/EngineErrors.h"
#include "platform/ui/LoginDialog.h"
#include "tests/platform/ui/UiTestSupport.h"

using namespace plat;
using qv7test::TCallKind;

namespace {

class MessagesTest : public ::testing::Test {
protected:
  QApplication& app = qv7test::TestApp();
};

TEST_F(MessagesTest, HelpersAskTheServiceWithCaptionsButtonsAndIcons) {
  qv7test::TScriptedMessages script;
  script.Answer("Delete 'C005: Acme'?", mrOk).Answer("", mrOk).AnswerInput("42").AnswerInput("", false);
  EXPECT_EQ(MessageDlg("Delete 'C005: Acme'?", mtConfirmation, mbOKCancel), mrOk);
  ShowMessage("Posting complete");
  EXPECT_EQ(InputBox("Copy Invoice", "New invoice no.:", "1001"), "42");
  EXPECT_EQ(InputBox("Copy Invoice", "New invoice no.:", "1001"), "1001");  // cancelled

  const auto& calls = script.Calls();
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[0].Request.Caption, "Confirm");
  EXPECT_EQ(calls[0].Request.Type, mtConfirmation);
  EXPECT_EQ(calls[0].Request.Buttons, mbOK | mbCancel);
  EXPECT_EQ(calls[1].Request.Caption, "QV7 Works Accounting");
  EXPECT_EQ(calls[1].Request.Text, "Posting complete");
  EXPECT_EQ(calls[2].Kind, TCallKind::Input);
  EXPECT_EQ(calls[2].Prompt, "New invoice no.:");
  EXPECT_EQ(calls[2].Value, "1001");
  EXPECT_EQ(MessageDlgCaption(mtWarning), "Warning");
  EXPECT_EQ(MessageDlgCaption(mtError), "Error");
  EXPECT_EQ(MessageDlgCaption(mtInformation), "Information");
}

TEST_F(MessagesTest, QtBoxShowsTextButtonsAndDefaultAndAnswersTheClickedButton) {
  QString text, title, defaultCaption;
  QStringList captions;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    text = box->text();
    title = box->windowTitle();
    icon = box->icon();
    defaultCaption = box->defaultButton() ? box->defaultButton()->text() : QString();
    QAbstractButton* yes = nullptr;
    for (QAbstractButton* b : box->buttons()) {
      captions << b->text();
      if (b->text() == QStringLiteral("&Yes"))
        yes = b;
    }
    ASSERT_NE(yes, nullptr);
    yes->click();
  });
  TModalResult result =
      MessageBox("Did invoice(s) print OK?\rCaf\xE9 \x80", "QV7 Works Accounting", mtWarning, mbYesNoCancel, mbNo);
  EXPECT_EQ(result, mrYes);
  EXPECT_EQ(text, QString::fromUtf8("Did invoice(s) print OK?\nCafé €"));
  EXPECT_EQ(title, QStringLiteral("QV7 Works Accounting"));
  EXPECT_EQ(icon, QMessageBox::Warning);
  EXPECT_EQ(defaultCaption, QStringLiteral("&No"));
  captions.sort();
  EXPECT_EQ(captions, (QStringList{"&No", "&Yes", "Cancel"}));
}

TEST_F(MessagesTest, LoginDialogWidgets) {
  TLoginDialog named("/srv/qv7/Acme", "jsmith");
  EXPECT_EQ(named.windowTitle(), QStringLiteral("Database Login"));
  EXPECT_EQ(named.DatabaseLabel()->text(), QStringLiteral("/srv/qv7/Acme"));
  EXPECT_EQ(named.UserNameEdit()->text(), QStringLiteral("jsmith"));
  EXPECT_EQ(named.UserNameEdit()->maxLength(), 31);
  EXPECT_EQ(named.PasswordEdit()->maxLength(), 31);
  EXPECT_EQ(named.PasswordEdit()->echoMode(), QLineEdit::Password);
  EXPECT_TRUE(named.PasswordEdit()->text().isEmpty());
  qv7test::ShowActive(&named);
  EXPECT_EQ(QApplication::focusWidget(), named.PasswordEdit());

  TLoginDialog unnamed("/srv/qv7/Acme", "");
  qv7test::ShowActive(&unnamed);
  EXPECT_EQ(QApplication::focusWidget(), unnamed.UserNameEdit());
}

// A box shown over a window that goes while the box is up (a window that
// closes itself from a timer or a posted event) goes with it: the call
// answers as cancelled and the box is not freed a second time.
TEST_F(MessagesTest, ABoxWhoseWindowGoesWhileItIsUpAnswersCancel) {
  const char* const kinds[] = {"login", "message", "save file", "print"};
  for (int kind = 0; kind < 4; ++kind) {
    SCOPED_TRACE(kinds[kind]);
    auto* window = new QWidget;
    qv7test::ShowActive(window);
    QTimer::singleShot(0, window, [window] { window->deleteLater(); });
    // Only if the box outlived its window, which it must not.
    QObject stopper;
    QTimer::singleShot(5000, &stopper, [] {
      if (QWidget* modal = QApplication::activeModalWidget())
        modal->close();
    });
    if (kind == 0) {
      std::string user = "jsmith", password;
      EXPECT_FALSE(Messages().LoginDialog("/srv/qv7/Acme", user, password));
      EXPECT_EQ(user, "jsmith");
    } else if (kind == 1) {
      EXPECT_EQ(MessageDlg("Delete?", mtConfirmation, mbOKCancel), mrCancel);
    } else if (kind == 2) {
      TFileDialogRequest request;
      request.Title = "Export";
      std::string name = "kept.txt";
      EXPECT_FALSE(Messages().SaveFileDialog(request, name));
      EXPECT_EQ(name, "kept.txt");
    } else {
      TPrintDialogRequest request;
      request.Copies = 3;
      EXPECT_FALSE(Messages().PrintDialog(request));
      EXPECT_EQ(request.Copies, 3);
    }
  }
}

// Stands in for the session component's registration point of the default
// login dialog (the session component does not exist yet): its login hook
// answers "do not continue" while nothing is registered.
struct TStandInSession {
  TLoginDialogFunc DefaultLoginDialog;
  std::string UserName = "jsmith", Password;
  bool LoginHook(const std::string& database) {
    return DefaultLoginDialog ? DefaultLoginDialog(database, UserName, Password) : false;
  }
};

TEST_F(MessagesTest, SessionLoginReachesTheRegisteredDialog) {
  qv7test::TScriptedMessages script;
  TStandInSession session;
  EXPECT_FALSE(session.LoginHook("Acme")) << "nothing registered: do not continue";

  session.DefaultLoginDialog = DefaultLoginDialog();
  script.AnswerLogin("ADMIN", "s3cret").CancelLogin();
  EXPECT_TRUE(session.LoginHook("Acme"));
  EXPECT_EQ(session.UserName, "ADMIN");
  EXPECT_EQ(session.Password, "s3cret");
  EXPECT_FALSE(session.LoginHook("Acme")) << "Cancel: do not continue";
  EXPECT_EQ(session.UserName, "ADMIN");

  ASSERT_EQ(script.Calls().size(), 2u);
  EXPECT_EQ(script.Calls()[0].Kind, TCallKind::Login);
  EXPECT_EQ(script.Calls()[0].Caption, "Database Login");
  EXPECT_EQ(script.Calls()[0].Value, "Acme");
  EXPECT_EQ(script.Calls()[0].UserName, "jsmith");
}

// A table whose first edits meet a record lock held elsewhere.
class TLockedTable : public TMemoryDataSet {
public:
  int LocksLeft = 0;
  int Attempts = 0;

protected:
  void InternalEdit() override {
    ++Attempts;
    if (LocksLeft > 0) {
      --LocksLeft;
      throw kestro::EKESTROEngineError(kestro::KESTRO_RECLOCKFAILED, {},
                                       "KESTRO Engine Error # 10258 Unable to lock record");
    }
    TMemoryDataSet::InternalEdit();
  }
};

// The dataset's edit-error protocol as a guarded handler meets it: the
// handler's Retry edits again, its Abort ends the edit silently. (The main
// window's handler itself, with its texts, is tested in the shell's tests.)
class EditErrorTest : public MessagesTest {
protected:
  void SetUp() override {
    table.SetName("tblCustomer");
    table.FieldDefs().Add("CustomerID", ftInteger);
    table.Open();
    table.AppendRecord({5});
    table.OnEditError = [this](TDataSet&, EDatabaseError& e, TDataAction& action) {
      errors.push_back(e.Message());
      action = answers.empty() ? daFail : answers.front();
      if (!answers.empty())
        answers.erase(answers.begin());
    };
    // A button whose handler edits the table, guarded as every handler is.
    QObject::connect(&button, &QPushButton::clicked, [this] { Guard([this] { table.Edit(); }); });
  }
  TLockedTable table;
  QPushButton button;
  std::vector<TDataAction> answers;
  std::vector<std::string> errors;
  qv7test::TScriptedMessages script;  // fails the test on any message not asked for
};

TEST_F(EditErrorTest, RetryEditsAgainUntilTheLockIsGone) {
  table.LocksLeft = 2;
  answers = {daRetry, daRetry};
  button.click();
  EXPECT_EQ(table.State(), dsEdit);
  EXPECT_EQ(table.Attempts, 3);
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_NE(errors[0].find("Unable to lock record"), std::string::npos);
}

TEST_F(EditErrorTest, AbortEndsTheEditAndShowsNothing) {
  table.LocksLeft = 5;
  answers = {daAbort};
  button.click();
  EXPECT_EQ(table.State(), dsBrowse);
  EXPECT_EQ(table.Attempts, 1);
  EXPECT_TRUE(script.Calls().empty());
}

TEST_F(EditErrorTest, FailShowsTheErrorOnce) {
  table.LocksLeft = 5;
  answers = {daFail};
  script.Answer("KESTRO Engine Error # 10258 Unable to lock record", mrOk);
  button.click();
  EXPECT_EQ(table.State(), dsBrowse);
  EXPECT_EQ(script.Calls().size(), 1u);
}

// A widget whose event handler raises what it is told to.
class TThrowingWidget : public QWidget {
public:
  std::function<void()> Raise;
  bool event(QEvent* e) override {
    if (e->type() == QEvent::User)
      Raise();
    return QWidget::event(e);
  }
};

TEST_F(MessagesTest, NoExceptionCrossesTheEventLoop) {
  qv7test::TScriptedMessages script;
  script.Answer("Customer not found", mrOk).Answer("Unknown exception", mrOk);
  TThrowingWidget widget;
  QEvent user(QEvent::User);
  widget.Raise = [] { throw EDatabaseError("Customer not found"); };
  QApplication::sendEvent(&widget, &user);
  widget.Raise = [] { Abort(); };
  QApplication::sendEvent(&widget, &user);  // silent
  widget.Raise = [] { throw 42; };
  QApplication::sendEvent(&widget, &user);
  ASSERT_EQ(script.Calls().size(), 2u);
  EXPECT_EQ(script.Calls()[0].Request.Type, mtError);
  EXPECT_EQ(script.Calls()[0].Request.Caption, "QV7 Works Accounting");

  EXPECT_TRUE(Guard([] {}));
  EXPECT_FALSE(Guard([] { Abort(); }));
}

TEST_F(MessagesTest, DataSetExceptionHookShowsThroughTheService) {
  // The application object installed the hook when it was created.
  qv7test::TScriptedMessages script;
  script.Answer("Filter failed", mrOk);
  HandleApplicationException(std::make_exception_ptr(EDatabaseError("Filter failed")));
  HandleApplicationException(std::make_exception_ptr(EAbort()));
  EXPECT_EQ(script.Calls().size(), 1u);
}

}  // namespace
