// The resources: identifiers as the highest plus one, names unique ignoring
// case, the delete refused while an item's resource list names the
// resource (but not for order lines), and the printed list.
#include "app/manufacturing/ResourceForm.h"
#include "app/manufacturing/ResourcesForm.h"
#include "app/manufacturing/ResourcesReport.h"
#include "engine/components/KESTROTable.h"
#include "platform/report/PageModel.h"
#include "tests/app/manufacturing/ManufacturingFixture.h"

namespace qv7 {
namespace {

using qv7test::MessageOf;
using qv7test::TScriptedMessages;

// Exercises the resource list, its edit dialog and the printed report against one test database.
// The helpers drive the real forms and return the refusal text, with an empty string meaning
// success, so a test compares a whole outcome in one line. Rows are also put straight into the
// tables, which is why the list is refreshed before a row is sought in it. What was stored is then
// read back from the tables and not from the form.
class ResourcesTest : public qv7test::ManufacturingTest {
protected:
  TfrmResources& Resources() { return List<TfrmResources>("mnuResourcesClick", "frmResources"); }
  // A refused OK leaves the dialog open on its unsaved row, so it is cancelled here; otherwise a
  // later call would start with the refused one still pending.
  std::string NewResource(const std::string& name, double cost = 0) {
    auto* dialog = static_cast<TfrmResource*>(Resources().mnuNewClick());
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("New Resource"));
    dialog->Table().FieldByName("ResourceName")->SetAsString(name);
    dialog->Table().FieldByName("StandardCostHr")->SetAsFloat(cost);
    const std::string message = MessageOf([&] { dialog->btnOKClick(); });
    if (!message.empty())
      dialog->btnCancelClick();
    Settle();
    return message;
  }
  std::string Delete(std::int32_t id, const std::string& name) {
    TfrmResources& list = Resources();
    list.mnuRefreshClick();
    EXPECT_TRUE(list.Table().Locate("ResourceID", plat::Variant(id), {}));
    // The question must be scripted before the delete is started, because the answer is needed
    // while mnuDeleteClick is still running.
    TScriptedMessages script;
    script.Answer("Delete '" + name + "'?", plat::mrOk);
    return MessageOf([&] { list.mnuDeleteClick(); });
  }
};

TEST_F(ResourcesTest, NewResourcesTakeTheHighestPlusOneAndNamesAreUniqueIgnoringCase) {
  EXPECT_EQ(NewResource("Mixer", 12.5), "");
  EXPECT_EQ(Stored("Resource", "ResourceID", 1, "ResourceName").AsString(), "Mixer");
  AddResource(2, "Oven");
  // Identifiers 3 and 4 stay free, so the next resource getting 6 shows that gaps are not filled.
  AddResource(5, "Packer");
  EXPECT_EQ(NewResource("Labour", 20), "");
  EXPECT_EQ(Stored("Resource", "ResourceID", 6, "ResourceName").AsString(), "Labour");
  EXPECT_EQ(Stored("Resource", "ResourceID", 6, "StandardCostHr").AsDouble(), 20);
  EXPECT_EQ(NewResource("LABOUR"), "Resource Name must be unique");
  EXPECT_EQ(NewResource(""), "Field 'Resource Name' must have a value");
  // Mixer, Oven, Packer and Labour; the two refused names left no row behind.
  EXPECT_EQ(Count("Resource"), 4);

  // Editing shows the name as the caption; the list is in name order.
  TfrmResources& list = Resources();
  list.mnuRefreshClick();
  list.Table().First();
  EXPECT_EQ(list.Table().FieldByName("ResourceName")->AsString(), "Labour");
  EXPECT_EQ(list.Table().FieldByName("StandardCostHr")->DisplayText(), "20.00");
  auto* dialog = static_cast<TfrmResource*>(list.mnuEditClick());
  EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Labour"));
  dialog->btnCancelClick();
  Settle();

  TrptResources report(Db());
  report.Select();
  plat::TFixedTextMetrics metrics;
  const plat::TReportPage& page = report.Layout(metrics).Pages.at(0);
  for (const char* text : {"Resources", "Name", "Cost per Hour", "Labour", "Mixer", "Oven", "Packer"})
    EXPECT_NE(page.FindText(text), nullptr) << text;
}

TEST_F(ResourcesTest, AResourceOnAnItemsListIsKeptAndOneOnlyOnOrderLinesGoes) {
  AddResource(1, "Mixer");
  AddResource(2, "Oven");
  AddMadeItem(600, "P1", "Frame");
  AddResourceLine(600, 1, 1, 2, "Mix");
  // Resource 2 is named by an order line and by no item's list, so its delete must succeed and
  // this line must outlive it.
  Put("MOrdRes", {{"OrderID", 1}, {"Seq", 1}, {"ResourceID", 2}, {"HoursOrdered", 3.0}, {"Task", "Bake"}});
  EXPECT_EQ(Delete(1, "Mixer"), "Unable to delete 'Mixer'...\rThis resource is specified on item 'P1: Frame'.");
  EXPECT_EQ(Count("Resource"), 2);
  EXPECT_EQ(Delete(2, "Oven"), "");
  EXPECT_EQ(Count("Resource"), 1);
  EXPECT_EQ(Count("MOrdRes"), 1);
  // Cancel at the question keeps it.
  TfrmResources& list = Resources();
  ASSERT_TRUE(list.Table().Locate("ResourceID", plat::Variant(1), {}));
  TScriptedMessages script;
  script.Answer("Delete 'Mixer'?", plat::mrCancel);
  EXPECT_EQ(MessageOf([&] { list.mnuDeleteClick(); }), "<abort>");
  EXPECT_EQ(Count("Resource"), 1);
}

}  // namespace
}  // namespace qv7
