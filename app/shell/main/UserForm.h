// The user dialog frmUser: one user's name, password and 50 rights, the
// rights grouped by module on pages with "&All" and "&None". Modeless,
// several may be open, each frees itself when it closes. It edits its own
// table on the company's Users table. The password box is masked and never
// shows the stored value: left empty it keeps it, typed it is stored as a
// salted key (Security.h). GUI thread only.
#pragma once

#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QLineEdit;
class QPushButton;
class QTabWidget;

namespace plat {
class TDBCheckBox;
class TDBEdit;
class TDataSet;
class TDataSource;
}  // namespace plat

namespace qv7 {

class TfrmQV7;

struct TRightBox {
  const char* Caption;
  const char* Field;
};
struct TRightsPage {
  const char* Caption;
  std::vector<TRightBox> Boxes;
};
// The nine pages of rights in tab order; every right appears once.
const std::vector<TRightsPage>& UserRightsPages();

class TfrmUser : public QWidget {
public:
  // Table: the dialog's own Users table, open or closed; owned.
  TfrmUser(TfrmQV7& main, std::unique_ptr<plat::TDataSet> table);
  ~TfrmUser() override;

  // Starts a new user (a new row, every right false).
  void NewUser();
  // Goes to the user of that name; false when it is not there.
  bool EditUser(const std::string& userName);

  // "&All" / "&None" of a page (0 = General): every right of it true / false.
  void btnAllClick(int page);
  void btnNoneClick(int page);
  // Stores the row (the typed password as its key) and closes. Raises
  // "Field 'User Name' must have a value" for an empty name and "User
  // already exists" for a taken one; the row stays in edit then.
  void btnOKClick();
  // Abandons the row's changes and closes.
  void btnCancelClick();
  // Whether the dialog may close: an edited row (or an inserted one with
  // changes) asks "Do you want to save changes?": Yes stores (a failure
  // keeps it open), No abandons, Cancel keeps it open.
  bool FormCloseQuery();

  // Called after a row was stored, with its user name (the list goes there).
  std::function<void(const std::string& userName)> OnStored;

  plat::TDataSet& tblUsers() const { return *table_; }
  plat::TDBEdit* editUserName() const { return editUserName_; }
  QLineEdit* editPassword() const { return editPassword_; }
  QTabWidget* PageControl1() const { return pages_; }
  plat::TDBCheckBox* CheckBox(const std::string& field) const;

protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;

private:
  void SetRights(int page, bool value);
  // Posts an edited or inserted row (OK without the closing); raises.
  void Store();
  void Abandon();
  void UpdateCaption();
  // The check before a row is stored: a user name is required.
  void dsUserUpdateData();

  TfrmQV7& main_;
  std::unique_ptr<plat::TDataSet> table_;
  std::unique_ptr<plat::TDataSource> dsUser_;
  QTabWidget* pages_ = nullptr;
  plat::TDBEdit* editUserName_ = nullptr;
  QLineEdit* editPassword_ = nullptr;
  std::vector<std::pair<std::string, plat::TDBCheckBox*>> boxes_;
  bool closing_ = false;
};

}  // namespace qv7
