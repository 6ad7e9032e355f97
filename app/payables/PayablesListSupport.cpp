#include "app/payables/PayablesListSupport.h"

#include <QAction>
#include <QComboBox>
#include <QToolBar>

#include "app/ledger/EntrySupport.h"
#include "app/payables/VContactForm.h"
#include "app/payables/VendorForm.h"
#include "app/shell/main/QV7Form.h"
#include "engine/components/KESTROTable.h"
#include "platform/data/DataSet.h"
#include "platform/data/Field.h"
#include "platform/ui/TextBoundary.h"

namespace qv7 {

std::string ListCaption(const std::string& base, bool outstanding, bool filtered) {
  if (outstanding && filtered)
    return base + " (Outstanding, Filtered)";
  if (outstanding)
    return base + " (Outstanding)";
  return filtered ? base + " (Filtered)" : base;
}

std::string JoinFilterParts(const std::vector<std::string>& parts) {
  std::string text;
  for (const std::string& part : parts)
    text += (text.empty() ? "" : " AND ") + part;
  return text;
}

QToolBar* AddToolButtons(QWidget* window, std::initializer_list<std::pair<const char*, QAction*>> items) {
  auto* toolbar = new QToolBar(window);
  for (const auto& [caption, item] : items) {
    QAction* tool = toolbar->addAction(QString::fromLatin1(caption));
    tool->setObjectName(QStringLiteral("btn") + QString::fromLatin1(caption));
    QObject::connect(tool, &QAction::triggered, item, &QAction::trigger);
  }
  return toolbar;
}

void FillKeyCombo(QComboBox* box, const kestro::TKESTRODatabase& database, const char* table, const char* key,
                  const char* name) {
  box->addItem(QString(), 0);
  auto rows = LedgerTable(database, "tblFilter", table);
  rows->Open();
  for (rows->First(); !rows->Eof(); rows->Next())
    box->addItem(plat::ToQString(rows->FieldByName(name)->AsString()), rows->FieldByName(key)->AsInteger());
  rows->Close();
}

namespace {
std::string RowText(plat::TDataSet& rows, const char* field) {
  return rows.IsEmpty() ? std::string() : rows.FieldByName(field)->AsString();
}
}  // namespace

void ShowRowVendor(TfrmQV7& main, plat::TDataSet& rows) {
  if (rows.IsEmpty() || rows.FieldByName("VendorID")->IsNull())
    return;
  if (!main.CheckAccess("Vendors", "Vendors"))
    return;
  auto* vendor = new TfrmVendor(main);
  if (!vendor->EditVendor(rows.FieldByName("VendorID")->AsInteger())) {
    delete vendor;
    return;
  }
  vendor->show();
}

void DialRowVendor(plat::TDataSet& rows) {
  if (!RowText(rows, "Phone").empty())
    DialNumber(RowText(rows, "VendorName"), RowText(rows, "Phone"));
}

void MailRowVendor(plat::TDataSet& rows) {
  if (!RowText(rows, "EMail").empty())
    OpenMail(RowText(rows, "EMail"));
}

void EnableVendorItems(QWidget* window, plat::TDataSet& rows) {
  window->findChild<QAction*>(QStringLiteral("popVendor"))
      ->setEnabled(!rows.IsEmpty() && !rows.FieldByName("VendorID")->IsNull());
  window->findChild<QAction*>(QStringLiteral("popPhone"))->setEnabled(!RowText(rows, "Phone").empty());
  window->findChild<QAction*>(QStringLiteral("popEMail"))->setEnabled(!RowText(rows, "EMail").empty());
}

}  // namespace qv7
