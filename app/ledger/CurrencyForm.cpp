/*
 * Edits one currency on two tabs, its name and rate on the first and its GL accounts on the
 * second. A single slot table drives the fields, lookups, boxes, combos and buttons, and a slot's
 * index means the same account everywhere. The chart of accounts is the shared one of the lookup
 * module, which must exist before the dialog is made. An account is checked against the chart when
 * its field is set and again before saving, since the chart may have changed in between.
 */
#include "app/ledger/CurrencyForm.h"

#include <QEvent>
#include <QGridLayout>
#include <QFormLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

#include "app/ledger/AccountNumberBoxes.h"
#include "app/ledger/EntrySupport.h"
#include "app/ledger/GLAccountsForm.h"
#include "app/shell/main/LookUpsData.h"
#include "app/shell/main/QV7Form.h"
#include "engine/components/KESTROSession.h"
#include "engine/components/KESTROTable.h"
#include "platform/data/DataSource.h"
#include "platform/data/Field.h"
#include "platform/data/StandardFields.h"
#include "platform/ui/DBControls.h"
#include "platform/ui/DBLookupComboBox.h"
#include "platform/ui/Messages.h"
#include "platform/ui/TextBoundary.h"

namespace qv7 {

namespace {

constexpr int kHelpContext = 430;

// Raises a clear error in place of a null dereference; the constructor calls it before using any
// other lookup object.
kestro::TKESTROTable& Chart() {
  if (!dmLookUps)
    throw std::logic_error("The currency window needs the lookup data module");
  return *dmLookUps->tblGLAccnt;
}

std::unique_ptr<kestro::TKESTROTable> CurrencyTable(TfrmQV7& main) {
  auto table = LedgerTable(main.Database(), "tblCurrency", "Currency.DAT");
  AddSchemaFields(*table,
                  "Currency", "CurrencyID;CurrencyName;ExchangeRate;GainLossExchangeGLAccntID;APGLAccountID;"
                  "APDiscGLAccountID;ARGLAccountID;ARDiscGLAccountID;DfltWriteOffGLAccountID");
  table->SetIndexName("CurrencyName1");
  return table;
}

}  // namespace

// Positions matter: boxes_ and combos_ are indexed by them, and CheckBeforePost names slots by
// number, such as 1 for gain/loss and 5 for write-offs. Reordering the rows means changing those
// numbers and the tooltip test in the constructor too.
const std::array<TCurrencyAccount, 6>& CurrencyAccounts() {
  static const std::array<TCurrencyAccount, 6> kSlots = {{
      {"APGLAccountID", "APGLAccount", "Accounts Payable:", "editAPGLAccount", "cboAPGLAccount", "btnAPGLAccount"},
      {"GainLossExchangeGLAccntID", "GainLossExchangeGLAccount", "Gain/Loss on Exchange:",
       "editGainLossExchangeGLAccount", "cboGainLossExchangeGLAccount", "btnGainLossExchangeGLAccount"},
      {"ARGLAccountID", "ARGLAccount", "Accounts Receivable:", "editARGLAccount", "cboARGLAccount", "btnARGLAccount"},
      {"APDiscGLAccountID", "APDiscGLAccount", "AP Discounts:", "editAPDiscGLAccount", "cboAPDiscGLAccount",
       "btnAPDiscGLAccount"},
      {"ARDiscGLAccountID", "ARDiscGLAccount", "AR Discounts:", "editARDiscGLAccount", "cboARDiscGLAccount",
       "btnARDiscGLAccount"},
      {"DfltWriteOffGLAccountID", "DfltWriteOffGLAccount", "Default AR Write-offs:", "editDfltWriteOffGLAccount",
       "cboDfltWriteOffGLAccount", "btnDfltWriteOffGLAccount"},
  }};
  return kSlots;
}

TfrmCurrency::TfrmCurrency(TfrmQV7& main) : TRecordDialog(main, CurrencyTable(main), "CurrencyID") {
  setWindowTitle(QStringLiteral("Currency"));
  kestro::TKESTROTable& chart = Chart();
  if (!chart.Active())
    chart.Open();
  // Without strict change detection the open chart may hold old rows, so it is reread before
  // accounts are chosen from it.
  if (!main_.Session().StrictChangeDetection())
    chart.Refresh();
  for (const TCurrencyAccount& slot : CurrencyAccounts()) {
    // An empty account passes, because whether it is required is decided only when saving. The
    // validator fetches the chart anew through Chart() and so captures nothing from the
    // constructor.
    table_->FieldByName(slot.Field)->OnValidate = [](plat::TField& field) {
      if (!field.IsNull() && !Chart().Locate("GLAccountID", plat::Variant(field.AsInteger()), 0))
        throw plat::Exception("GL Account not found");
    };
    // Gives the account's number for the stored id; the number boxes are later bound to this field
    // together with the id field.
    auto* lookup = table_->AddField<plat::TStringField>(slot.LookupField, plat::fkLookup, 10);
    lookup->SetLookupDataSet(&chart);
    lookup->SetKeyFields(slot.Field);
    lookup->SetLookupKeyFields("GLAccountID");
    lookup->SetLookupResultField("GLAccount");
  }
  table_->FieldByName("ExchangeRate")->SetDisplayLabel("Exchange Rate");
  // A new currency gets its id only at the moment of posting, and an edited one keeps the id it
  // has.
  table_->BeforePost = [this](plat::TDataSet& ds) {
    if (ds.State() == plat::dsInsert)
      ds.FieldByName("CurrencyID")->SetAsInteger(NextID());
  };
  // The validators, lookup fields and BeforePost are in place before the table opens, so they
  // already hold for the first record.
  OpenTable();

  auto* general = new QWidget(pages_);
  auto* form = new QFormLayout(general);
  editName_ = new plat::TDBEdit(general);
  editName_->setObjectName(QStringLiteral("editCurrencyName"));
  editName_->SetDataSource(source_.get());
  editName_->SetDataField("CurrencyName");
  form->addRow(QStringLiteral("Name:"), editName_);
  editRate_ = new plat::TDBEdit(general);
  editRate_->setObjectName(QStringLiteral("editExchangeRate"));
  editRate_->setToolTip(QStringLiteral("Factor by which to multiply foreign amount"));
  editRate_->SetDataSource(source_.get());
  editRate_->SetDataField("ExchangeRate");
  form->addRow(QStringLiteral("Exchange Rate:"), editRate_);
  pages_->addTab(general, QStringLiteral("General"));

  auto* accounts = new QWidget(pages_);
  auto* grid = new QGridLayout(accounts);
  // The focus test runs when a box is left, not now; btnCancel_ is tested for null because the
  // button need not exist yet.
  numbers_ = new TAccountNumberBoxes(*table_, [this] { return btnCancel_ && btnCancel_->hasFocus(); }, this);
  for (std::size_t i = 0; i < CurrencyAccounts().size(); ++i) {
    const TCurrencyAccount& slot = CurrencyAccounts()[i];
    // Each slot takes two grid rows, the label above its controls: slot 2 has its label in row 4
    // and its box, combo and button in row 5.
    const int row = static_cast<int>(i) * 2;
    grid->addWidget(new QLabel(QString::fromLatin1(slot.Label), accounts), row, 0, 1, 3);
    boxes_[i] = numbers_->Add(accounts, slot.Field, slot.LookupField, slot.Edit);
    if (i == 1)
      boxes_[i]->setToolTip(QStringLiteral("Gain/Loss on Foreign Exchange"));
    grid->addWidget(boxes_[i], row + 1, 0);
    combos_[i] = new plat::TDBLookupComboBox(accounts);
    combos_[i]->setObjectName(QString::fromLatin1(slot.Combo));
    combos_[i]->SetListSource(dmLookUps->dsGLAccnt);
    combos_[i]->SetKeyField("GLAccountID");
    combos_[i]->SetListField("AccountName");
    combos_[i]->SetDataSource(source_.get());
    combos_[i]->SetDataField(slot.Field);
    grid->addWidget(combos_[i], row + 1, 1);
    auto* button = new QPushButton(QStringLiteral("..."), accounts);
    button->setObjectName(QString::fromLatin1(slot.Button));
    // The index is captured by value, since the loop variable is gone by the time the button is
    // clicked.
    connect(button, &QPushButton::clicked, this, [this, i] { plat::Guard([&] { btnAccountClick(i); }); });
    grid->addWidget(button, row + 1, 2);
  }
  pages_->addTab(accounts, QStringLiteral("GL Accounts"));
  FinishLayout(kHelpContext);
}

void TfrmCurrency::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  pages_->setCurrentIndex(0);
  editName_->setFocus();
}

// Changes reported before the name box exists are ignored. "New Currency" stands only while the id
// is null and the name empty, so a typed name shows in the title before the first save.
void TfrmCurrency::DataChanged() {
  if (!editName_)
    return;
  const std::string name = table_->FieldByName("CurrencyName")->AsString();
  if (!table_->FieldByName("CurrencyID")->IsNull() || !name.empty())
    setWindowTitle(plat::ToQString(name));
  else
    setWindowTitle(QStringLiteral("New Currency"));
  numbers_->Refresh();
}

void TfrmCurrency::editAccountExit(std::size_t slot) { numbers_->Exit(slot); }

void TfrmCurrency::editAccountEscape(std::size_t slot) { numbers_->Escape(slot); }

void TfrmCurrency::btnAccountClick(std::size_t slot) {
  ShowGLAccounts(main_, table_->FieldByName(CurrencyAccounts()[slot].Field)->AsInteger());
}

// Runs in two passes: first the required fields, each with its tab index and the control to go to,
// then the existence of the chosen accounts. The write-off account is not required and is only
// looked up.
void TfrmCurrency::CheckBeforePost() {
  // An account id of 0 counts as missing, just like null.
  auto missing = [this](const char* field) {
    plat::TField* f = table_->FieldByName(field);
    return f->IsNull() || f->AsInteger() == 0;
  };
  Required(table_->FieldByName("CurrencyName")->AsString().empty(), 0, editName_, "Currency Name");
  Required(missing("APGLAccountID"), 1, boxes_[0], "AP Account");
  // The gain/loss account is demanded only with a rate other than 0; at rate 0 it may stay empty.
  Required(table_->FieldByName("ExchangeRate")->AsFloat() != 0 && missing("GainLossExchangeGLAccntID"), 1, boxes_[1],
           "Field 'Gain/Loss Exchange Account' must have a value if rate is entered");
  Required(missing("ARGLAccountID"), 1, boxes_[2], "AR Account");
  Required(missing("APDiscGLAccountID"), 1, boxes_[3], "AP Discounts GL Account");
  Required(missing("ARDiscGLAccountID"), 1, boxes_[4], "AR Discounts GL Account");
  // Another workstation may have deleted an account since it was chosen.
  kestro::TKESTROTable& chart = Chart();
  if (!main_.Session().StrictChangeDetection())
    chart.Refresh();
  // Slot numbers in checking order: AP, AP discounts, AR, AR discounts, write-offs, gain/loss.
  // With several accounts deleted, the first in this order is the one reported.
  const std::size_t order[] = {0, 3, 2, 4, 5, 1};
  for (std::size_t slot : order) {
    plat::TField* field = table_->FieldByName(CurrencyAccounts()[slot].Field);
    if (field->IsNull())
      continue;
    if (!chart.Locate("GLAccountID", plat::Variant(field->AsInteger()), 0)) {
      // The accounts tab is brought forward first, as the box to be focused lies on it and the
      // user may be saving from the General tab.
      pages_->setCurrentIndex(1);
      boxes_[slot]->setFocus();
      throw plat::Exception("GL Account no longer exists");
    }
  }
}

// The name box is on the first tab, so that tab is selected before the focus moves.
void TfrmCurrency::DuplicateKey() {
  pages_->setCurrentIndex(0);
  editName_->setFocus();
  throw plat::Exception("Currency Name must be unique");
}

}  // namespace qv7
