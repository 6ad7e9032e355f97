#include "app/payables/PaymentHeader.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "app/ledger/EntrySupport.h"
#include "app/ledger/MasterList.h"
#include "app/payables/PartyList.h"
#include "app/shell/main/LookUpsData.h"
#include "app/shell/main/QV7Form.h"
#include "platform/data/DataSet.h"
#include "platform/data/DataSource.h"
#include "platform/data/DatabaseError.h"
#include "platform/data/Field.h"
#include "platform/ui/DBControls.h"
#include "platform/ui/DBLookupComboBox.h"
#include "platform/ui/Messages.h"
#include "platform/ui/TextBoundary.h"

namespace qv7 {

TPaymentHeader AddPaymentHeader(TfrmQV7& main, QWidget* window, QBoxLayout* layout, plat::TDataSource* source,
                                const TPaymentHeaderSpec& spec) {
  TPaymentHeader made;
  auto* header = new QGridLayout;
  auto edit = [&](const char* name, const char* field) {
    auto* box = new plat::TDBEdit(window);
    box->setObjectName(QString::fromLatin1(name));
    box->SetDataSource(source);
    box->SetDataField(field);
    return box;
  };
  int row = 0;
  auto place = [&](const char* caption, QWidget* box, int column) {
    header->addWidget(new QLabel(QString::fromLatin1(caption), window), row, column);
    header->addWidget(box, row, column + 1);
  };
  made.ChequeNo = edit("editChequeNo", "ChequeNo");
  place("Cheque no.:", made.ChequeNo, 0);
  made.Posted = new QLabel(QStringLiteral("POSTED"), window);
  made.Posted->setObjectName(QStringLiteral("lblPosted"));
  made.Posted->setStyleSheet(QStringLiteral("color: red; font-weight: bold"));
  header->addWidget(made.Posted, row, 4);
  made.Reconciled = new QLabel(QStringLiteral("Reconciled"), window);
  made.Reconciled->setObjectName(QStringLiteral("lblReconciled"));
  header->addWidget(made.Reconciled, row, 5);
  ++row;
  made.Date = edit(spec.DateBox, spec.DateField);
  place("Date:", made.Date, 0);
  auto* period = new QHBoxLayout;
  made.GLPeriod = edit("editGLPeriod", "GLPeriod");
  made.GLPeriod->setMaxLength(2);
  period->addWidget(made.GLPeriod);
  period->addWidget(edit("editGLYear", "GLYear"));
  header->addWidget(new QLabel(QStringLiteral("Period:"), window), row, 2);
  header->addLayout(period, row, 3);
  ++row;
  if (spec.Extra)
    place(spec.ExtraCaption, spec.Extra, 0);
  made.Amount = edit("editChequeAmount", "ChequeAmount");
  place("Amount:", made.Amount, 2);
  ++row;
  auto* party = new QHBoxLayout;
  made.PartyNo = new QLineEdit(window);
  made.PartyNo->setObjectName(QString::fromLatin1(spec.PartyBox));
  made.PartyNo->setMaxLength(10);
  made.PartyNo->installEventFilter(window);
  party->addWidget(made.PartyNo);
  if (spec.PartyList) {
    auto* combo = new plat::TDBLookupComboBox(window);
    combo->setObjectName(QString::fromLatin1(spec.PartyCombo));
    combo->SetListSource(spec.PartyList);
    combo->SetKeyField(spec.PartyField);
    combo->SetListField(spec.PartyListFields);
    combo->SetDataSource(source);
    combo->SetDataField(spec.PartyField);
    party->addWidget(combo);
  }
  auto* btnParty = new QPushButton(QStringLiteral("..."), window);
  btnParty->setObjectName(QString::fromLatin1(spec.PartyCombo).replace(0, 3, QStringLiteral("btn")));
  plat::TDataSet* payment = source->DataSet();
  const std::string partyField = spec.PartyField, command = spec.PartyCommand, list = spec.PartyWindow;
  QObject::connect(btnParty, &QPushButton::clicked, window, [&main, payment, partyField, command, list] {
    plat::Guard([&] {
      // As the main window's command: the list unfiltered, then on the
      // payment's party.
      const plat::TField* party = payment->FieldByName(partyField);
      ShowListOnRow(main, command.c_str(), list.c_str(), partyField.c_str(), party->IsNull() ? 0 : party->AsInteger());
    });
  });
  party->addWidget(btnParty);
  header->addWidget(new QLabel(QString::fromLatin1(spec.PartyCaption), window), row, 0);
  header->addLayout(party, row, 1, 1, 3);
  made.Address = new QLabel(window);
  made.Address->setObjectName(QStringLiteral("lblAddress"));
  header->addWidget(made.Address, row, 4, 1, 2);
  ++row;
  auto* bank = new QHBoxLayout;
  if (dmLookUps) {
    made.Bank = new plat::TDBLookupComboBox(window);
    made.Bank->setObjectName(QStringLiteral("cboBank"));
    made.Bank->SetListSource(dmLookUps->dsBank);
    made.Bank->SetKeyField("BankID");
    made.Bank->SetListField("BankName");
    made.Bank->SetDataSource(source);
    made.Bank->SetDataField("BankID");
    bank->addWidget(made.Bank);
  }
  auto* btnBank = new QPushButton(QStringLiteral("..."), window);
  btnBank->setObjectName(QStringLiteral("btnBank"));
  QObject::connect(btnBank, &QPushButton::clicked, window, [&main, payment] {
    plat::Guard([&] {
      ShowListOn(main, "Banks", "", "frmBanks", "tblBank", "BankID", payment->FieldByName("BankID")->AsVariant());
    });
  });
  bank->addWidget(btnBank);
  header->addWidget(new QLabel(QStringLiteral("Bank:"), window), row, 0);
  header->addLayout(bank, row, 1, 1, 3);
  layout->addLayout(header);
  return made;
}

void ShowPaymentHeader(const TPaymentHeader& header, bool posted, bool reconciled,
                       const std::optional<std::pair<std::string, std::string>>& party) {
  header.Posted->setVisible(posted);
  header.Reconciled->setVisible(reconciled);
  header.PartyNo->setReadOnly(posted);
  header.PartyNo->setText(party ? plat::ToQString(party->first) : QString());
  header.Address->setVisible(party.has_value());
  if (party)
    header.Address->setText(plat::ToQString(party->second));
}

void CheckPaymentPeriod(const plat::TDataSet& company, const plat::TField& year, const plat::TField& period,
                        QWidget* periodBox) {
  try {
    const int fiscalYear = company.FieldByName("FiscalYear")->AsInteger();
    if (fiscalYear == 0)
      throw plat::Exception(PeriodMessage(TPeriodVerdict::NoFiscalYear));
    if (year.IsNull())
      throw plat::Exception("Field 'Year of Period' must have a value");
    if (year.AsInteger() < fiscalYear)
      throw plat::Exception(PeriodMessage(TPeriodVerdict::BeforeFiscalYear));
    if (period.IsNull())
      throw plat::Exception("Field 'Period' must have a value");
    CheckEntryPeriod(company, {year.AsInteger(), period.AsInteger()});
  } catch (...) {
    if (periodBox) {
      periodBox->show();
      periodBox->setFocus();
    }
    throw;
  }
}

}  // namespace qv7
