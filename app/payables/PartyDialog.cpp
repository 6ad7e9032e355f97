/*
 * Runs a record dialog for one party, with the table, field and window names taken from the kind.
 * The constructor adds the fields and table handlers, opens the table and then builds the address
 * page. A new row passes through NewRecordDefaults, which draws its number and identifier from the
 * counter; NumberIfNeeded is the second chance for a row that got none. DataChanged keeps the
 * caption and buttons in step with the row.
 */
#include "app/payables/PartyDialog.h"

#include <QGridLayout>
#include <QPushButton>
#include <QTabWidget>

#include "app/ledger/EntrySupport.h"
#include "app/ledger/PostingLines.h"
#include "app/payables/EntryBoxes.h"
#include "app/payables/PartyList.h"
#include "app/payables/VendorRecord.h"
#include "app/shell/main/LookUpsData.h"
#include "app/shell/main/QV7Form.h"
#include "app/shell/main/ShellServices.h"
#include "engine/components/KESTROTable.h"
#include "platform/data/Field.h"
#include "platform/ui/DBControls.h"
#include "platform/ui/Messages.h"
#include "platform/ui/TextBoundary.h"

namespace qv7 {

namespace {

// One count serves dialogs of all kinds and only goes up, so a name is not used again after its
// dialog closes. It has no lock, which holds only while dialogs are made on the GUI thread.
int partyWindowCount = 0;

}  // namespace

TPartyDialog::TPartyDialog(TfrmQV7& main, const TPartyDialogKind& kind)
    : TRecordDialog(main, LedgerTable(main.Database(), std::string("tbl") + kind.Table, std::string(kind.Table) + ".DAT"),
                    kind.KeyField),
      kind_(kind) {
  setObjectName(QString::fromLatin1(kind_.Window) + QStringLiteral("_") + QString::number(++partyWindowCount));
  setWindowTitle(QString::fromLatin1(kind_.Caption));
  AddSchemaFields(*table_, kind_.Table, kind_.Fields);
  table_->OnNewRecord = [this](plat::TDataSet& ds) { NewRecordDefaults(ds); };
  // Kept from before the edit, because the validation below runs when the field is already being
  // given another currency.
  table_->BeforeEdit = [this](plat::TDataSet& ds) { currencyBeforeEdit_ = ds.FieldByName("CurrencyID")->AsVariant(); };
  table_->FieldByName("CurrencyID")->OnValidate = [this](plat::TField& field) {
    GuardCurrencyChange(*table_, field, currencyBeforeEdit_, [&] {
      // The counter is made at the first count asked for and kept for later ones, so a dialog
      // whose currency is left alone need not create it.
      if (!invoices_)
        invoices_ = std::make_unique<TRowCounter>(main_.Database(), kind_.Invoices, kind_.KeyField);
      return invoices_->Count(CurrentID());
    });
  };
  table_->FieldByName("WebPage")->OnSetText = [this](plat::TField& field, const std::string& text) {
    // Emptied text becomes null and does not reach WebPageToStore.
    if (text.empty())
      field.Clear();
    else
      field.SetAsString(kind_.WebPageToStore(text));
  };
  OnStored = [this](std::int32_t id) { PositionListOn(kind_.List, kind_.ListTable, kind_.KeyField, id); };
  // Opened only now, with the fields and handlers in place. The buttons do not exist yet, which
  // DataChanged has to allow for.
  OpenTable();

  auto* address = new QWidget(pages_);
  auto* grid = new QGridLayout(address);
  const TAddressButtons buttons =
      AddAddressBoxes(grid, source_.get(), kind_.NumberLabel, kind_.NumberField, kind_.NameField);
  btnDial_ = buttons.Dial;
  btnMail_ = buttons.Mail;
  btnWebPage_ = buttons.WebPage;
  connect(btnDial_, &QPushButton::clicked, this, [this] { plat::Guard([&] { btnDialClick(); }); });
  connect(btnMail_, &QPushButton::clicked, this, [this] { plat::Guard([&] { btnMailClick(); }); });
  connect(btnWebPage_, &QPushButton::clicked, this, [this] { plat::Guard([&] { btnWebPageClick(); }); });
  pages_->addTab(address, QStringLiteral("Address"));
}

TPartyDialog::~TPartyDialog() = default;

std::int32_t TPartyDialog::CurrentID() const { return table_->FieldByName(kind_.KeyField)->AsInteger(); }

std::string TPartyDialog::Text(const char* field) const { return table_->FieldByName(field)->AsString(); }

plat::TDBEdit* TPartyDialog::Edit(const char* field) const {
  // Found by object name, such as "editVendorNo" for VendorNo; null when the dialog has no such
  // box.
  return findChild<plat::TDBEdit*>(QStringLiteral("edit") + QString::fromLatin1(field));
}

void TPartyDialog::NewRecordDefaults(plat::TDataSet& row) {
  // When no numbers could be taken, both fields stay unset and the new row still opens.
  if (const std::optional<TMasterNumbers> numbers =
          TakeMasterNumbers(main_.Database(), kind_.Counter, kind_.NextNumber, kind_.NextID, kVendorNumberTries)) {
    row.FieldByName(kind_.NumberField)->SetAsString(numbers->Number);
    row.FieldByName(kind_.KeyField)->SetAsInteger(numbers->ID);
  }
  if (main_.tblCompany && main_.tblCompany->Active() && !main_.tblCompany->IsEmpty()) {
    const std::int32_t currency = main_.tblCompany->FieldByName("DefaultCurrencyID")->AsInteger();
    // An identifier of 0 or less is no default currency, and the field is then left unset.
    if (currency > 0)
      row.FieldByName("CurrencyID")->SetAsInteger(currency);
  }
  row.FieldByName("Suspended")->SetAsBoolean(false);
  // Last, so that a subclass sees the values above and can replace them.
  NewDefaults(row);
}

void TPartyDialog::NumberIfNeeded() {
  if (!table_->FieldByName(kind_.KeyField)->IsNull())
    return;
  // Only the identifier of this draw is used. The number drawn with it is dropped, so whatever
  // stands in the number field is kept.
  const std::optional<TMasterNumbers> numbers =
      TakeMasterNumbers(main_.Database(), kind_.Counter, kind_.NextNumber, kind_.NextID, kVendorNumberTries);
  // Required must raise when numbers is empty, as the next line reads it without a test.
  Required(!numbers, 0, Edit(kind_.NumberField), kind_.NoID);
  table_->FieldByName(kind_.KeyField)->SetAsInteger(numbers->ID);
}

void TPartyDialog::DataChanged() {
  // btnWebPage_ is the last of the three buttons to be set, so once it is there the other two are
  // as well.
  if (!btnWebPage_)
    return;
  const std::string name = Text(kind_.NameField);
  // The "New ..." caption needs both an insert and an empty name; a stored row whose name is
  // cleared gets an empty caption instead.
  setWindowTitle(table_->State() == plat::dsInsert && name.empty() ? QString::fromLatin1(kind_.NewCaption)
                                                                   : plat::ToQString(name));
  btnDial_->setEnabled(!Text("Phone").empty());
  btnMail_->setEnabled(!Text("EMail").empty());
  btnWebPage_->setEnabled(!Text("WebPage").empty());
}

void TPartyDialog::DuplicateKey() {
  // The page with the number box comes to the front before the box is given the focus, and both
  // happen before the throw, which ends the method.
  pages_->setCurrentIndex(0);
  Edit(kind_.NumberField)->setFocus();
  throw plat::Exception(kind_.Unique);
}

void TPartyDialog::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  pages_->setCurrentIndex(0);
  if (plat::TDBEdit* number = Edit(kind_.NumberField))
    number->setFocus();
}

// The dial, mail and web page methods do not test for empty text; DataChanged disables their
// buttons in that case, so other callers must check for themselves.
void TPartyDialog::btnDialClick() { DialNumber(Text(kind_.NameField), Text("Phone")); }

void TPartyDialog::btnMailClick() { OpenMail(Text("EMail")); }

void TPartyDialog::btnWebPageClick() { Desktop().OpenWebPage(WebPageAddress(Text("WebPage"))); }

}  // namespace qv7
