// Pack/Repair as a user meets it: from the General menu over a company with
// one damaged table, every table repaired and compacted in its order with
// the bar at 76, the damaged one named and its files kept; a table another
// workstation holds stopping the run there; and the refusals that leave
// everything as it was.
#include <gtest/gtest.h>

#include <QAction>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <cctype>
#include <set>

#include "app/shell/main/ModuleCommands.h"
#include "app/shell/main/PackForm.h"
#include "app/shell/schema/CompanySchema.h"
#include "engine/components/KESTROTable.h"
#include "engine/core/files/DataFile.h"
#include "engine/core/files/Definitions.h"
#include "platform/ui/FormSupport.h"
#include "tests/app/shell/main/CompanyFolderFixture.h"

namespace qv7 {
namespace {

using qv7test::CompanyFolderTest;
using qv7test::InodesIn;
using qv7test::TScriptedMessages;
namespace fs = std::filesystem;

// The lambda takes an unsigned char because tolower is undefined for negative values, which a
// plain char can hold.
std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// Everything before the first dot in lower case, so "Customer.DAT", "Customer.dat" and
// "Customer.dbk" all belong to "customer". A name without a dot is kept whole.
std::string StemOf(const std::string& fileName) { return Lower(fileName.substr(0, fileName.find('.'))); }

class PackTest : public CompanyFolderTest {
protected:
  void SetUp() override {
    CompanyFolderTest::SetUp();
    // After the base SetUp, because the registration takes the main window made there.
    RegisterPackWindow(*window);
    // The inodes before the run are the measure for RewrittenTables: a file replaced by a new one
    // gets another inode, while one written in place keeps its own.
    before = InodesIn(company);
  }
  void TearDown() override {
    RegisterWindow("frmPack", {});
    CompanyFolderTest::TearDown();
  }

  // The tables whose files (data, index, large objects) all got new inodes,
  // in the run's order; false for a table with some files untouched.
  std::vector<bool> RewrittenTables() {
    const auto after = InodesIn(company);
    std::vector<bool> rewritten;
    for (const char* table : PackTableOrder()) {
      // Starts true and is cleared by any file that is missing afterwards or still has its old
      // inode. Only files in the first snapshot count, so new backup files do not matter.
      bool all = true;
      for (const auto& [name, inode] : before)
        if (StemOf(name) == StemOf(table))
          all = all && after.count(name) && after.at(name) != inode;
      rewritten.push_back(all);
    }
    return rewritten;
  }

  std::set<std::string> FileNames() {
    std::set<std::string> names;
    for (const auto& entry : InodesIn(company))
      names.insert(entry.first);
    return names;
  }

  std::map<std::string, ino_t> before;
};

// The sets show that no table is missing or foreign; the separate count of 75 catches a repeated
// entry, which a set would swallow.
TEST(PackOrderTest, TheRunCoversEveryCompanyTableOnce) {
  std::set<std::string> run, schema;
  for (const char* table : PackTableOrder()) {
    EXPECT_TRUE(std::string(table).ends_with(".DAT")) << table;
    run.insert(StemOf(table));
  }
  for (const TSchemaTable& table : CompanyTables())
    schema.insert(Lower(table.Name));
  EXPECT_EQ(PackTableOrder().size(), 75u);
  EXPECT_EQ(run, schema);
  EXPECT_EQ(std::string(PackTableOrder().front()), "JVDet.DAT");
  EXPECT_EQ(std::string(PackTableOrder().back()), "MRecRes.DAT");
}

TEST_F(PackTest, TheMenuItemRepairsAndCompactsEveryTableInItsOrder) {
  {
    // A damaged header: Customer opens only after a repair.
    const std::size_t columns = FindCompanyTable("Customer")->Columns.size();
    std::fstream file(company + "/Customer.dat", std::ios::in | std::ios::out | std::ios::binary);
    ASSERT_TRUE(file.good());
    // Skips the definitions of all columns but the last and goes 3 bytes into that one; with 10
    // columns, 9 would be skipped. The file is opened for reading and writing so that it is not
    // truncated, and its inode stays the same.
    file.seekp(static_cast<std::streamoff>(kestro::kDataDefinitionsOffset +
                                           (columns - 1) * kestro::kFieldDefinitionSize + 3));
    file.put('9');
  }
  // The hidden shared windows stay, another hidden form is released.
  std::vector<QWidget*> shared;
  // None of these is ever shown. The first three must survive the run, while frmVendors must be
  // gone.
  for (const char* name : {"frmCalendar", "frmDialer", "frmPreview", "frmVendors"}) {
    shared.push_back(new QWidget);
    shared.back()->setObjectName(name);
  }
  // Listed after the damage and before the run, so any name added later is a backup left by the
  // repair.
  std::set<std::string> names = FileNames();
  TScriptedMessages script;
  script.Answer(std::string(kRepairedTables) + "Customer.DAT" + kRepairedBackups, plat::mrOk);
  int bar = -1, maximum = -1;
  std::string caption;
  // The menu item below opens the window modally and does not return until it closes. The timer
  // fires inside that loop and plays the user.
  auto* timer = new QTimer;
  timer->setInterval(5);
  QObject::connect(timer, &QTimer::timeout, [&, timer] {
    auto* pack = dynamic_cast<TfrmPack*>(plat::FindWindow("frmPack"));
    if (!pack || !pack->isVisible())
      return;
    // Stopped before the click, so a run that handles events cannot bring a second click. It is
    // released with deleteLater because this code runs from its own signal.
    timer->stop();
    timer->deleteLater();
    caption = pack->windowTitle().toStdString();
    EXPECT_EQ(pack->ProgressBar1()->value(), 0);
    pack->btnOK()->click();
    // The click returns when the run is over, and the window is still there to be read.
    bar = pack->ProgressBar1()->value();
    maximum = pack->ProgressBar1()->maximum();
  });
  timer->start();
  window->Item("mnuPackRepair")->trigger();

  EXPECT_EQ(caption, "Pack/Repair Tables");
  // One more than the 75 tables, the same step ahead that the stopped run below shows.
  EXPECT_EQ(bar, 76);
  EXPECT_EQ(maximum, 76);
  EXPECT_EQ(RewrittenTables(), std::vector<bool>(75, true));
  // Only the mended table keeps its files from before the compaction.
  names.insert({"Customer.dbk", "Customer.ibk"});
  // Only a table with large objects has a third file to back up.
  if (FindCompanyTable("Customer")->HasBlobFile())
    names.insert("Customer.bbk");
  EXPECT_EQ(FileNames(), names);
  EXPECT_EQ(script.Calls().at(0).Request.Type, plat::mtWarning);
  EXPECT_TRUE(Company().Active());
  EXPECT_EQ(plat::FindWindow("frmPack"), nullptr);
  for (const char* name : {"frmCalendar", "frmDialer", "frmPreview"})
    EXPECT_NE(plat::FindWindow(name), nullptr) << name;
  EXPECT_EQ(plat::FindWindow("frmVendors"), nullptr);

  // Opens the very table whose header was damaged, which shows that it was mended and not just
  // copied.
  kestro::TKESTROTable customer;
  customer.SetSessionName("mySession");
  customer.SetDatabaseName("myDatabase");
  customer.SetTableName("Customer.DAT");
  EXPECT_NO_THROW(customer.Open());
}

TEST_F(PackTest, ATableAnotherWorkstationHoldsStopsTheRunThere) {
  // Kept for the whole test, because the table is held only as long as this object lives.
  auto other = OtherWorkstationOn("Customer");
  TScriptedMessages script;
  script.Answer("", plat::mrOk);
  TfrmPack pack(*window);
  pack.show();
  pack.btnOK()->click();
  // A stopped run still closes the window as accepted; the error message alone tells the user.
  EXPECT_EQ(pack.result(), QDialog::Accepted);
  ASSERT_EQ(script.Calls().size(), 1u);
  EXPECT_EQ(script.Calls()[0].Request.Type, plat::mtError) << script.Calls()[0].Request.Text;

  const auto order = PackTableOrder();
  // The string_view makes find compare the text; two plain char pointers would be compared by
  // address.
  const std::size_t stop = std::find(order.begin(), order.end(), std::string_view("Customer.DAT")) - order.begin();
  std::vector<bool> expected(75, false);
  // The tables before the held one are done, that one and the later ones are untouched. With
  // Customer at index 10 the first 10 would be true and the bar would stand at 11.
  std::fill(expected.begin(), expected.begin() + static_cast<std::ptrdiff_t>(stop), true);
  EXPECT_EQ(RewrittenTables(), expected);
  EXPECT_EQ(pack.ProgressBar1()->value(), static_cast<int>(stop) + 1);
  EXPECT_TRUE(Company().Active());
}

TEST_F(PackTest, AnOpenWindowOrAnotherWorkstationIsRefusedWithNothingChanged) {
  auto* list = new QWidget;
  list->setObjectName("frmVendors");
  // A minimised window still counts as open, unlike the hidden forms of the first test.
  list->showMinimized();
  {
    TScriptedMessages script;
    script.Answer("All forms must be closed before running this option", plat::mrOk);
    TfrmPack pack(*window);
    pack.show();
    pack.btnOK()->click();
    EXPECT_EQ(pack.ProgressBar1()->value(), 0);
  }
  EXPECT_TRUE(Company().Active());
  EXPECT_EQ(RewrittenTables(), std::vector<bool>(75, false));
  // Removed so that the second refusal is reached; the open window would otherwise be refused
  // again first.
  delete list;

  // Here the other workstation holds the Company table, and the run is refused before it starts
  // instead of stopping at a table.
  auto other = OtherWorkstationOn("Company");
  {
    TScriptedMessages script;
    script.Answer("No one else can be using QV7 Works Accounting", plat::mrOk);
    TfrmPack pack(*window);
    pack.show();
    pack.btnOK()->click();
  }
  EXPECT_TRUE(Company().Active());
  EXPECT_EQ(RewrittenTables(), std::vector<bool>(75, false));
}

}  // namespace
}  // namespace qv7
