// A company for the tests of the receivables and sales order masters: the
// ledger's company (tests/app/ledger/LedgerFixture.h) with the lookup data
// module and the ledger's and receivables' windows registered; rows of any
// company table written by a helper that fills the columns it is not given.
#pragma once

#include <QApplication>
#include <QPointer>
#include <string>
#include <vector>

#include "app/ledger/LedgerStartup.h"
#include "app/receivables/MasterSupport.h"
#include "app/receivables/ReceivablesStartup.h"
#include "app/shell/main/LookUpsData.h"
#include "app/shell/main/ModuleCommands.h"
#include "app/shell/schema/CompanySchema.h"
#include "platform/ui/FormSupport.h"
#include "tests/app/ledger/LedgerFixture.h"
#include "tests/app/shell/main/CompanyFixture.h"

namespace qv7test {

class MastersTest : public LedgerTest {
protected:
  void SetUp() override {
    LedgerTest::SetUp();
    lookUps = std::make_unique<qv7::TdmLookUps>();
    qv7::StartLedger(*window);
    qv7::StartReceivables(*window);
  }
  // The windows go before the lookup module, whose tables their lookup
  // fields read; the module goes before the company.
  void TearDown() override {
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    std::vector<QPointer<QWidget>> forms;
    for (QWidget* form : QApplication::topLevelWidgets())
      if (form->objectName().startsWith("frm") && form != window.get())
        forms.emplace_back(form);
    for (const QPointer<QWidget>& form : forms)
      delete form.data();
    lookUps.reset();
    LedgerTest::TearDown();
  }

  // The list window of a module command ("mnuTaxesClick"), opened by it.
  template <typename T>
  T& ListOf(const char* command, const char* window) {
    qv7::RunModuleCommand(*this->window, command);
    auto* list = dynamic_cast<T*>(plat::FindWindow(window));
    EXPECT_NE(list, nullptr) << window;
    return *list;
  }

  // A row of Table with Key as its first (key) column, Given's values, and
  // the rest filled: texts "r" + Key, numbers 0, Booleans false.
  void PutRow(const std::string& table, int key, const TRow& given = {}) {
    std::string text = "r";
    text += std::to_string(key);
    TRow row = RowOf(*qv7::FindCompanyTable(table), text, 0);
    row.front().second = plat::Variant(key);
    for (const auto& [name, value] : given) {
      bool found = false;
      for (auto& [column, filled] : row)
        if (column == name) {
          filled = value;
          found = true;
        }
      EXPECT_TRUE(found) << table << "." << name;
    }
    Put(table, row);
  }

  // Deletes the row of Table whose first (key) column is Key. Not
  // EmptyTable: the windows' checks keep their tables open.
  void RemoveRow(const std::string& table, int key) {
    auto rows = Table(table);
    const std::string keyField = qv7::FindCompanyTable(table)->Columns.front().Name;
    if (rows->Locate(keyField, plat::Variant(key), {}))
      rows->Delete();
    rows->Close();
  }

  // Every table of the company closed (the file-layer and kill tests), and
  // opened again.
  void CloseAll() {
    Company().Close();
    Db().CloseDataSets();
    Db().Close();
  }
  void Reopen() {
    Db().Open();
    Company().Open();
  }

  std::unique_ptr<qv7::TdmLookUps> lookUps;
};

}  // namespace qv7test
