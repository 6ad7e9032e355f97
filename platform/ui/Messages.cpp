// The Qt message service, the shared message helpers, the exception guard
// and the application object that keeps exceptions inside the event loop.
#include "platform/ui/Messages.h"

#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <iostream>
#include <utility>

#include "platform/data/DataSet.h"
#include "platform/ui/LoginDialog.h"
#include "platform/ui/TextBoundary.h"

namespace plat {

namespace {

// Message texts use "\r" (and "\r\n") for a line break.
QString MessageText(const std::string& text) {
  QString s = ToQString(text);
  // The pair must go first: replacing "\r" alone would turn "\r\n" into two line breaks.
  s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  s.replace(QChar('\r'), QChar('\n'));
  return s;
}

// Buttons in the order a box shows them, with their captions and results.
struct TButtonInfo {
  TMsgDlgButtons Button;
  const char* Caption;
  QMessageBox::ButtonRole Role;
  TModalResult Result;
};
// MessageBox walks this table, so a button flag needs a row here to appear in a box, and Result is
// what the box returns when that button is clicked.
constexpr TButtonInfo kButtons[] = {
    {mbYes, "&Yes", QMessageBox::YesRole, mrYes},
    {mbNo, "&No", QMessageBox::NoRole, mrNo},
    {mbOK, "OK", QMessageBox::AcceptRole, mrOk},
    {mbCancel, "Cancel", QMessageBox::RejectRole, mrCancel},
    {mbAbort, "&Abort", QMessageBox::RejectRole, mrAbort},
    {mbRetry, "&Retry", QMessageBox::AcceptRole, mrRetry},
    {mbIgnore, "&Ignore", QMessageBox::AcceptRole, mrIgnore},
    {mbAll, "&All", QMessageBox::YesRole, mrAll},
    {mbNoToAll, "N&o to All", QMessageBox::NoRole, mrNoToAll},
    {mbYesToAll, "Yes to &All", QMessageBox::YesRole, mrYesToAll},
    {mbHelp, "&Help", QMessageBox::HelpRole, mrNone},
};

// Takes the requested default when the box has that button, else the first one present in the
// order below: Yes, No and Cancel with no request gives Yes. A result of 0 means none is marked as
// default.
TMsgDlgButtons DefaultButtonOf(const TMessageRequest& r) {
  if (r.DefaultButton & r.Buttons)
    return r.DefaultButton;
  for (TMsgDlgButtons b : {mbOK, mbYes, mbRetry, mbAbort, mbNo, mbCancel})
    if (r.Buttons & b)
      return b;
  return 0;
}

// "Bitmaps (*.bmp)|*.bmp|All files (*.*)|*.*" -> "Bitmaps (*.bmp);;All files (*.*)"
QString QtFilter(const std::string& filter) {
  // Labels and patterns alternate. A label without a parenthesis gets its pattern added, with
  // spaces for ';' as Qt expects: "Text|*.txt;*.csv" becomes "Text (*.txt *.csv)". A label that
  // has one is used as it stands. A last part without a partner is dropped, and an empty filter
  // stays empty.
  QStringList parts = ToQString(filter).split(QChar('|'));
  QStringList out;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QString label = parts[i];
    if (!label.contains(QChar('(')))
      label += QStringLiteral(" (") + QString(parts[i + 1]).replace(QChar(';'), QChar(' ')) + QChar(')');
    out << label;
  }
  return out.join(QStringLiteral(";;"));
}

// Null when no window of the program is active; the dialog then has no parent.
QWidget* DialogParent() { return QApplication::activeWindow(); }

// A modal dialog lives on the heap: the window it is shown over may go
// while it is up (a window closing itself from a timer or a posted event)
// and take its children with it, which would free a dialog on the stack a
// second time. Null once it went.
template <typename TDialog>
class TModal {
public:
  template <typename... TArgs>
  explicit TModal(TArgs&&... args) : dialog_(new TDialog(std::forward<TArgs>(args)...)) {}
  // If the parent window has already deleted the dialog, the QPointer is null and the delete does
  // nothing.
  ~TModal() { delete dialog_.data(); }
  TModal(const TModal&) = delete;
  TModal& operator=(const TModal&) = delete;
  // Null once the dialog is gone, so test the object after exec() before using this.
  TDialog* operator->() const { return dialog_.data(); }
  explicit operator bool() const { return !dialog_.isNull(); }

private:
  QPointer<TDialog> dialog_;
};

class TQtMessageService : public TMessageService {
public:
  // Translates the request into a QMessageBox, remembers which result belongs to which button
  // added, and maps the clicked button back after exec(). A request without buttons gets OK.
  TModalResult MessageBox(const TMessageRequest& r) override {
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    switch (r.Type) {
      case mtWarning:
        icon = QMessageBox::Warning;
        break;
      case mtError:
        icon = QMessageBox::Critical;
        break;
      case mtInformation:
        icon = QMessageBox::Information;
        break;
      case mtConfirmation:
        icon = QMessageBox::Question;
        break;
      case mtCustom:
        break;
    }
    TModal<QMessageBox> box(icon, ToQString(r.Caption), MessageText(r.Text), QMessageBox::NoButton, DialogParent());
    box->setTextFormat(Qt::PlainText);
    TMsgDlgButtons def = DefaultButtonOf(r);
    TMsgDlgButtons buttons = r.Buttons ? r.Buttons : mbOK;
    std::vector<std::pair<QAbstractButton*, TModalResult>> results;
    for (const TButtonInfo& b : kButtons) {
      if (!(buttons & b.Button))
        continue;
      QPushButton* button = box->addButton(QString::fromLatin1(b.Caption), b.Role);
      results.emplace_back(button, b.Result);
      if (b.Button == def)
        box->setDefaultButton(button);
      // Escape answers Cancel, else No, else the only button.
      if (b.Button == mbCancel || (b.Button == mbNo && !(buttons & mbCancel)) || buttons == b.Button)
        box->setEscapeButton(button);
    }
    box->exec();
    // The window under the box was destroyed and took the box along; the buttons in results are
    // dangling then, and the answer counts as Cancel.
    if (!box)
      return mrCancel;
    for (const auto& [button, result] : results)
      if (button == box->clickedButton())
        return result;
    return mrCancel;
  }

  // The caller's value is written on OK alone; after Cancel it keeps what it had.
  bool InputQuery(const std::string& caption, const std::string& prompt, std::string& value) override {
    TModal<QInputDialog> dialog(DialogParent());
    dialog->setWindowTitle(ToQString(caption));
    dialog->setLabelText(MessageText(prompt));
    dialog->setTextValue(ToQString(value));
    TWin1252Validator validator;
    // QInputDialog offers no accessor for its line edit, so it is looked up among the children.
    if (auto* edit = dialog->findChild<QLineEdit*>())
      edit->setValidator(&validator);
    // Even an accepted dialog may be gone by now, so it is tested before its text is read.
    if (dialog->exec() != QDialog::Accepted || !dialog)
      return false;
    value = FromQString(dialog->textValue());
    return true;
  }

  bool OpenFileDialog(const TFileDialogRequest& r, std::string& fileName) override {
    QString name = QFileDialog::getOpenFileName(DialogParent(), ToQString(r.Title), StartPath(r), QtFilter(r.Filter));
    return Chosen(name, r, fileName);
  }

  // Uses a dialog object because the static getSaveFileName takes no default suffix. With the
  // extension "txt", a typed name "report" comes back as "report.txt".
  bool SaveFileDialog(const TFileDialogRequest& r, std::string& fileName) override {
    TModal<QFileDialog> dialog(DialogParent(), ToQString(r.Title), StartPath(r), QtFilter(r.Filter));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setDefaultSuffix(ToQString(r.DefaultExtension));
    if (dialog->exec() != QDialog::Accepted || !dialog || dialog->selectedFiles().isEmpty())
      return false;
    return Chosen(dialog->selectedFiles().front(), r, fileName);
  }

  // The folder passed in is where the dialog starts; it is replaced when one is chosen and kept on
  // Cancel.
  bool SelectFolder(const std::string& caption, std::string& folder) override {
    QString dir =
        QFileDialog::getExistingDirectory(DialogParent(), ToQString(caption), FileNameToQString(folder));
    if (dir.isEmpty())
      return false;
    folder = FileNameFromQString(dir);
    return true;
  }

  // Both strings are written after OK; on Cancel the caller's values stay as they were.
  bool LoginDialog(const std::string& databaseName, std::string& userName, std::string& password) override {
    TModal<TLoginDialog> dialog(databaseName, userName, DialogParent());
    if (dialog->exec() != QDialog::Accepted || !dialog)
      return false;
    userName = dialog->UserName();
    password = dialog->Password();
    return true;
  }

  bool PrintDialog(TPrintDialogRequest& request) override {
    // Declared before the dialog, which holds a pointer to it, so that it is destroyed after the
    // dialog.
    QPrinter printer;
    printer.setCopyCount(request.Copies);
    printer.setCollateCopies(request.Collate);
    // With no name given, QPrinter stays on the printer it chose by default.
    if (!request.PrinterName.empty())
      printer.setPrinterName(ToQString(request.PrinterName));
    TModal<QPrintDialog> dialog(&printer, DialogParent());
    QAbstractPrintDialog::PrintDialogOptions options = QAbstractPrintDialog::PrintCollateCopies;
    if (request.AllowPageRange)
      options |= QAbstractPrintDialog::PrintPageRange;
    dialog->setOptions(options);
    dialog->setMinMax(request.MinPage, request.MaxPage);
    if (!request.AllPages) {
      printer.setPrintRange(QPrinter::PageRange);
      printer.setFromTo(request.FromPage, request.ToPage);
    }
    if (dialog->exec() != QDialog::Accepted || !dialog)
      return false;
    // Any choice other than a page range counts as all pages, and FromPage and ToPage then keep
    // their earlier values.
    request.AllPages = printer.printRange() != QPrinter::PageRange;
    if (!request.AllPages) {
      request.FromPage = printer.fromPage();
      request.ToPage = printer.toPage();
    }
    request.Copies = printer.copyCount();
    request.Collate = printer.collateCopies();
    request.PrinterName = FromQString(printer.printerName());
    return true;
  }

private:
  // Gives the path a file dialog opens with: "C:/Data" and "a.txt" give "C:/Data/a.txt". If one of
  // the two is empty, the other is used alone.
  static QString StartPath(const TFileDialogRequest& r) {
    QString dir = FileNameToQString(r.InitialDir);
    if (r.FileName.empty())
      return dir;
    QString name = FileNameToQString(r.FileName);
    return dir.isEmpty() ? name : dir + QChar('/') + name;
  }
  // The last step of both file dialogs: Qt reports Cancel as an empty name, and fileName is then
  // left alone.
  static bool Chosen(const QString& name, const TFileDialogRequest&, std::string& fileName) {
    if (name.isEmpty())
      return false;
    fileName = FileNameFromQString(name);
    return true;
  }
};

TQtMessageService& QtService() {
  // Created on the first call, so a program that installs its own service at the start and keeps
  // it never builds this one.
  static TQtMessageService service;
  return service;
}

// Null means the Qt service is in use. The pointer is not owned: whoever installs a service keeps
// it alive while it is installed.
TMessageService* installed = nullptr;

std::string& TitleStore() {
  // A function-local static, so the title can be read or set even during the initialisation of
  // other globals.
  static std::string title = "QV7 Works Accounting";
  return title;
}

}  // namespace

TMessageService& Messages() { return installed ? *installed : QtService(); }

// Returns the value to pass back later to undo the change, which is null when the Qt service was
// in use. Passing null, or the Qt service itself, selects the Qt service.
TMessageService* SetMessageService(TMessageService* service) {
  TMessageService* previous = installed;
  installed = service == &QtService() ? nullptr : service;
  return previous;
}

const std::string& ApplicationTitle() { return TitleStore(); }
void SetApplicationTitle(const std::string& title) { TitleStore() = title; }

std::string MessageDlgCaption(TMsgDlgType type) {
  switch (type) {
    case mtWarning:
      return "Warning";
    case mtError:
      return "Error";
    case mtInformation:
      return "Information";
    case mtConfirmation:
      return "Confirm";
    case mtCustom:
      break;
  }
  // Reached for mtCustom, which has no caption of its own.
  return ApplicationTitle();
}

// Differs from MessageBox in taking its caption from the message type; both end in the installed
// service.
TModalResult MessageDlg(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons, TMsgDlgButtons defaultButton,
                        int helpContext) {
  return Messages().MessageBox({text, MessageDlgCaption(type), type, buttons, defaultButton, helpContext});
}

TModalResult MessageBox(const std::string& text, const std::string& caption, TMsgDlgType type, TMsgDlgButtons buttons,
                        TMsgDlgButtons defaultButton) {
  return Messages().MessageBox({text, caption, type, buttons, defaultButton, 0});
}

void ShowMessage(const std::string& text) { MessageBox(text, ApplicationTitle(), mtCustom, mbOK); }

// Works on a copy, so a cancelled query returns the default whatever the service did to the text.
// The caller cannot tell Cancel from an unchanged OK; InputQuery reports that.
std::string InputBox(const std::string& caption, const std::string& prompt, const std::string& defaultValue) {
  std::string value = defaultValue;
  return Messages().InputQuery(caption, prompt, value) ? value : defaultValue;
}

bool InputQuery(const std::string& caption, const std::string& prompt, std::string& value) {
  return Messages().InputQuery(caption, prompt, value);
}

TLoginDialogFunc DefaultLoginDialog() {
  // Messages() is looked up when the dialog is needed, so a service installed after this function
  // was handed out is still used.
  return [](const std::string& databaseName, std::string& userName, std::string& password) {
    return Messages().LoginDialog(databaseName, userName, password);
  };
}

// The inner try turns the exception into a text by rethrowing it; the outer one catches a failure
// in doing that or in showing the box. As the function is noexcept, an exception leaving it would
// end the program.
void ShowException(std::exception_ptr e) noexcept {
  if (!e)
    return;
  try {
    std::string text;
    try {
      std::rethrow_exception(e);
    } catch (const EAbort&) {
      // EAbort ends an operation silently, so no box appears.
      return;
    } catch (const std::exception& ex) {
      text = ex.what();
    } catch (...) {
      text = "Unknown exception";
    }
    MessageBox(text, ApplicationTitle(), mtError, mbOK);
  } catch (...) {
    // Showing failed (no memory, a broken service): the event loop must
    // still not see an exception, so the last resort is standard error.
    std::cerr << "An error could not be shown\n";
  }
}

void InstallApplicationExceptionHandler() { SetApplicationExceptionHandler(&ShowException); }

// Installing the handler here means that creating the application object is enough to have
// exceptions shown.
TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) { InstallApplicationExceptionHandler(); }

// Qt delivers events through this method, so the guard stops an exception from an event handler
// before it can unwind through the event loop. The event is then reported as not handled, since
// result stays false.
bool TApplication::notify(QObject* receiver, QEvent* event) {
  bool result = false;
  Guard([&] { result = QApplication::notify(receiver, event); });
  return result;
}

}  // namespace plat
