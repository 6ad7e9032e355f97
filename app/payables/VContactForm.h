// The vendor contact dialog frmVContact: one person at a vendor with names,
// job title, phones, e-mail and notes. Its caption names the contact and
// the vendor; a dial button beside each phone and a mail button beside the
// e-mail are enabled while their field is filled. On OK every open vendor
// window of the same vendor goes to the saved contact. Modeless, created
// for each New or Edit, freed when closed. GUI thread only.
#pragma once

#include <QWidget>
#include <array>
#include <cstdint>
#include <string>

#include "app/ledger/RecordDialog.h"

class QAction;
class QPushButton;

namespace plat {
class TDataSet;
class TDBEdit;
class TDBMemo;
}  // namespace plat

namespace qv7 {

// What the contact dialog asks of an open vendor window.
class TVendorWindow {
public:
  virtual ~TVendorWindow() = default;
  // The vendor shown (0: none yet).
  virtual std::int32_t CurrentVendorID() const = 0;
  // Goes to the contact in the window's contacts grid (errors ignored).
  virtual void LocateContact(std::int32_t contactID) = 0;
};

// "FirstName LastName" when both are set, otherwise the one that is.
std::string ContactFullName(const std::string& firstName, const std::string& lastName);
// Adds the calculated FullName (60) to a closed contacts table.
void AddContactFullName(plat::TDataSet& contacts);

// Hands Name and Number to the shared dialer, shown modally; nothing when
// the program has no dialer.
void DialNumber(const std::string& name, const std::string& number);
// Opens "mailto:" + Address through the desktop.
void OpenMail(const std::string& address);

class TfrmVContact : public TRecordDialog {
public:
  explicit TfrmVContact(TfrmQV7& main);

  // Set by the opener: the vendor's name (for the caption) and the vendor
  // of a new contact.
  std::string VendorName;
  std::int32_t VendorID = 0;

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
  plat::TDBMemo* memoNotes_ = nullptr;
  QAction* popWordWrap_ = nullptr;
};

}  // namespace qv7
