// The contact dialog of vendors (frmVContact) and of customers (frmCContact):
// one person at the owner with names, job title, phones, e-mail and notes.
// Its caption names the contact and the owner; a dial button beside each
// phone and a mail button beside the e-mail are enabled while their field is
// filled. On OK every open entry dialog of the same owner goes to the saved
// contact. Modeless, created for each New or Edit, freed when closed. GUI
// thread only.
#pragma once

#include <QWidget>
#include <array>
#include <cstdint>
#include <string>

#include "app/ledger/RecordDialog.h"
#include "app/payables/EntryBoxes.h"

class QAction;
class QPushButton;

namespace plat {
class TDataSet;
class TDBEdit;
class TDBMemo;
}  // namespace plat

namespace qv7 {

// Whose contacts a contact dialog keeps.
struct TContactKind {
  const char* Table;        // "VContact"
  const char* OwnerField;   // "VendorID"
  const char* OwnerWindow;  // "frmVendor": the owner's entry dialogs are named so or so + "_" + a number
};
extern const TContactKind kVendorContacts;

// What the contact and ship-to dialogs ask of an open entry dialog of
// their owner.
class TOwnerWindow {
public:
  virtual ~TOwnerWindow() = default;
  // The owner shown (0: none yet).
  virtual std::int32_t OwnerID() const = 0;
  // Goes to row Id of the page that lists the owner's rows of Table ("VContact").
  virtual void LocateRow(const std::string& table, std::int32_t id) = 0;
};

// Every open top-level window named Window or beginning with Window + "_"
// that shows OwnerID goes to row Id of its page on Table; a window that
// cannot keeps its row.
void PositionOwnerWindows(const std::string& window, const std::string& table, std::int32_t ownerID, std::int32_t id);

// "FirstName LastName" when both are set, otherwise the one that is.
std::string ContactFullName(const std::string& firstName, const std::string& lastName);
// Adds the calculated FullName (60) to a closed contacts table.
void AddContactFullName(plat::TDataSet& contacts);

// Hands Name and Number to the shared dialer, shown modally; nothing when
// the program has no dialer.
void DialNumber(const std::string& name, const std::string& number);
// Opens "mailto:" + Address through the desktop.
void OpenMail(const std::string& address);

class TContactDialog : public TRecordDialog {
public:
  TContactDialog(TfrmQV7& main, const TContactKind& kind);

  // Set by the opener: the owner's name (for the caption) and the owner
  // of a new contact.
  std::string OwnerName;
  std::int32_t OwnerID = 0;

  bool EditContact(std::int32_t contactID);
  // The dial buttons in the order business 1, business 2, cellular, pager, home.
  void btnDialClick(std::size_t phone);
  void btnMailClick();
  void popWordWrapClick();

  QPushButton* DialButton(std::size_t phone) const { return dial_[phone]; }
  QPushButton* btnMail() const { return btnMail_; }
  plat::TDBEdit* Edit(const char* field) const;

protected:
  void CheckBeforePost() override;
  void DuplicateKey() override;
  void DataChanged() override;
  void showEvent(QShowEvent* event) override;

private:
  std::array<QPushButton*, 5> dial_{};
  QPushButton* btnMail_ = nullptr;
  TNotesPage notes_;
};

class TfrmVContact : public TContactDialog {
public:
  explicit TfrmVContact(TfrmQV7& main) : TContactDialog(main, kVendorContacts) {}
};

}  // namespace qv7
