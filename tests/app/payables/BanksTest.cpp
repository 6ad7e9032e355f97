// Banks, the bank dialog and the bank book: the refusals with their texts,
// the numbering of new banks, the currency held by AP cheques, and the
// book's running balance over rows it does not list.
#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QTableWidget>

#include "app/ledger/BankBookForm.h"
#include "app/ledger/BankForm.h"
#include "app/ledger/BanksForm.h"
#include "platform/ui/FormSupport.h"
#include "platform/ui/TextBoundary.h"
#include "tests/app/payables/PayablesFixture.h"

namespace qv7 {
namespace {

using qv7test::MessageOf;
using qv7test::TScriptedMessages;

// Runs the bank dialog, the bank list and the bank book on stored rows and compares the messages
// they raise and the data they leave. Banks are made either through the dialog, with its checks
// and numbering, or put straight into the table when a test only needs them to be there. The
// list's delete command works on the row its table stands on, so the tests locate a bank first.
// The book test fills GLHist, checks what ReadBankBook returns and then the grid that shows it.
class BanksTest : public qv7test::PayablesTest {
protected:
  void SetUp() override {
    PayablesTest::SetUp();
    // Account numbers are a thousand times the ID, so a typed "3000" must lead to ID 3.
    for (int id = 1; id <= 4; ++id)
      AddAccount(id, std::to_string(1000 * id), "Account " + std::to_string(id));
    AddCurrency(1, "Dollars");
    AddCurrency(2, "Euros");
  }
  // A new bank typed into a dialog and stored; the message OK raised.
  std::string NewBank(const std::string& name, plat::Variant currency, plat::Variant account) {
    auto* dialog = new TfrmBank(*window);
    dialog->NewRecord();
    dialog->Table().FieldByName("BankName")->SetAsString(name);
    // Set as a variant so that a case can pass null for a field left empty.
    dialog->Table().FieldByName("CurrencyID")->SetAsVariant(currency);
    dialog->Table().FieldByName("BankGLAccountID")->SetAsVariant(account);
    const std::string message = MessageOf([&] { dialog->btnOKClick(); });
    // A refused dialog stays open with its unsaved record, so it has to be cancelled here.
    if (!message.empty())
      dialog->btnCancelClick();
    Settle();
    return message;
  }
  // Skips the dialog's checks and its numbering; the caller picks a free ID.
  void AddBank(std::int32_t id, const std::string& name, std::int32_t currency, std::int32_t account) {
    Put("Bank", {{"BankID", id}, {"BankName", name}, {"CurrencyID", currency}, {"BankGLAccountID", account}});
  }
};

TEST_F(BanksTest, SavingNumbersBanksAndRefusesWhatItMust) {
  // The order matters: "Main" has to be stored before "MAIN" can clash with it, which shows that
  // case is ignored. A currency of 0 counts as missing, while 9 passes as a value and fails
  // because no such currency is stored.
  struct TCase {
    const char* Name;
    plat::Variant Currency, Account;
    const char* Message;
  } cases[] = {
      {"", 1, 1, "Field 'Bank Name' must have a value"},
      {"Main", plat::Variant(), 1, "Field 'Currency' must have a value"},
      {"Main", 0, 1, "Field 'Currency' must have a value"},
      {"Main", 1, plat::Variant(), "Field 'Bank GL Account' must have a value"},
      {"Main", 9, 1, "Currency no longer exists"},
      {"Main", 1, 1, ""},
      {"MAIN", 2, 2, "Bank Name must be unique"},
      {"Second", 2, 2, ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Name) + " " + c.Message);
    EXPECT_EQ(NewBank(c.Name, c.Currency, c.Account), c.Message);
  }
  // The banks got 1 and 2 in spite of the refusals before and between them, so a refused save uses
  // up no number.
  EXPECT_EQ(Stored("Bank", "BankID", 1, "BankName").AsString(), "Main");
  EXPECT_EQ(Stored("Bank", "BankID", 2, "BankName").AsString(), "Second");
  // An account typed that the chart lacks.
  {
    auto* dialog = new TfrmBank(*window);
    dialog->NewRecord();
    dialog->editBankGLAccount()->setText(QStringLiteral("777"));
    // The box takes an account number, not an ID. After the refusal the same dialog accepts 3000
    // and stores its ID, 3.
    EXPECT_EQ(MessageOf([&] { dialog->editBankGLAccountExit(); }),
              "GL Account '777' not found...\rEnter a different account number or press Esc to undo");
    dialog->editBankGLAccount()->setText(QStringLiteral("3000"));
    dialog->editBankGLAccountExit();
    EXPECT_EQ(dialog->Table().FieldByName("BankGLAccountID")->AsInteger(), 3);
    // Drops the record, so it takes no number from the banks checked below.
    dialog->btnCancelClick();
  }
  // The highest bank deleted, the next new bank takes its number again.
  auto& list = List<TfrmBanks>("mnuBanksClick", "frmBanks");
  ASSERT_TRUE(list.Table().Locate("BankID", plat::Variant(2), {}));
  {
    TScriptedMessages script;
    // The answer has to be in place before the delete command asks its question.
    script.Answer("Delete 'Second'?", plat::mrOk);
    list.mnuDeleteClick();
  }
  EXPECT_EQ(NewBank("Third", 2, 2), "");
  // With bank 2 gone the highest ID is 1, so the new bank gets 2.
  EXPECT_EQ(Stored("Bank", "BankID", 2, "BankName").AsString(), "Third");
}

TEST_F(BanksTest, ChequesHoldTheCurrencyAndDeletesAreRefusedAPFirst) {
  AddBank(1, "Main", 1, 1);
  AddBank(2, "Deposits", 1, 2);
  // The only row that refers to bank 2 while its currency is changed below; the cheques are added
  // after that change.
  Put("ARPmt", {{"PaymentID", 1}, {"BankID", 2}});
  // AR payments do not hold the currency.
  {
    auto* dialog = new TfrmBank(*window);
    ASSERT_TRUE(dialog->EditRecord(plat::Variant(2)));
    dialog->Table().Edit();
    dialog->Table().FieldByName("CurrencyID")->SetAsInteger(2);
    dialog->btnOKClick();
    Settle();
  }
  EXPECT_EQ(Stored("Bank", "BankID", 2, "CurrencyID").AsInteger(), 2);
  // One cheque is posted and the other is not, and below either one is enough to stop the delete.
  Put("APCheq", {{"ChequeID", 1}, {"BankID", 1}, {"Posted", true}});
  Put("APCheq", {{"ChequeID", 2}, {"BankID", 2}, {"Posted", false}});
  {
    auto* dialog = new TfrmBank(*window);
    ASSERT_TRUE(dialog->EditRecord(plat::Variant(1)));
    dialog->Table().Edit();
    // The refusal comes as soon as the field is set, before OK, and the field keeps its old value.
    EXPECT_EQ(MessageOf([&] { dialog->Table().FieldByName("CurrencyID")->SetAsInteger(2); }), kBankCurrencyLocked);
    EXPECT_EQ(dialog->Table().FieldByName("CurrencyID")->AsInteger(), 1);
    dialog->btnCancelClick();
    Settle();
  }
  auto& list = List<TfrmBanks>("mnuBanksClick", "frmBanks");
  // Bank 2 has an AR payment as well as a cheque, so its message shows that cheques are checked
  // first.
  struct TCase {
    std::int32_t Bank;
    const char* Name;
    const char* Message;
  } cases[] = {
      {2, "Deposits", "Unable to delete 'Deposits'...\rAP cheque(s) exist for this bank"},
      {1, "Main", "Unable to delete 'Main'...\rAP cheque(s) exist for this bank"},
  };
  for (const TCase& c : cases) {
    ASSERT_TRUE(list.Table().Locate("BankID", plat::Variant(c.Bank), {}));
    TScriptedMessages script;
    script.Answer(std::string("Delete '") + c.Name + "'?", plat::mrOk);
    EXPECT_EQ(MessageOf([&] { list.mnuDeleteClick(); }), c.Message);
  }
  // Without the cheques only the AR payment is left to hold bank 2, and its own message appears.
  Empty("APCheq");
  // The loop ended on bank 1, so the list has to be moved back.
  ASSERT_TRUE(list.Table().Locate("BankID", plat::Variant(2), {}));
  {
    TScriptedMessages script;
    script.Answer("Delete 'Deposits'?", plat::mrOk);
    EXPECT_EQ(MessageOf([&] { list.mnuDeleteClick(); }),
              "Unable to delete 'Deposits'...\rAR payment(s) exist for this bank");
  }
  // None of the refused deletes removed a bank.
  EXPECT_EQ(Count("Bank"), 2);
}

TEST_F(BanksTest, TheBookBalancesEveryRowAndListsTheLast300) {
  AddBank(1, "Main", 1, 4);
  AddVendor(10000, "V1", "Acme");
  // With no default currency the book opens on no bank with one empty row.
  qv7::RunModuleCommand(*window, "mnuBankBookClick");
  auto* book = dynamic_cast<TfrmBankBook*>(plat::FindWindow("frmBankBook"));
  ASSERT_NE(book, nullptr);
  EXPECT_EQ(book->BankID(), 0);
  EXPECT_EQ(book->grdBankBook()->rowCount(), 1);

  {
    auto history = Table("GLHist");
    // Appends one history row. The day is added to 1 January, so 53 means 23 February. Period and
    // voucher number stay the same throughout, which leaves the date to set the order.
    auto row = [&](std::int32_t account, int day, double amount, const char* source, const char* text,
                   plat::Variant vendor) {
      history->Append();
      history->FieldByName("GLAccountID")->SetAsInteger(account);
      history->FieldByName("GLYear")->SetAsInteger(2026);
      history->FieldByName("GLPeriod")->SetAsInteger(1);
      history->FieldByName("Source")->SetAsString(source);
      history->FieldByName("JVNumber")->SetAsInteger(1);
      history->FieldByName("TransDate")->SetAsDateTime(plat::EncodeDate(2026, 1, 1) + day);
      history->FieldByName("Amount")->SetAsFloat(amount);
      history->FieldByName("TransDescription")->SetAsString(text);
      history->FieldByName("VendorID")->SetAsVariant(vendor);
      history->Post();
    };
    // Written late-date first: the book orders by date, then GLHistID.
    for (int i = 350; i >= 1; --i)
      row(4, i, i == 1 ? 1000.0 : 1.25, "GL", "Row", plat::Variant());
    // The book is expected to take the cheque number out of this text and to show the vendor in
    // its place.
    row(4, 351, -10.0, "AP", "AP Cheque 5001", 10000);
    // No vendor has this ID, so the description must come out empty.
    row(4, 352, -20.0, "AP", "AP Cheque 5002", 99999);
    // Belongs to another account: if it were counted, the total would be 353.
    row(3, 5, 777.0, "GL", "Another account", plat::Variant());
    history->Close();
  }
  // Takes the ID of the GL account, 4, not that of the bank, which is 1.
  const TBankBook read = ReadBankBook(Db(), 4);
  EXPECT_EQ(read.Total, 352u);
  ASSERT_EQ(read.Rows.size(), kBankBookRows);
  // Rows 53 to 352 are listed; the first listed balance includes rows 1 to 52.
  EXPECT_EQ(read.Rows.front().Date, plat::EncodeDate(2026, 1, 1) + 53);
  // The balance includes the row itself: 1,000.00 from row 1 and 52 times 1.25 from rows 2 to 53
  // make 1,065.00.
  EXPECT_EQ(read.Rows.front().Balance, plat::Currency::FromDouble(1000.0 + 52 * 1.25));
  EXPECT_EQ(read.Rows.front().Description, "Row");
  EXPECT_EQ(read.Rows.front().ChqDeposit, "");
  // The last row but one, cheque 5001.
  const TBankBookRow& paid = read.Rows[kBankBookRows - 2];
  EXPECT_EQ(paid.ChqDeposit, "5001");
  EXPECT_EQ(paid.Description, "Acme (V1)");
  EXPECT_EQ(read.Rows.back().Description, "");  // its vendor is gone
  // 1,000.00 + 349 * 1.25 - 30.00 = 1,406.25, the figure the grid shows below.
  EXPECT_EQ(read.Rows.back().Balance, plat::Currency::FromDouble(1000.0 + 349 * 1.25 - 30.0));

  // The default currency's bank, and the grid it fills.
  SetCompany({{"DefaultCurrencyID", 1}});
  // The window opened earlier is used again, so the book pointer stays good and now shows bank 1.
  qv7::RunModuleCommand(*window, "mnuBankBookClick");
  EXPECT_EQ(book->BankID(), 1);
  QTableWidget* grid = book->grdBankBook();
  ASSERT_EQ(grid->rowCount(), 300);
  // A negative amount stands in brackets, without a minus sign.
  EXPECT_EQ(plat::FromQString(grid->item(299, 3)->text()), "(20.00)");
  EXPECT_EQ(plat::FromQString(grid->item(299, 4)->text()), "1,406.25");
  EXPECT_EQ(plat::FromQString(grid->item(0, 0)->text()), "23 Feb 26");
  // The book opens on its newest row.
  EXPECT_EQ(grid->currentRow(), 299);

  // Its drawing: "Amount" and "Balance" headed centred, the rest left; an
  // amount ends a few pixels (the style's margin) in from its cell's right.
  EXPECT_EQ(grid->horizontalHeaderItem(3)->textAlignment(), Qt::AlignCenter);
  EXPECT_EQ(grid->horizontalHeaderItem(0)->textAlignment() & Qt::AlignHorizontal_Mask, Qt::AlignLeft);
  book->show();
  book->resize(1200, book->height());  // every column in view
  grid->scrollToItem(grid->item(298, 4));
  // Lets the new size and the scrolling take effect before the viewport is measured and drawn.
  QApplication::processEvents();
  QImage image(grid->viewport()->size(), QImage::Format_RGB32);
  // A new QImage holds undefined pixels, which could pass for ink.
  image.fill(Qt::white);
  grid->viewport()->render(&image);
  // Row 298 and not 299, the current row, whose highlight could be taken for ink.
  const QRect cell = grid->visualItemRect(grid->item(298, 4));
  ASSERT_LT(cell.right(), image.width());
  int inked = -1;
  // Goes from left to right, so inked ends as the rightmost column with a dark pixel. It stays -1
  // if nothing was drawn, and the last check then fails.
  for (int x = cell.left(); x <= cell.right(); ++x)
    for (int y = cell.top(); y <= cell.bottom(); ++y)
      if (qGray(image.pixel(x, y)) < 128)
        inked = x;
  // Together the two checks want the text to end 3 to 6 pixels in from the cell's right edge.
  EXPECT_LE(inked, cell.right() - 3);
  EXPECT_GE(inked, cell.right() - 6);
}

}  // namespace
}  // namespace qv7
