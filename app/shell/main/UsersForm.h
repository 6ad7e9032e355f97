// The Security window frmUsers: the list of the company's users over the
// main window's users table, with New, Edit and Delete. Modeless, one
// instance; closing hides it. It may close only when no user dialog it
// opened stays open (each is asked to close first, with its save question)
// and some user then holds the Security right: a dialog that outlived the
// list could otherwise store a last user without it and lock everyone out.
// GUI thread only.
#pragma once

#include <QPointer>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

namespace plat {
class TDataSource;
class TDBGrid;
}  // namespace plat

namespace qv7 {

class TfrmQV7;
class TfrmUser;

class TfrmUsers : public QWidget {
public:
  // Opens the main window's users table when it is closed. Raises when the
  // main window has no users table.
  explicit TfrmUsers(TfrmQV7& main);
  ~TfrmUsers() override;

  // The current user's name (the grid's row of the users table); empty
  // when there are no users.
  std::string CurrentUserName() const;

  // A new user in a user dialog.
  TfrmUser* NewClick();
  // The current user in a user dialog (a new one when the list is empty).
  TfrmUser* EditClick();
  // Deletes the current user after the table's question; flushes the table.
  void DeleteClick();
  // F5: the users table read again.
  void RefreshClick();
  // Closes the open user dialogs (each may ask to save; one that stays
  // open keeps the list open), then the exit rule of security.
  bool FormCloseQuery();

  plat::TDBGrid* DBGrid1() const { return grid_; }
  // The user dialogs opened here that are still open.
  std::vector<TfrmUser*> UserDialogs() const;

protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;

private:
  TfrmUser* OpenDialog();
  void GoTo(const std::string& userName);

  TfrmQV7& main_;
  std::unique_ptr<plat::TDataSource> dsUsers_;
  plat::TDBGrid* grid_ = nullptr;
  std::vector<QPointer<TfrmUser>> dialogs_;
  bool shown_ = false;
};

// Registers the Security window for the main window's Security command.
void RegisterSecurityWindow(TfrmQV7& main);

}  // namespace qv7
