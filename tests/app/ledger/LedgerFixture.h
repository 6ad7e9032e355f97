// A company for the ledger's tests: the main window with the company's 75
// tables and its record (fiscal year 2026, no default period, open ranges),
// opened; rows written and read through table components of the test's own,
// as another window would. Headless; messages scripted by each test.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/ledger/EntrySupport.h"
#include "app/shell/main/QV7Form.h"
#include "engine/components/KESTRODatabase.h"
#include "engine/components/KESTROTable.h"
#include "platform/data/DataSet.h"
#include "platform/data/Field.h"
#include "tests/app/shell/main/CompanyFolderFixture.h"
#include "tests/platform/ui/UiTestSupport.h"

namespace qv7test {

// The message an action raises: "<abort>" for the silent abort, empty
// when it raises nothing.
inline std::string MessageOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const plat::EAbort&) {
    return "<abort>";
  } catch (const plat::Exception& e) {
    return e.Message();
  }
  return {};
}

// The lines of a text file (an export) as written, without their line ends.
inline std::vector<std::string> ReadBackLines(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// One voucher line as a test writes it: account, amount, subaccounts.
struct TLine {
  std::int32_t Account = 0;
  double Amount = 0;
  std::array<std::optional<std::int32_t>, 3> Subs{};
};

class LedgerTest : public CompanyFolderTest {
protected:
  void SetUp() override {
    CompanyFolderTest::SetUp();
    SetCompany({{"FiscalYear", 2026}});
  }

  // The module's windows go one at a time (a window's menus are top-level
  // widgets that go with it), before the main window.
  void TearDown() override {
    qv7test::DeleteWindowsNamed(QStringLiteral("frm"), window.get());
    CompanyFolderTest::TearDown();
  }

  kestro::TKESTRODatabase& Db() { return window->Database(); }

  // Adds the user Mary with security, Right ("JVs") set to Allowed, and logs
  // her in; returns the user table (its row current).
  plat::TDataSet& LogInMary(const char* right, bool allowed) {
    EXPECT_NE(window->tblUsers, nullptr);
    plat::TDataSet& users = *window->tblUsers;
    if (!users.Active())
      users.Open();
    users.Append();
    users.FieldByName("UserName")->SetAsString("Mary");
    users.FieldByName(right)->SetAsBoolean(allowed);
    users.FieldByName("Security")->SetAsBoolean(true);
    users.Post();
    window->CurrentUserName = "Mary";
    return users;
  }

  std::unique_ptr<kestro::TKESTROTable> Table(const std::string& name) {
    auto table = qv7::LedgerTable(Db(), "tblTest" + name, name + ".DAT");
    table->Open();
    return table;
  }

  void SetCompany(const std::vector<std::pair<std::string, plat::Variant>>& values) {
    Company().Edit();
    for (const auto& [name, value] : values)
      Company().FieldByName(name)->SetAsVariant(value);
    Company().Post();
  }

  void Put(const std::string& tableName, const std::vector<std::pair<std::string, plat::Variant>>& row) {
    auto table = Table(tableName);
    table->Append();
    for (const auto& [name, value] : row)
      table->FieldByName(name)->SetAsVariant(value);
    table->Post();
    table->Close();
  }

  void Empty(const std::string& tableName) {
    auto table = qv7::LedgerTable(Db(), "tblTest" + tableName, tableName + ".DAT");
    table->EmptyTable();
  }

  void AddAccount(std::int32_t id, const std::string& number, const std::string& name, int type = 1) {
    Put("GLAccnt", {{"GLAccountID", id}, {"GLAccount", number}, {"AccountName", name}, {"AccountType", type},
                    {"Suspended", false}, {"RetainedEarnings", false}});
  }
  void AddSub(int level, std::int32_t id, const std::string& code, const std::string& name) {
    Put("GLAcSub" + std::to_string(level),
        {{"SubAccountID", id}, {"SubAccount", code}, {"SubAccountName", name}, {"Suspended", false}});
  }

  // A voucher with its lines (Seq 1, 2, ...); JVAmount is their debits.
  void AddVoucher(std::int32_t jvid, std::int32_t number, const std::vector<TLine>& lines,
                  const std::string& source = "GL", bool posted = false) {
    double debits = 0;
    for (const TLine& line : lines)
      debits += line.Amount > 0 ? line.Amount : 0;
    Put("JV", {{"JVID", jvid}, {"JVNumber", number}, {"GLYear", 2026}, {"GLPeriod", 3}, {"Source", source},
               {"TransType", source == "GL" ? "JV" : "Inv"}, {"TransDate", plat::Variant::Date(46100)},
               {"TransDescription", "Voucher " + std::to_string(number)}, {"JVAmount", debits}, {"Posted", posted},
               {"AutoReverse", false}});
    auto table = Table("JVDet");
    std::int32_t seq = 0;
    for (const TLine& line : lines) {
      table->Append();
      table->FieldByName("JVID")->SetAsInteger(jvid);
      table->FieldByName("Seq")->SetAsInteger(++seq);
      table->FieldByName("GLAccountID")->SetAsInteger(line.Account);
      for (std::size_t level = 0; level < 3; ++level)
        if (line.Subs[level])
          table->FieldByName("SubAccount" + std::to_string(level + 1) + "ID")->SetAsInteger(*line.Subs[level]);
      table->FieldByName("GLAmount")->SetAsFloat(line.Amount);
      table->Post();
    }
    table->Close();
  }

  // The stored lines of a voucher in Seq order.
  qv7::TJVDetRecords LinesOf(std::int32_t jvid) {
    auto table = Table("JVDet");
    table->SetIndexFieldNames("JVID;Seq");
    table->SetRange({plat::Variant(jvid)}, {plat::Variant(jvid)});
    qv7::TJVDetRecords lines = qv7::ReadLines(*table, "JVID");
    table->Close();
    return lines;
  }

  // Account -> amount of a voucher's lines, in Seq order.
  std::vector<std::pair<std::int32_t, double>> VoucherLines(std::int32_t jvid) {
    std::vector<std::pair<std::int32_t, double>> lines;
    for (const qv7::TJVDetRecord& line : LinesOf(jvid))
      lines.emplace_back(line.GLAccountID, line.GLAmount.ToDouble());
    return lines;
  }

  // The JVID of the (last) voucher whose Field ("APInvoiceID") holds ID, 0
  // when there is none.
  std::int32_t VoucherOfDocument(const std::string& field, std::int32_t id) {
    auto headers = Table("JV");
    std::int32_t jvid = 0;
    for (headers->First(); !headers->Eof(); headers->Next())
      if (headers->FieldByName(field)->AsInteger() == id)
        jvid = headers->FieldByName("JVID")->AsInteger();
    headers->Close();
    return jvid;
  }

  int Count(const std::string& tableName) {
    auto table = Table(tableName);
    const int count = table->RecordCount();
    table->Close();
    return count;
  }

  plat::Variant Stored(const std::string& tableName, const std::string& keyField, std::int32_t key,
                       const std::string& field) {
    auto table = Table(tableName);
    const plat::Variant value =
        table->Locate(keyField, plat::Variant(key), {}) ? table->FieldByName(field)->AsVariant() : plat::Variant();
    table->Close();
    return value;
  }
};

// Mary, made the current user with security on, holding the rights Granted
// and not the right Refused; put back by the destructor.
struct TRefusedRight {
  TRefusedRight(qv7::TfrmQV7& main, const char* refused, std::initializer_list<const char*> granted)
      : main_(main), was_(qv7::SecurityActive) {
    plat::TDataSet& users = *main.tblUsers;
    if (!users.Active())
      users.Open();
    if (users.Locate("UserName", plat::Variant("Mary"), {}))
      users.Edit();
    else
      users.Append();
    users.FieldByName("UserName")->SetAsString("Mary");
    for (const char* name : granted)
      users.FieldByName(name)->SetAsBoolean(true);
    users.FieldByName(refused)->SetAsBoolean(false);
    users.FieldByName("Security")->SetAsBoolean(true);
    users.Post();
    main.CurrentUserName = "Mary";
    qv7::SecurityActive = true;
  }
  ~TRefusedRight() {
    qv7::SecurityActive = was_;
    main_.CurrentUserName.clear();
  }
  qv7::TfrmQV7& main_;
  bool was_;
};

}  // namespace qv7test
