// The module commands of the main window's menus and toolbar: each checks
// the user's right, then brings up its module's window. The commands are
// rows of data run by five routines, one per kind: list windows (one
// instance, brought back unfiltered), simple windows, report windows, modal
// tools, and lists that first ask their filter window. The business modules
// register their windows by component name ("frmVendors"); a command whose
// window is not registered stops after its right check. GUI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

class QWidget;

namespace plat {
class TDataSet;
}

namespace qv7 {

class TfrmQV7;

// What the commands touch of a business window besides the window itself
// and its menu items (found as children by name: "mnuFilter",
// "mnuOutstanding", "mnuWorkSheets", "mnuQuotes") and its combo box
// "cboSubaccount". A window implements what its command rows name; the rest
// is never called for it.
class TModuleWindow {
public:
  virtual ~TModuleWindow() = default;
  // List windows: caption and first row again (also on first show).
  virtual void FormShow() {}
  // Filter windows: clear the filter settings.
  virtual void btnResetClick() {}
  // Filter windows opened from a customer or vendor list: that party
  // chosen (after the reset).
  virtual void SetPartyID(std::int32_t) {}
  // Bank book and bank reconciliation: select the default currency's bank.
  virtual void SetDefaultBankID() {}
  // Bank book and bank reconciliation opened from the bank list: that bank.
  virtual void SetBankID(std::int32_t) {}
  // GL accounts: show the chart or the subaccount list cboSubaccount names.
  virtual void cboSubaccountChange() {}
  // The window's table or query component of that name, or null.
  virtual plat::TDataSet* DataSetNamed(const std::string&) { return nullptr; }
  // The SQL lines of the query component of that name, or null.
  virtual std::vector<std::string>* SqlOf(const std::string&) { return nullptr; }
  // The range and the index of a table component (GL history).
  virtual void CancelRange(const std::string&) {}
  virtual std::string IndexName(const std::string&) { return {}; }
  virtual void SetIndexName(const std::string&, const std::string&) {}
};

// Makes a window of a registered component name. The window is a top-level
// widget owned by the application (no parent); the modal and filter
// windows are QDialogs.
using TWindowFactory = std::function<QWidget*()>;

// Registers (or replaces) the window of a component name; an empty factory
// removes it.
void RegisterWindow(const std::string& componentName, TWindowFactory create);
bool WindowRegistered(const std::string& componentName);

// The window of a registered component name, found among the open windows
// or created (and named); null when it neither exists nor is registered.
QWidget* FindOrCreateModuleWindow(const std::string& componentName);
// Shows a module window as the commands do: restored when minimised, its
// FormShow run again when it is already visible, brought to the front.
void ShowModuleWindow(QWidget* window);

enum class TCommandKind { List, Simple, Report, Modal, FilterFirst };

// How a list command resets its window's view (step 5 of a list command).
enum class TListView {
  Unfiltered,   // uncheck Filter and the Uncheck items; the table unfiltered
  Outstanding,  // Filter unchecked, Outstanding checked, table filtered "Owing <> 0"
  QueryLine,    // uncheck Filter; the query's SQL line 11 emptied, reopened
  Subaccounts,  // GL accounts: the chart shown again, then Unfiltered
  History,      // GL history: range cancelled, its index, refreshed, unfiltered
};

// What a simple command does between finding its window and showing it.
enum class TExtraStep { None, DefaultBank };

struct TModuleCommand {
  const char* Name;  // the handler's name, as CommandOf gives it ("mnuVendorsClick")
  TCommandKind Kind;
  const char* Right;              // empty: no right check
  const char* Caption;            // empty: the refusal names the right itself
  const char* Window;             // component name ("frmVendors")
  const char* FilterWindow = "";  // list and filter-first commands
  const char* Table = "";         // the list's main table or query
  const char* Refresh = "";       // the table refreshed when the window exists
  TListView View = TListView::Unfiltered;
  std::vector<const char*> Uncheck = {};  // view items unchecked besides Filter
  TExtraStep Extra = TExtraStep::None;
  bool RefreshNewWindow = false;  // refresh Table of a new window (not with strict change detection)
};

// Every command, in menu order.
std::span<const TModuleCommand> ModuleCommands();
const TModuleCommand* FindModuleCommand(const std::string& name);

// Runs the command of that name for the main window (its right check,
// hourglass and window). An unknown name does nothing. Errors other than
// those of the refresh and reset steps propagate to the caller.
void RunModuleCommand(TfrmQV7& main, const std::string& name);

}  // namespace qv7
