/*
 * Builds the header of a payment entry window and keeps the rules that the payment and its invoice
 * lines share. PreparePaymentFields should run before WirePaymentLines, which copies the edit
 * error handler it sets. The wired lines report each insert, edit or delete before it happens;
 * passed on to TPaymentLineTrack::Starts, this records the old amount, from which Stored or
 * Deleted works out the change. Checks refuse by throwing, where possible with the focus already
 * on the box concerned.
 */
#include "app/payables/PaymentHeader.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <memory>

#include "app/ledger/EntrySupport.h"
#include "app/ledger/MasterList.h"
#include "app/payables/PartyList.h"
#include "app/shell/main/CalendarForm.h"
#include "app/shell/main/LookUpsData.h"
#include "app/shell/main/QV7Form.h"
#include "engine/components/KESTROTable.h"
#include "platform/data/DataSet.h"
#include "platform/data/DataSource.h"
#include "platform/data/DatabaseError.h"
#include "platform/data/DateTime.h"
#include "platform/data/Field.h"
#include "platform/data/StandardFields.h"
#include "platform/ui/DBControls.h"
#include "platform/ui/DBLookupComboBox.h"
#include "platform/ui/Messages.h"
#include "platform/ui/TextBoundary.h"

namespace qv7 {

// The source must already have its data set, as the button handlers keep that pointer. The window
// owns the widgets returned, and Bank is set just when the lookup module exists.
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
  // Reads row by reference, so a later ++row moves where the next caption and box go.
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
  auto* date = new QHBoxLayout;
  date->addWidget(made.Date);
  made.DateButton = new QPushButton(QStringLiteral("..."), window);
  // The first four letters of DateBox are replaced, so editChequeDate gives btnChequeDate; the
  // name must therefore begin with "edit".
  made.DateButton->setObjectName(QStringLiteral("btn") + QString::fromLatin1(spec.DateBox).mid(4));
  // A click on the button leaves the focus where it was.
  made.DateButton->setFocusPolicy(Qt::NoFocus);
  if (spec.PickDate)
    QObject::connect(made.DateButton, &QPushButton::clicked, window,
                     [pick = spec.PickDate] { plat::Guard(pick); });
  date->addWidget(made.DateButton);
  header->addWidget(new QLabel(QStringLiteral("Date:"), window), row, 0);
  header->addLayout(date, row, 1);
  auto* period = new QHBoxLayout;
  made.GLPeriod = edit("editGLPeriod", "GLPeriod");
  made.GLPeriod->setMaxLength(2);
  period->addWidget(made.GLPeriod);
  period->addWidget(edit("editGLYear", "GLYear"));
  header->addWidget(new QLabel(QStringLiteral("Period:"), window), row, 2);
  header->addLayout(period, row, 3);
  ++row;
  // Extra shares its row with Amount, which keeps its place on the right when there is no Extra.
  if (spec.Extra)
    place(spec.ExtraCaption, spec.Extra, 0);
  made.Amount = edit("editChequeAmount", "ChequeAmount");
  place("Amount:", made.Amount, 2);
  ++row;
  auto* party = new QHBoxLayout;
  made.PartyNo = new QLineEdit(window);
  made.PartyNo->setObjectName(QString::fromLatin1(spec.PartyBox));
  made.PartyNo->setMaxLength(10);
  // This box is not bound to a field: ShowPaymentHeader fills it. Its events go to the window's
  // eventFilter first, where PaymentPartyKey and PaymentPartyClick can handle them.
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
  // Swaps the first three letters, so cboVendor gives btnVendor. PartyCombo is therefore needed
  // even when no PartyList is given and no combo is made.
  btnParty->setObjectName(QString::fromLatin1(spec.PartyCombo).replace(0, 3, QStringLiteral("btn")));
  plat::TDataSet* payment = source->DataSet();
  // Copied into strings because the click handler outlives this call, and perhaps the texts that
  // spec points to.
  const std::string partyField = spec.PartyField, command = spec.PartyCommand, list = spec.PartyWindow;
  QObject::connect(btnParty, &QPushButton::clicked, window, [&main, payment, partyField, command, list] {
    plat::Guard([&] {
      // As the main window's command: the list unfiltered, then on the
      // payment's party.
      const plat::TField* party = payment->FieldByName(partyField);
      // A payment without a party passes 0, which puts the list on its first row.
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
  // The bank drop-down needs the lookup module's data source; the button beside it is made either
  // way.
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

void PickPaymentDate(TfrmQV7& main, QWidget* window, plat::TDataSet& payment, const char* dateField, QWidget* box,
                     const char* caption) {
  // The date of a posted payment stays as it is, so the calendar does not open.
  if (payment.FieldByName("Posted")->AsBoolean())
    return;
  TfrmCalendar calendar(main.DateLocale(), window);
  EditDateField(calendar, *payment.FieldByName(dateField), box, caption);
}

// The pair holds the party's number and address. Without a party the number is emptied and the
// address hidden, its old text left in the label. Posting also locks the party number.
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

// The checks run from the company to the year to the period, each relying on the one before. With
// fiscal year 2024, a payment in 2023 is refused here, while 2024 or 2025 goes on to
// CheckEntryPeriod.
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
    // Reached by a failure of any check above, so the user lands on the period box. The plain
    // rethrow passes the same exception on.
    if (periodBox) {
      periodBox->show();
      periodBox->setFocus();
    }
    throw;
  }
}

// Opens two views of one file: prefix "AP" gives tblAPInvAll and tblAPInv, both over APInv.DAT.
// All is unrestricted, for lookups by key, while Party follows the payment's party. Neither is
// opened here.
TPaymentInvoiceTables MakePaymentInvoiceTables(kestro::TKESTRODatabase& db, const std::string& prefix,
                                               const char* partyKey, plat::TDataSource* payment,
                                               const std::unique_ptr<kestro::TKESTROTable>& lines,
                                               const char* invoiceKey) {
  TPaymentInvoiceTables made;
  const std::string file = prefix + "Inv.DAT";
  made.All = LedgerTable(db, "tbl" + prefix + "InvAll", file.c_str());
  made.All->SetReadOnly(true);
  made.Party = LedgerTable(db, "tbl" + prefix + "Inv", file.c_str());
  made.Party->SetReadOnly(true);
  // The party key comes first because the master link selects on it; InvoiceNo then orders the
  // invoices within one party.
  made.Party->SetIndexFieldNames(std::string(partyKey) + ";InvoiceNo");
  made.Party->SetMasterSource(payment);
  made.Party->SetMasterFields(partyKey);
  const std::string key = invoiceKey;
  // An invoice with nothing owing is left out unless the current line pays it, so that line can
  // still show its invoice. A negative Owing counts as owing. The handler refers to the unique_ptr
  // itself, which may be filled later but must outlive the Party table.
  made.Party->SetOnFilterRecord([&lines, key](plat::TDataSet& invoice, bool& accept) {
    accept = invoice.FieldByName("Owing")->AsCurrency() != plat::Currency() ||
             (lines && lines->Active() &&
              invoice.FieldByName(key)->AsInteger() == lines->FieldByName(key)->AsInteger());
  });
  return made;
}

// The invoice filter depends on the current line, but moving between lines does not by itself
// filter the invoices again; this handler does so when the answer would differ.
void OfferCurrentLineInvoice(kestro::TKESTROTable& lines, kestro::TKESTROTable& party, kestro::TKESTROTable& all,
                             const char* invoiceKey) {
  const std::string key = invoiceKey;
  // Shared so that the value outlives this call and is the same for copies of the handler.
  auto letIn = std::make_shared<std::int32_t>(0);  // the paid invoice the filter last let in
  lines.AfterScroll = [&party, &all, key, letIn](plat::TDataSet& moved) {
    std::int32_t needed = 0;
    const plat::TField* invoice = moved.FieldByName(key);
    if (!moved.IsEmpty() && !invoice->IsNull()) {
      // Looked up in the unrestricted table, since the party's table may be hiding this very
      // invoice. Moving to a line on paid invoice 7 makes needed 7 and filters again. The next
      // line, on an open invoice, makes it 0 and drops invoice 7. A further open one stays at 0
      // and costs nothing.
      const plat::Variant owing = all.Lookup(key, plat::Variant(invoice->AsInteger()), "Owing");
      if (!owing.IsNull() && owing.AsCurrency() == plat::Currency())
        needed = invoice->AsInteger();
    }
    // When the party table is not ready, letIn keeps its old value, so the next scroll tries
    // again.
    if (needed == *letIn || !party.Active() || !party.Filtered() || party.State() != plat::dsBrowse)
      return;
    *letIn = needed;
    // Setting the same handler once more is what has the rows filtered for the new line.
    party.SetOnFilterRecord(party.OnFilterRecord());
  };
}

void WirePaymentLines(kestro::TKESTROTable& lines, kestro::TKESTROTable& payment, plat::TDataSource* source,
                      const char* index, const char* key, const std::function<void(TPaymentLineChange)>& starts) {
  lines.SetIndexName(index);
  lines.SetMasterSource(source);
  lines.SetMasterFields(key);
  // Copies the handler as it is now; one set on the payment later does not reach the lines.
  lines.OnEditError = payment.OnEditError;
  // These events come before the change, while PaymentAmount still holds the amount to be
  // remembered.
  lines.BeforeInsert = [starts](plat::TDataSet&) { starts(TPaymentLineChange::Insert); };
  lines.BeforeEdit = [starts](plat::TDataSet&) { starts(TPaymentLineChange::Edit); };
  lines.BeforeDelete = [starts](plat::TDataSet&) { starts(TPaymentLineChange::Delete); };
  const std::string keyName = key;
  // A new line takes the payment's key, without which it would fall outside the master link. The
  // payment must have its key by then.
  lines.OnNewRecord = [&payment, keyName](plat::TDataSet& line) {
    line.FieldByName(keyName)->SetAsInteger(payment.FieldByName(keyName)->AsInteger());
  };
}

// Fields of other types are left alone. The edit format shows two decimals and a third when there
// is one: 12.5 appears as 12.50, 12.345 in full.
void UsePaymentMoney(plat::TField* field) {
  if (auto* amount = dynamic_cast<plat::TCurrencyField*>(field)) {
    amount->SetDisplayFormat(kMoneyFormat);
    amount->SetEditFormat("0.00#");
  }
}

// The labels "Year of Period" and "Period" are the ones CheckPaymentPeriod uses in its messages,
// so change them together.
void PreparePaymentFields(TfrmQV7& main, kestro::TKESTROTable& payment, const char* dateField) {
  payment.FieldByName("ChequeNo")->SetDisplayLabel("Cheque no.");
  payment.FieldByName("GLYear")->SetDisplayLabel("Year of Period");
  payment.FieldByName("GLPeriod")->SetDisplayLabel("Period");
  payment.FieldByName(dateField)->SetDisplayLabel("Cheque Date");
  if (auto* period = dynamic_cast<plat::TIntegerField*>(payment.FieldByName("GLPeriod"))) {
    period->SetMinValue(1);
    period->SetMaxValue(12);
  }
  UsePaymentMoney(payment.FieldByName("ChequeAmount"));
  UseTypedDate(*payment.FieldByName(dateField), [&main](const std::string& text) { return main.ParseDateText(text); });
  UseTwoDigitYear(*payment.FieldByName("GLYear"));
  payment.OnEditError = [&main](plat::TDataSet& ds, plat::EDatabaseError& e, plat::TDataAction& action) {
    main.EditError(ds, e, action);
  };
  // A posted payment cannot stay in edit: Cancel first takes the row out of that state, then Abort
  // stops whatever was about to change it.
  payment.AfterEdit = [](plat::TDataSet& ds) {
    if (ds.FieldByName("Posted")->AsBoolean()) {
      ds.Cancel();
      plat::Abort();
    }
  };
}

// Today is read once, so date and period come from the same day. The payment has to be in insert
// or edit state already, and the flags start as false rather than null.
void StartPaymentRow(const plat::TDataSet& company, plat::TDataSet& payment, const char* dateField,
                     std::initializer_list<const char*> flags) {
  const plat::TDateTime today = plat::Today();
  payment.FieldByName(dateField)->SetAsDateTime(today);
  for (const char* flag : flags)
    payment.FieldByName(flag)->SetAsBoolean(false);
  const TPeriod period = DefaultPeriod(company, today);
  payment.FieldByName("GLPeriod")->SetAsInteger(period.Period);
  payment.FieldByName("GLYear")->SetAsInteger(period.Year);
}

// Needs the lookup module, and moves the current row of its bank table. When no bank has the
// currency, the old bank stays unless clearWhenNone is set.
void FollowPartyCurrency(plat::TField& bank, std::int32_t currency, bool clearWhenNone) {
  kestro::TKESTROTable& banks = *dmLookUps->tblBank;
  // A bank already in the right currency is kept, so a choice among several such banks is not
  // replaced by the first of them.
  if (!bank.IsNull() && banks.Locate("BankID", plat::Variant(bank.AsInteger()), {}) &&
      banks.FieldByName("CurrencyID")->AsInteger() == currency)
    return;
  for (banks.First(); !banks.Eof(); banks.Next())
    if (banks.FieldByName("CurrencyID")->AsInteger() == currency) {
      bank.SetAsInteger(banks.FieldByName("BankID")->AsInteger());
      return;
    }
  if (clearWhenNone)
    bank.Clear();
}

// The focus moves before the throw, as nothing after it would run. A null box means the message
// alone.
void RefusePaymentAt(QWidget* box, const std::string& message) {
  if (box) {
    box->show();
    box->setFocus();
  }
  throw plat::Exception(message);
}

// True means the key has been dealt with and should go no further. Delete and Escape are taken
// first, then Enter, and what remains starts a search if it is a typed character.
bool PaymentPartyKey(const TPaymentHeader& header, const QKeyEvent& key, bool ctrlEnterSearches,
                     const std::function<void()>& clear, const std::function<void()>& showParty,
                     const std::function<void(char)>& search) {
  if (key.key() == Qt::Key_Delete) {
    plat::Guard(clear);
    return true;
  }
  if (key.key() == Qt::Key_Escape) {
    showParty();
    return true;
  }
  const bool enter = key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter;
  const bool ctrlEnter = ctrlEnterSearches && enter && (key.modifiers() & Qt::ControlModifier);
  // Enter on a filled box moves on to the cheque number. On an empty box it falls through and, not
  // being a typed character, returns false.
  if (enter && !ctrlEnter && !header.PartyNo->text().isEmpty()) {
    header.ChequeNo->setFocus();
    return true;
  }
  const QString text = key.text();
  // Accepts a single character from code 28 to 255, which leaves out Backspace (8), Tab (9) and
  // Enter (13) and fits the char handed to search. Ctrl+Enter passes 0, a search with no first
  // letter.
  const bool typed = text.size() == 1 && text[0].unicode() > 27 && text[0].unicode() < 256;
  if (!typed && !ctrlEnter)
    return false;
  plat::Guard([&] { search(typed ? static_cast<char>(text[0].unicode()) : 0); });
  return true;
}

bool PaymentPartyClick(const TPaymentHeader& header, const QObject* watched, const QEvent* event,
                       const std::function<void(char)>& search) {
  // The type is tested before the cast, which is valid for mouse events alone.
  if (watched != header.PartyNo || event->type() != QEvent::MouseButtonRelease ||
      static_cast<const QMouseEvent*>(event)->button() != Qt::LeftButton)
    return false;
  plat::Guard([&] { search(0); });
  return true;
}

// Must run before the line changes. Changes made while Restoring is set are not tracked. The
// header goes into edit first, so if that throws, no amount has been recorded.
void TPaymentLineTrack::Starts(TPaymentLineChange change, const plat::TDataSet& lines,
                               const std::function<void()>& headerIntoEdit, const std::function<void()>& snapshot) {
  if (Restoring)
    return;
  headerIntoEdit();
  // SnapshotTaken is not set here, so the snapshot function or its owner has to do it, or each
  // change would take another.
  if (!SnapshotTaken)
    snapshot();
  if (change == TPaymentLineChange::Insert) {
    OldPayment = plat::Currency();
  } else if (change == TPaymentLineChange::Edit) {
    OldPayment = lines.FieldByName("PaymentAmount")->AsCurrency();
  } else {
    // A line deleted in mid-edit may show an amount that was not stored. With 100 stored and 150
    // typed, OldPayment keeps the 100 recorded when the edit began, so Deleted returns -100.
    if (!InEdit(lines))
      OldPayment = lines.FieldByName("PaymentAmount")->AsCurrency();
    // Kept now because the row is gone when Deleted needs its Seq.
    DeletedSeq = lines.FieldByName("Seq")->AsInteger();
  }
}

// Call with the stored line current. An edit from 100 to 130 returns 30, a new line of 50 returns
// 50. OldPayment goes back to zero so the amount is not counted twice, and the line's invoice is
// noted for CheckInvoice.
plat::Currency TPaymentLineTrack::Stored(kestro::TKESTRODataSet& lines, const char* invoiceKey) {
  lines.FlushBuffers();
  const plat::Currency change = lines.FieldByName("PaymentAmount")->AsCurrency() - OldPayment;
  OldPayment = plat::Currency();
  Invoices[lines.FieldByName("Seq")->AsInteger()] = lines.FieldByName(invoiceKey)->AsInteger();
  return change;
}

// Uses what Starts recorded, not the current row, which is by now another line. A deleted line of
// 100 returns -100, and its invoice may be chosen again.
plat::Currency TPaymentLineTrack::Deleted(kestro::TKESTRODataSet& lines) {
  lines.FlushBuffers();
  const plat::Currency change = plat::Currency() - OldPayment;
  OldPayment = plat::Currency();
  Invoices.erase(DeletedSeq);
  return change;
}

// The invoice row is read after found is tested, as it means nothing otherwise.
void TPaymentLineTrack::CheckInvoice(std::int32_t invoice, bool found, const plat::TDataSet& invoiceRow,
                                     const plat::TField& seq, const char* document) const {
  if (!found)
    throw plat::Exception("Invoice not found");
  const std::string number = invoiceRow.FieldByName("InvoiceNo")->AsString();
  if (!invoiceRow.FieldByName("Posted")->AsBoolean())
    throw plat::Exception("Invoice '" + number + "'" + " has not been posted");
  for (const auto& [lineSeq, lineInvoice] : Invoices)
    if (lineInvoice == invoice && (seq.IsNull() || lineSeq != seq.AsInteger()))
      throw plat::Exception("Invoice '" + number + "'" + " is already on this " + document);
}

}  // namespace qv7
