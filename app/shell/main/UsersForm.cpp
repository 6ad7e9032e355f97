/*
 * Lists the users in a read-only grid over the main window's shared users table and opens a
 * TfrmUser dialog to add or change one. Each dialog works on a separate table, so after a store
 * its OnStored call refreshes the shared table and moves the grid to that user. The menu, the
 * buttons, the grid's context menu and its keys all lead to the same click methods. Closing the
 * window first closes the open dialogs, any of which can refuse, and then asks the main window.
 */
#include "app/shell/main/UsersForm.h"

#include <QAction>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/shell/main/ModuleCommands.h"
#include "app/shell/main/QV7Form.h"
#include "app/shell/main/ShellServices.h"
#include "app/shell/main/UserForm.h"
#include "engine/components/KESTRODataSet.h"
#include "engine/library/system/Exception.h"
#include "platform/data/DataSet.h"
#include "platform/data/DataSource.h"
#include "platform/ui/DBGrid.h"
#include "platform/ui/FormSupport.h"
#include "platform/ui/TextBoundary.h"

namespace qv7 {

namespace {

constexpr int kHelpContext = 470;

// Raises when the main window has no users table, so callers can use the reference without a test.
plat::TDataSet& UsersOf(TfrmQV7& main) {
  if (!main.tblUsers)
    throw kestro::Exception("The users table cannot be opened by this build.");
  return *main.tblUsers;
}

}  // namespace

TfrmUsers::TfrmUsers(TfrmQV7& main) : main_(main) {
  setWindowTitle(QStringLiteral("Security"));
  plat::TDataSet& users = UsersOf(main_);
  if (!users.Active())
    users.Open();
  // The handlers sit on a table that belongs to the main window and capture this window, so the
  // destructor has to take them off again.
  users.OnDeleteError = [this](plat::TDataSet& ds, plat::EDatabaseError& e, plat::TDataAction& action) {
    main_.EditError(ds, e, action);
  };
  users.BeforeDelete = [this](plat::TDataSet&) { main_.tblUsersBeforeDelete(); };

  auto* layout = new QVBoxLayout(this);
  auto* menu = new QMenuBar(this);
  menu->setObjectName(QStringLiteral("MainMenu1"));
  layout->setMenuBar(menu);
  // Returns the action so that the caller can add a shortcut, as Refresh does with F5. The handler
  // is copied into the connection because the parameter ends with this call.
  auto item = [&](QMenu* parent, const char* name, const char* caption, auto handler) {
    QAction* action = parent->addAction(QString::fromLatin1(caption));
    action->setObjectName(QString::fromLatin1(name));
    connect(action, &QAction::triggered, this, [handler] { plat::Guard(handler); });
    return action;
  };
  QMenu* file = menu->addMenu(QStringLiteral("&File"));
  item(file, "mnuExit", "E&xit", [this] { close(); });
  QMenu* records = menu->addMenu(QStringLiteral("&Records"));
  item(records, "mnuNew", "&New", [this] { NewClick(); });
  item(records, "mnuEdit", "&Edit", [this] { EditClick(); });
  item(records, "mnuDelete", "&Delete", [this] { DeleteClick(); });
  QMenu* view = menu->addMenu(QStringLiteral("&View"));
  item(view, "mnuRefresh", "&Refresh", [this] { RefreshClick(); })->setShortcut(Qt::Key_F5);
  QMenu* help = menu->addMenu(QStringLiteral("&Help"));
  item(help, "mnuSecurityHelp", "Security &Help", [] { Desktop().ShowHelp(kHelpContext); });

  auto* bar = new QHBoxLayout;
  auto button = [&](const char* name, const char* caption, auto handler) {
    auto* b = new QPushButton(QString::fromLatin1(caption), this);
    b->setObjectName(QString::fromLatin1(name));
    connect(b, &QPushButton::clicked, this, [handler] { plat::Guard(handler); });
    bar->addWidget(b);
  };
  button("btnNew", "New", [this] { NewClick(); });
  button("btnEdit", "Edit", [this] { EditClick(); });
  button("btnDelete", "Delete", [this] { DeleteClick(); });
  bar->addStretch();
  layout->addLayout(bar);

  // The list of users: a read-only grid of one column, "User", over the
  // main window's users table.
  dsUsers_ = std::make_unique<plat::TDataSource>();
  dsUsers_->SetDataSet(&users);
  grid_ = new plat::TDBGrid(this);
  grid_->setObjectName(QStringLiteral("DBGrid1"));
  grid_->SetOptions(plat::dgTitles | plat::dgColLines | plat::dgRowLines | plat::dgRowSelect |
                    plat::dgAlwaysShowSelection);
  grid_->SetReadOnly(true);
  grid_->AddColumn("UserName").SetTitle("User");
  grid_->SetDataSource(dsUsers_.get());
  grid_->setContextMenuPolicy(Qt::ActionsContextMenu);
  // The context menu reuses the menu bar's actions, found by object name, so the menu must be
  // built first and these names must match.
  for (const char* name : {"mnuNew", "mnuEdit", "mnuDelete"})
    grid_->addAction(findChild<QAction*>(QString::fromLatin1(name)));
  grid_->OnDblClick = [this](plat::TDBGrid&) { EditClick(); };
  grid_->OnKeyPress = [this](plat::TDBGrid&, char& key) {
    if (key == '\r') {
      // Zeroed so that Enter counts as used up and only opens the dialog.
      key = 0;
      EditClick();
    }
  };
  layout->addWidget(grid_);
  plat::PrepareWindow(this, ScreenScale);
}

TfrmUsers::~TfrmUsers() {
  // The data source is a member and goes before QWidget deletes the grid, so the grid must let go
  // of it here.
  grid_->SetDataSource(nullptr);
  if (main_.tblUsers) {
    main_.tblUsers->BeforeDelete = nullptr;
    main_.tblUsers->OnDeleteError = nullptr;
  }
}

// Empty when the table is closed or has no rows; EditClick then starts a new user and DeleteClick
// does nothing.
std::string TfrmUsers::CurrentUserName() const {
  plat::TDataSet& users = UsersOf(main_);
  return users.Active() && !users.IsEmpty() ? users.FieldByName("UserName")->AsString() : std::string();
}

void TfrmUsers::GoTo(const std::string& userName) {
  plat::TDataSet& users = UsersOf(main_);
  // A user who is no longer there sends the list to its first row.
  if (!users.Locate("UserName", plat::Variant(userName), 0))
    users.First();
}

TfrmUser* TfrmUsers::OpenDialog() {
  std::unique_ptr<plat::TDataSet> table = main_.NewUsersTable ? main_.NewUsersTable() : nullptr;
  if (!table)
    throw kestro::Exception("The users table cannot be opened by this build.");
  auto* dialog = new TfrmUser(main_, std::move(table));
  // Captures this window, which is why FormCloseQuery closes the dialogs before the window may go.
  dialog->OnStored = [this](const std::string& userName) {
    UsersOf(main_).Refresh();
    GoTo(userName);
    grid_->setFocus();
  };
  // Not an owning list: a dialog deletes itself on closing, and its guarded pointer then turns
  // null.
  dialogs_.emplace_back(dialog);
  return dialog;
}

TfrmUser* TfrmUsers::NewClick() {
  TfrmUser* dialog = nullptr;
  {
    // The block ends the hourglass before the dialog is shown.
    plat::TCursorGuard hourglass;
    dialog = OpenDialog();
    try {
      dialog->NewUser();
    } catch (...) {
      // A dialog that was never shown gets no close to delete it, so it is freed by hand before
      // the error goes on.
      delete dialog;
      throw;
    }
  }
  dialog->show();
  return dialog;
}

TfrmUser* TfrmUsers::EditClick() {
  const std::string name = CurrentUserName();
  if (name.empty())
    return NewClick();
  TfrmUser* dialog = OpenDialog();
  dialog->EditUser(name);
  dialog->show();
  return dialog;
}

void TfrmUsers::DeleteClick() {
  const std::string name = CurrentUserName();
  if (name.empty())
    return;
  plat::TDataSet& users = UsersOf(main_);
  // Finds the row by name once more, so that the delete hits the user just read; if the row is
  // gone, nothing is deleted.
  if (!users.Locate("UserName", plat::Variant(name), 0))
    return;
  users.Delete();
  if (auto* engineTable = dynamic_cast<kestro::TKESTRODataSet*>(&users))
    engineTable->FlushBuffers();
}

void TfrmUsers::RefreshClick() { UsersOf(main_).Refresh(); }

// Returns a copy, so FormCloseQuery can close dialogs while it walks the result.
std::vector<TfrmUser*> TfrmUsers::UserDialogs() const {
  std::vector<TfrmUser*> open;
  for (const QPointer<TfrmUser>& dialog : dialogs_)
    if (dialog && dialog->isVisible())
      open.push_back(dialog.data());
  return open;
}

bool TfrmUsers::FormCloseQuery() {
  // The first dialog that refuses stops the closing; those closed before it stay closed.
  for (TfrmUser* dialog : UserDialogs())
    if (!dialog->close())
      return false;
  // Qt deletes a closed dialog later, from the event loop, so its pointer may not be null yet; the
  // visibility test drops it all the same.
  std::erase_if(dialogs_, [](const QPointer<TfrmUser>& dialog) { return dialog.isNull() || !dialog->isVisible(); });
  return main_.CanExitSecurity();
}

void TfrmUsers::closeEvent(QCloseEvent* event) {
  // Starts as false, so a query that raises leaves the window open.
  bool mayClose = false;
  plat::Guard([&] { mayClose = FormCloseQuery(); });
  if (mayClose)
    event->accept();
  else
    event->ignore();
}

void TfrmUsers::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The grid is sized to twelve rows on the first showing only, which keeps a size the user chose
  // later; the move to the first user happens at each showing.
  if (!shown_) {
    shown_ = true;
    grid_->SizeToRows(12);
  }
  plat::Guard([&] { UsersOf(main_).First(); });
}

void RegisterSecurityWindow(TfrmQV7& main) {
  // The factory keeps a reference to the main window, which therefore has to outlive the
  // registration.
  RegisterWindow("frmUsers", [&main]() -> QWidget* { return new TfrmUsers(main); });
}

}  // namespace qv7
