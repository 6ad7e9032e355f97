// Security as a company's users meet it: the login and its retries, the
// stored keys of passwords (plain ones from an earlier edition replaced at
// login), the right checks with their refusal texts, the exit rule of the
// Security window and the delete question, over a users table in memory.
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "app/shell/main/QV7Form.h"
#include "app/shell/main/Security.h"
#include "app/shell/schema/CompanySchema.h"
#include "platform/data/DatabaseError.h"
#include "platform/data/MemoryDataSet.h"
#include "tests/platform/ui/UiTestSupport.h"

namespace qv7 {
namespace {

using qv7test::TScriptedMessages;

class SecurityTest : public ::testing::Test {
protected:
  void SetUp() override {
    qv7test::TestApp();
    users.SetName("tblUsers");
    users.FieldDefs().Add("UserName", plat::ftString, 30);
    users.FieldDefs().Add("Password", plat::ftString, 30);
    for (const TRight& right : kRights)
      users.FieldDefs().Add(right.Name, plat::ftBoolean);
    users.CreateDataSet();
    SecurityActive = false;
    CurrentDatabase = "/companies/acme";
  }

  // A user with the rights named (true), the others false unless Null is given.
  void AddUser(const std::string& name, const std::string& password, std::set<std::string> granted = {},
               std::set<std::string> nulls = {}) {
    users.Append();
    users.FieldByName("UserName")->SetAsString(name);
    users.FieldByName("Password")->SetAsString(password);
    for (const TRight& right : kRights)
      if (!nulls.count(right.Name))
        users.FieldByName(right.Name)->SetAsBoolean(granted.count(right.Name) > 0);
    users.Post();
  }

  std::string StoredPassword(const std::string& name) {
    return users.Lookup("UserName", plat::Variant(name), "Password").AsString();
  }

  plat::TMemoryDataSet users;
  std::string userName;
  TSecurity security{users, userName};
};

TEST_F(SecurityTest, TheRightsAreTheUsersBooleanColumnsWithTheirCaptions) {
  const TSchemaTable* table = FindCompanyTable("Users");
  ASSERT_NE(table, nullptr);
  std::set<std::string> names;
  for (const TRight& right : kRights) {
    names.insert(right.Name);
    const TSchemaColumn* column = table->FindColumn(right.Name);
    ASSERT_NE(column, nullptr) << right.Name;
    EXPECT_EQ(column->Type, plat::ftBoolean) << right.Name;
  }
  EXPECT_EQ(names.size(), 50u);
  EXPECT_EQ(table->Columns.size(), 52u);  // the name, the password and the rights
  EXPECT_STREQ(FindRight("GLBalances")->Caption, "GL Totals");
  EXPECT_STREQ(FindRight("SOReports")->Caption, "Sales Order Reports");
  EXPECT_EQ(FindRight("glbalances"), nullptr);
}

TEST_F(SecurityTest, StoredKeysFitTheColumnDifferPerUserAndMatchOnlyTheTypedPassword) {
  const std::string thirty(30, 'p');
  const std::string a = HashPassword("Secret"), b = HashPassword("Secret"), c = HashPassword(thirty);
  for (const std::string& stored : {a, b, c}) {
    EXPECT_EQ(stored.size(), 30u);
    EXPECT_TRUE(IsPasswordHash(stored));
    EXPECT_EQ(stored.find("Secret"), std::string::npos);
  }
  EXPECT_NE(a, b);  // salted
  EXPECT_TRUE(PasswordMatches(a, "Secret"));
  EXPECT_TRUE(PasswordMatches(b, "Secret"));
  EXPECT_FALSE(PasswordMatches(a, "secret"));
  EXPECT_FALSE(PasswordMatches(a, ""));
  EXPECT_TRUE(PasswordMatches(c, thirty));
  EXPECT_FALSE(PasswordMatches(c, thirty + "p"));
  EXPECT_THROW(HashPassword(thirty + "p"), kestro::Exception);
  // Plain values (an earlier edition's) match as typed, case and length kept.
  EXPECT_TRUE(PasswordMatches("Secret", "Secret"));
  EXPECT_FALSE(PasswordMatches("Secret", "SECRET"));
  EXPECT_FALSE(PasswordMatches(thirty, thirty + "p"));
  // Damaged stored values: never a crash, never a match for a wrong password.
  std::mt19937 random(7);
  for (int i = 0; i < 60; ++i) {
    std::string stored = a;
    stored.resize(random() % 32, '$');
    for (char& ch : stored)
      if (random() % 4 == 0)
        ch = static_cast<char>(random());
    EXPECT_FALSE(PasswordMatches(stored, "wrong password")) << stored;
  }
}

TEST_F(SecurityTest, LoginAsksUntilANameAndPasswordMatchOrItIsCancelled) {
  // No users: no dialog, no security.
  EXPECT_TRUE(security.Login());
  EXPECT_FALSE(SecurityActive);

  AddUser("Mary", HashPassword("Pa55"));
  AddUser("JOHN", HashPassword(std::string(30, 'x')));
  // Each try: the name and password typed (an empty name cancels the
  // dialog); every try but an accepted last one is refused with the message.
  struct TCase {
    const char* Label;
    std::vector<std::pair<std::string, std::string>> Tries;
    bool Accepted;
  };
  const TCase cases[] = {
      {"right at once", {{"Mary", "Pa55"}}, true},
      {"wrong password, then right", {{"Mary", "pa55"}, {"Mary", "Pa55"}}, true},
      {"the name's case counts", {{"john", std::string(30, 'x')}, {"JOHN", std::string(30, 'x')}}, true},
      {"31 characters never match", {{"JOHN", std::string(31, 'x')}, {"", ""}}, false},
      {"cancelled", {{"", ""}}, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Label);
    TScriptedMessages script;
    int refusals = 0;
    for (std::size_t i = 0; i < c.Tries.size(); ++i) {
      const auto& [name, password] = c.Tries[i];
      if (name.empty()) {
        script.CancelLogin();
        continue;
      }
      script.AnswerLogin(name, password);
      if (!(c.Accepted && i + 1 == c.Tries.size())) {
        script.Answer("Invalid User Name or Password.", plat::mrOk);
        ++refusals;
      }
    }
    EXPECT_EQ(security.Login(), c.Accepted);
    EXPECT_TRUE(SecurityActive);
    std::size_t tries = 0;
    int messages = 0;
    for (const qv7test::TCall& call : script.Calls()) {
      if (call.Kind == qv7test::TCallKind::Message) {
        ++messages;
        EXPECT_EQ(call.Request.Caption, "QV7 Works Accounting Security");
        EXPECT_EQ(call.Request.Type, plat::mtError);
        continue;
      }
      EXPECT_EQ(call.Value, "/companies/acme");
      if (tries > 0) {  // the dialog comes back with the name last typed
        EXPECT_EQ(call.UserName, c.Tries[tries - 1].first);
      }
      ++tries;
    }
    EXPECT_EQ(tries, c.Tries.size());
    EXPECT_EQ(messages, refusals);
  }
  // The first dialog proposes the process user's name.
  TScriptedMessages script;
  script.CancelLogin();
  security.Login();
  EXPECT_EQ(script.Calls().at(0).UserName, WindowsUserName());
}

TEST_F(SecurityTest, APlainPasswordLogsInAndIsReplacedByItsKey) {
  AddUser("Old", "Plain Text");
  TScriptedMessages script;
  script.AnswerLogin("Old", "Plain Text");
  EXPECT_TRUE(security.Login());
  const std::string stored = StoredPassword("Old");
  EXPECT_TRUE(IsPasswordHash(stored));
  EXPECT_TRUE(PasswordMatches(stored, "Plain Text"));
  EXPECT_EQ(userName, "Old");
}

TEST_F(SecurityTest, RightChecksRefuseWithTheirTexts) {
  AddUser("Mary", "x", {"Vendors", "Security"}, {"GLBalances"});
  AddUser("Tom", "x", {});
  SecurityActive = true;
  struct TCase {
    const char *User, *Right, *Caption;
    bool Granted;
    const char* Message;
  };
  const TCase cases[] = {
      {"Mary", "Vendors", "Vendors", true, ""},
      {"Mary", "Customers", "Customers", false, "Mary is not allowed access to Customers."},
      {"Mary", "GLBalances", "GL Totals", false, "Mary is not allowed access to GL Totals."},
      {"Mary", "APInvoices", "", false, "Mary is not allowed access to APInvoices."},
      {"Gone", "Vendors", "Vendors", false, "Gone is not allowed access to Vendors."},
      {"", "Vendors", "Vendors", false, " is not allowed access to Vendors."},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.User) + " " + c.Right);
    userName = c.User;
    TScriptedMessages script;
    if (!c.Granted)
      script.Answer(c.Message, plat::mrOk);
    EXPECT_EQ(security.CheckAccess(c.Right, c.Caption), c.Granted);
  }
  // Without security, and with an empty table, everything passes.
  userName = "Tom";
  SecurityActive = false;
  EXPECT_TRUE(security.CheckAccess("Vendors", "Vendors"));
  SecurityActive = true;
  users.EmptyDataSet();
  EXPECT_TRUE(security.CheckAccess("Vendors", "Vendors"));
}

TEST_F(SecurityTest, ExitNeedsAUserWithSecurityAndDeletingAsksFirst) {
  EXPECT_TRUE(security.CanExitSecurity());
  AddUser("Ann", "x");
  AddUser("Bob", "x", {"Security"});
  AddUser("Cy", "x");
  EXPECT_TRUE(security.CanExitSecurity());
  EXPECT_EQ(users.FieldByName("UserName")->AsString(), "Bob");  // the scan stops there
  users.Edit();
  users.FieldByName("Security")->SetAsBoolean(false);
  users.Post();
  {
    TScriptedMessages script;
    script.Answer("Exit not allowed yet...\r\rIf security is active (one or more users specified), then at least "
                  "one user must be allowed access to Security.",
                  plat::mrOk);
    EXPECT_FALSE(security.CanExitSecurity());
  }
  users.First();
  TScriptedMessages script;
  script.Answer("Delete 'Ann'?", plat::mrCancel).Answer("Delete 'Ann'?", plat::mrOk);
  EXPECT_THROW(security.BeforeDelete(), plat::EAbort);
  EXPECT_NO_THROW(security.BeforeDelete());
  EXPECT_EQ(script.Calls().at(0).Request.Type, plat::mtConfirmation);
}

}  // namespace
}  // namespace qv7
