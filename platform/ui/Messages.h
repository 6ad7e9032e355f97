// The message service: every message box, question, input box, file and
// folder dialog and the "Database Login" dialog of the program goes through
// the one service installed here, so tests can put a scripted one in its
// place. Texts cross this interface as Windows-1252 bytes ("\r" is a line
// break); file and folder names as the file system's own bytes. The guard
// (Guard, TApplication) keeps exceptions from crossing the Qt event loop:
// EAbort ends silently, anything else is shown as an error box.
// The service is used from the GUI thread only.
#pragma once

#include <QApplication>
#include <exception>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace plat {

enum TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };

// Buttons, as a set of bits; the default button is one of them.
using TMsgDlgButtons = unsigned;
constexpr TMsgDlgButtons mbYes = 1, mbNo = 2, mbOK = 4, mbCancel = 8, mbAbort = 16, mbRetry = 32, mbIgnore = 64,
                         mbAll = 128, mbNoToAll = 256, mbYesToAll = 512, mbHelp = 1024;
constexpr TMsgDlgButtons mbYesNo = mbYes | mbNo, mbYesNoCancel = mbYes | mbNo | mbCancel, mbOKCancel = mbOK | mbCancel;

// What a box answers: the button pressed (mrCancel also for the close box).
enum TModalResult {
  mrNone = 0,
  mrOk = 1,
  mrCancel = 2,
  mrAbort = 3,
  mrRetry = 4,
  mrIgnore = 5,
  mrYes = 6,
  mrNo = 7,
  mrAll = 8,
  mrNoToAll = 9,
  mrYesToAll = 10
};

struct TMessageRequest {
  std::string Text;
  std::string Caption;
  TMsgDlgType Type = mtInformation;
  TMsgDlgButtons Buttons = mbOK;
  TMsgDlgButtons DefaultButton = 0;  // 0: the first of OK, Yes, Retry, Abort, No, Cancel present
  int HelpContext = 0;
};

struct TFileDialogRequest {
  std::string Title;
  std::string InitialDir;
  std::string FileName;          // proposed name
  std::string Filter;            // "Bitmaps (*.bmp)|*.bmp|All files (*.*)|*.*"
  std::string DefaultExtension;  // "csv": added when the typed name has none
};

// The platform's print dialog: what it shows in, what the user chose out.
// Pages count from 1; AllPages means the whole range MinPage..MaxPage.
struct TPrintDialogRequest {
  bool AllowPageRange = true;  // the page-number options are offered
  int MinPage = 1, MaxPage = 1;
  bool AllPages = true;
  int FromPage = 1, ToPage = 1;
  int Copies = 1;
  bool Collate = false;
  std::string PrinterName;  // out: the printer chosen (empty: the default)
};

// The service. Every call is modal and returns the user's answer.
class TMessageService {
public:
  virtual ~TMessageService() = default;
  // A message box; returns the button pressed.
  virtual TModalResult MessageBox(const TMessageRequest& request) = 0;
  // The input box: caption, prompt and value (in: proposed, out: typed);
  // false when cancelled (value unchanged).
  virtual bool InputQuery(const std::string& caption, const std::string& prompt, std::string& value) = 0;
  // File dialogs: true and the chosen name, or false when cancelled.
  virtual bool OpenFileDialog(const TFileDialogRequest& request, std::string& fileName) = 0;
  virtual bool SaveFileDialog(const TFileDialogRequest& request, std::string& fileName) = 0;
  virtual bool SelectFolder(const std::string& caption, std::string& folder) = 0;
  // The "Database Login" dialog: database name shown, user name proposed
  // (and written back), password typed; false on Cancel.
  virtual bool LoginDialog(const std::string& databaseName, std::string& userName, std::string& password) = 0;
  // The print dialog: Request is preset by the caller and receives the
  // choices; false when cancelled (Request unchanged).
  virtual bool PrintDialog(TPrintDialogRequest& request) = 0;
};

// The installed service (the Qt one until another is installed).
TMessageService& Messages();
// Installs a service (not owned; nullptr puts the Qt one back) and returns
// the previous one, or nullptr when that was the Qt one.
TMessageService* SetMessageService(TMessageService* service);

// Installs a service for a scope and puts the previous one back.
class TMessageServiceScope {
public:
  explicit TMessageServiceScope(TMessageService& service) : previous_(SetMessageService(&service)) {}
  ~TMessageServiceScope() { SetMessageService(previous_); }
  TMessageServiceScope(const TMessageServiceScope&) = delete;
  TMessageServiceScope& operator=(const TMessageServiceScope&) = delete;

private:
  TMessageService* previous_;
};

// The application title that captions shell messages and shown errors.
const std::string& ApplicationTitle();
void SetApplicationTitle(const std::string& title);

// The caption a message dialog of the type carries: "Warning", "Error",
// "Information", "Confirm", or the application title for mtCustom.
std::string MessageDlgCaption(TMsgDlgType type);

// A message dialog captioned by its type; returns the button pressed.
TModalResult MessageDlg(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons,
                        TMsgDlgButtons defaultButton = 0, int helpContext = 0);
// A message box with its own caption.
TModalResult MessageBox(const std::string& text, const std::string& caption, TMsgDlgType type, TMsgDlgButtons buttons,
                        TMsgDlgButtons defaultButton = 0);
// An information box captioned with the application title, OK only.
void ShowMessage(const std::string& text);
// The input box; returns the typed value, or defaultValue when cancelled.
std::string InputBox(const std::string& caption, const std::string& prompt, const std::string& defaultValue);
bool InputQuery(const std::string& caption, const std::string& prompt, std::string& value);

// The login dialog as the session component's login hook calls it.
using TLoginDialogFunc =
    std::function<bool(const std::string& databaseName, std::string& userName, std::string& password)>;
// The "Database Login" dialog of the installed service, for registering at
// the session component's registration point for its default login dialog.
TLoginDialogFunc DefaultLoginDialog();

// Shows an exception as the application's default handler does: its message
// in an error box captioned with the application title. EAbort shows nothing.
void ShowException(std::exception_ptr e) noexcept;

// Runs action; an exception ends it there and is shown (EAbort silently).
// Returns whether the action completed. Never throws.
template <typename Action>
bool Guard(Action&& action) noexcept {
  try {
    std::forward<Action>(action)();
    return true;
  } catch (...) {
    ShowException(std::current_exception());
    return false;
  }
}

// Points the dataset layer's application exception hook at ShowException.
void InstallApplicationExceptionHandler();

// The program's application object: an exception that escapes an event
// handler is caught in notify and shown, so it never crosses the event loop.
// Creating it installs the dataset layer's exception hook (above).
class TApplication : public QApplication {
public:
  TApplication(int& argc, char** argv);
  bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace plat
