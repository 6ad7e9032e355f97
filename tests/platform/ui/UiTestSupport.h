// Shared pieces of the widget tests: the headless application, a scripted
// message service (each call recorded, answered from a queue; a call the
// script did not expect, or an expected one that never came, fails the
// test), key typing helpers, and a small invoice header in a memory dataset.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTest>
#include <QTimer>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Messages.h"
#include "platform/ui/TextBoundary.h"
#include "tests/platform/data/DataSetFixture.h"
#include "tests/support/TempDir.h"

namespace qv7test {

// The one application object of the test program, on the offscreen
// platform; what Qt writes for the user (runtime, cache, settings) goes into
// a temporary directory removed when the program ends.
inline QApplication& TestApp() {
  static int argc = 1;
  static char name[] = "test_platform_ui";
  static char* argv[] = {name, nullptr};
  static TTempDir userDirs;
  static plat::TApplication* app = [] {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    for (const char* variable : {"XDG_RUNTIME_DIR", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"})
      qputenv(variable, QByteArray::fromStdString(userDirs.Path().string()));
    return new plat::TApplication(argc, argv);
  }();
  return *app;
}

enum class TCallKind { Message, Input, OpenFile, SaveFile, Folder, Login, Print };

inline const char* KindName(TCallKind kind) {
  switch (kind) {
    case TCallKind::Message:
      return "message box";
    case TCallKind::Input:
      return "input box";
    case TCallKind::OpenFile:
      return "open dialog";
    case TCallKind::SaveFile:
      return "save dialog";
    case TCallKind::Folder:
      return "folder dialog";
    case TCallKind::Login:
      return "login dialog";
    case TCallKind::Print:
      return "print dialog";
  }
  return "?";
}

// One call as the service saw it.
struct TCall {
  TCallKind Kind;
  plat::TMessageRequest Request;    // message boxes
  std::string Caption, Prompt;      // input boxes, folders, file dialog titles
  std::string Value;                // the proposed value / database name
  std::string UserName;             // login: the proposed user name
  plat::TPrintDialogRequest Print;  // print dialogs: the preset request
};

class TScriptedMessages : public plat::TMessageService {
public:
  TScriptedMessages() : scope_(*this) {}
  ~TScriptedMessages() override {
    for (const TStep& step : steps_)
      ADD_FAILURE() << "expected " << KindName(step.Kind) << " never came" << (step.Text ? ": " + *step.Text : "");
  }

  // A message box whose text is text (any text when empty), answered with result.
  TScriptedMessages& Answer(const std::string& text, plat::TModalResult result) {
    steps_.push_back({TCallKind::Message, text.empty() ? std::nullopt : std::optional(text), result, true, {}, {}, {}});
    return *this;
  }
  TScriptedMessages& AnswerInput(const std::string& value, bool accept = true) {
    steps_.push_back({TCallKind::Input, std::nullopt, plat::mrNone, accept, value, {}, {}});
    return *this;
  }
  TScriptedMessages& AnswerFile(TCallKind kind, const std::string& name, bool accept = true) {
    steps_.push_back({kind, std::nullopt, plat::mrNone, accept, name, {}, {}});
    return *this;
  }
  TScriptedMessages& AnswerLogin(const std::string& user, const std::string& password) {
    steps_.push_back({TCallKind::Login, std::nullopt, plat::mrOk, true, user, password, {}});
    return *this;
  }
  // The print dialog, answered with Choice (the user's page range, copies,
  // collation and printer), or cancelled.
  TScriptedMessages& AnswerPrint(const plat::TPrintDialogRequest& choice) {
    steps_.push_back({TCallKind::Print, std::nullopt, plat::mrOk, true, {}, {}, choice});
    return *this;
  }
  TScriptedMessages& CancelPrint() {
    steps_.push_back({TCallKind::Print, std::nullopt, plat::mrCancel, false, {}, {}, {}});
    return *this;
  }
  TScriptedMessages& CancelLogin() {
    steps_.push_back({TCallKind::Login, std::nullopt, plat::mrCancel, false, {}, {}, {}});
    return *this;
  }

  const std::vector<TCall>& Calls() const { return calls_; }
  bool Done() const { return steps_.empty(); }

  plat::TModalResult MessageBox(const plat::TMessageRequest& request) override {
    calls_.push_back({TCallKind::Message, request, {}, {}, {}, {}, {}});
    const TStep* step = Next(TCallKind::Message, request.Text);
    plat::TModalResult result = step ? step->Result : plat::mrCancel;
    Pop(step);
    return result;
  }
  bool InputQuery(const std::string& caption, const std::string& prompt, std::string& value) override {
    calls_.push_back({TCallKind::Input, {}, caption, prompt, value, {}, {}});
    return Fill(Next(TCallKind::Input, prompt), value);
  }
  bool OpenFileDialog(const plat::TFileDialogRequest& request, std::string& fileName) override {
    calls_.push_back({TCallKind::OpenFile, {}, request.Title, {}, request.FileName, {}, {}});
    return Fill(Next(TCallKind::OpenFile, request.Title), fileName);
  }
  bool SaveFileDialog(const plat::TFileDialogRequest& request, std::string& fileName) override {
    calls_.push_back({TCallKind::SaveFile, {}, request.Title, {}, request.FileName, {}, {}});
    return Fill(Next(TCallKind::SaveFile, request.Title), fileName);
  }
  bool SelectFolder(const std::string& caption, std::string& folder) override {
    calls_.push_back({TCallKind::Folder, {}, caption, {}, folder, {}, {}});
    return Fill(Next(TCallKind::Folder, caption), folder);
  }
  bool PrintDialog(plat::TPrintDialogRequest& request) override {
    TCall call{TCallKind::Print, {}, "Print", {}, {}, {}, {}};
    call.Print = request;
    calls_.push_back(call);
    const TStep* step = Next(TCallKind::Print, "Print");
    const bool accept = step && step->Accept;
    if (accept)
      request = step->Print;
    Pop(step);
    return accept;
  }
  bool LoginDialog(const std::string& databaseName, std::string& userName, std::string& password) override {
    calls_.push_back({TCallKind::Login, {}, "Database Login", {}, databaseName, userName, {}});
    const TStep* step = Next(TCallKind::Login, databaseName);
    bool accept = step && step->Accept;
    if (accept) {
      userName = step->Value;
      password = step->Password;
    }
    Pop(step);
    return accept;
  }

private:
  struct TStep {
    TCallKind Kind;
    std::optional<std::string> Text;
    plat::TModalResult Result;
    bool Accept;
    std::string Value, Password;
    plat::TPrintDialogRequest Print;
  };

  // The step that answers a call of kind, or nullptr (the test then fails).
  const TStep* Next(TCallKind kind, const std::string& text) {
    if (steps_.empty()) {
      ADD_FAILURE() << "unexpected " << KindName(kind) << ": " << text;
      return nullptr;
    }
    const TStep& step = steps_.front();
    if (step.Kind != kind || (step.Text && *step.Text != text)) {
      ADD_FAILURE() << "expected " << KindName(step.Kind) << (step.Text ? " \"" + *step.Text + "\"" : "") << ", got "
                    << KindName(kind) << " \"" << text << "\"";
      return nullptr;
    }
    return &step;
  }
  void Pop(const TStep* step) {
    if (step)
      steps_.pop_front();
  }
  bool Fill(const TStep* step, std::string& value) {
    bool accept = step && step->Accept;
    if (accept)
      value = step->Value;
    Pop(step);
    return accept;
  }

  std::deque<TStep> steps_;
  std::vector<TCall> calls_;
  plat::TMessageServiceScope scope_;
};

// Sends each character of text as a key press and release, the way a
// keyboard with that character on a key would.
inline void TypeText(QWidget* widget, const QString& text) {
  for (QChar c : text) {
    QKeyEvent press(QEvent::KeyPress, c.isLetterOrNumber() ? QKeySequence(c)[0].key() : Qt::Key_unknown, Qt::NoModifier,
                    QString(c));
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, press.key(), Qt::NoModifier, QString(c));
    QApplication::sendEvent(widget, &release);
  }
}

inline void PressKey(QWidget* widget, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QTest::keyClick(widget, key, modifiers);
}

// Shows the window and makes it the active one, so focus works headless.
inline void ShowActive(QWidget* window) {
  window->show();
  QApplication::setActiveWindow(window);
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window));
}

// Whether a double click on Panel gives Window back the size it has now,
// after Window was made larger. A new size reaches a window through the
// window system's events, so they are let through after each step.
// Deletes the top-level windows whose names start with Prefix, except Keep,
// one at a time: a window takes the top-level widgets it owns (its menus,
// its dialogs) with it, which a list taken before would still hold.
inline void DeleteWindowsNamed(const QString& prefix, const QWidget* keep = nullptr) {
  for (bool found = true; found;) {
    found = false;
    for (QWidget* form : QApplication::topLevelWidgets())
      if (form->objectName().startsWith(prefix) && form != keep) {
        delete form;
        found = true;
        break;
      }
  }
}

inline bool PanelRestoresSize(QWidget* window, QWidget* panel) {
  if (!panel)
    return false;
  const QSize size = window->size();
  window->resize(size + QSize(40, 60));
  QApplication::processEvents();
  QMouseEvent click(QEvent::MouseButtonDblClick, QPointF(2, 2), panel->mapToGlobal(QPointF(2, 2)), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(panel, &click);
  QApplication::processEvents();
  return window->size() == size;
}

inline std::string Std(const QString& text) { return plat::FromQString(text); }

// An invoice header: InvoiceNo string(10), Description string(30),
// InvoiceAmount currency with the money formats, Printed boolean, Terms
// string(1), Notes memo, Logo graphic, CustomerID integer. One row.
struct TInvoiceHeader {
  plat::TMemoryDataSet ds;
  plat::TDataSource src;
  TInvoiceHeader() {
    ds.SetName("tblARInv");
    ds.FieldDefs().Add("InvoiceNo", plat::ftString, 10);
    ds.FieldDefs().Add("Description", plat::ftString, 30);
    ds.FieldDefs().Add("InvoiceAmount", plat::ftCurrency);
    ds.FieldDefs().Add("Printed", plat::ftBoolean);
    ds.FieldDefs().Add("Terms", plat::ftString, 1);
    ds.FieldDefs().Add("Notes", plat::ftMemo);
    ds.FieldDefs().Add("Logo", plat::ftGraphic);
    ds.FieldDefs().Add("CustomerID", plat::ftInteger);
    CreatePersistentFields(ds);
    auto* amount = static_cast<plat::TCurrencyField*>(ds.FieldByName("InvoiceAmount"));
    amount->SetDisplayFormat("#,###,##0.00#;(#,###,##0.00#)");
    amount->SetEditFormat("0.00#");
    ds.Open();
    ds.AppendRecord({"1001", "Spring order", 1234.5, false, "N", plat::Variant::Null(), plat::Variant::Null(), 5});
    ds.First();
    src.SetDataSet(&ds);
  }
  plat::TField* Field(const char* name) { return ds.FieldByName(name); }
};

// Runs action on the next modal window of type T once it shows (from the
// event loop, so a modal exec can be driven); fails the test when none
// shows within a few seconds.
template <class T>
void OnNextModal(std::function<void(T&)> action) {
  auto* timer = new QTimer;
  timer->setInterval(10);
  auto tries = std::make_shared<int>(0);
  QObject::connect(timer, &QTimer::timeout, [timer, tries, action] {
    auto* window = dynamic_cast<T*>(QApplication::activeModalWidget());
    if (window && window->isVisible()) {
      timer->stop();
      timer->deleteLater();
      action(*window);
    } else if (++*tries > 500) {
      timer->stop();
      timer->deleteLater();
      ADD_FAILURE() << "no modal window came";
      if (QWidget* other = QApplication::activeModalWidget())
        other->close();
    }
  });
  timer->start();
}

}  // namespace qv7test
