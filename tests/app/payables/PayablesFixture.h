// A company for the payables' tests: the ledger's company with the lookup
// module and the ledger's and payables' windows registered, and rows of the
// payables' master files written as another window would. Headless;
// messages scripted by each test.
#pragma once

#include <QApplication>
#include <memory>

#include "app/ledger/LedgerStartup.h"
#include "app/payables/PayablesStartup.h"
#include "app/shell/main/LookUpsData.h"
#include "app/shell/main/ModuleCommands.h"
#include "platform/ui/FormSupport.h"
#include "tests/app/ledger/LedgerFixture.h"
#include "tests/platform/ui/UiTestSupport.h"

namespace qv7test {

class PayablesTest : public LedgerTest {
protected:
  void SetUp() override {
    LedgerTest::SetUp();
    lookUps = std::make_unique<qv7::TdmLookUps>();
    qv7::StartLedger(*window);
    qv7::StartPayables(*window);
  }
  void TearDown() override {
    LedgerTest::TearDown();
    lookUps.reset();
  }

  // A currency with accounts 1..4 (the chart's, when the test made them).
  void AddCurrency(std::int32_t id, const std::string& name, double rate = 0) {
    Put("Currency", {{"CurrencyID", id}, {"CurrencyName", name}, {"ExchangeRate", rate}, {"APGLAccountID", 1},
                     {"APDiscGLAccountID", 2}, {"ARGLAccountID", 3}, {"ARDiscGLAccountID", 4}});
  }
  void AddVendor(std::int32_t id, const std::string& number, const std::string& name, std::int32_t currency = 1,
                 std::int32_t type = 0, bool suspended = false) {
    Put("Vendor", {{"VendorID", id}, {"VendorNo", number}, {"VendorName", name}, {"CurrencyID", currency},
                   {"VendorTypeID", type}, {"Suspended", suspended}});
  }
  // The list window a module command brings up.
  template <class T>
  T& List(const char* command, const char* name) {
    qv7::RunModuleCommand(*window, command);
    auto* list = dynamic_cast<T*>(plat::FindWindow(name));
    EXPECT_NE(list, nullptr);
    return *list;
  }
  // Deletes the windows that closed themselves.
  static void Settle() { QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

  std::unique_ptr<qv7::TdmLookUps> lookUps;
};

}  // namespace qv7test
