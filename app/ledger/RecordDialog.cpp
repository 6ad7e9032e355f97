/*
 * Carries an entry dialog for one table row from opening to closing. OpenTable opens the dialog's
 * own table and ties it to the source, FinishLayout adds the buttons, and NewRecord or EditRecord
 * picks the row. Store moves typed text into the row, runs the checks, posts, flushes and tells
 * OnStored; OK and the closing question both save through it. The free functions at the end ask
 * that question, undo a row and open the rows of one identifier.
 */
#include "app/ledger/RecordDialog.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "app/ledger/EntrySupport.h"
#include "app/shell/main/QV7Form.h"
#include "app/shell/main/ShellServices.h"
#include "engine/components/KESTRODatabase.h"
#include "engine/components/EngineError.h"
#include "engine/query/KESTROQuery.h"
#include "engine/components/KESTROSession.h"
#include "engine/components/KESTROTable.h"
#include "platform/data/DataSource.h"
#include "platform/data/Field.h"
#include "platform/ui/FormSupport.h"
#include "platform/ui/Messages.h"

namespace qv7 {

TRecordDialog::TRecordDialog(TfrmQV7& main, std::unique_ptr<kestro::TKESTROTable> table, const char* keyField)
    : main_(main), table_(std::move(table)), source_(std::make_unique<plat::TDataSource>()), keyField_(keyField) {
  setAttribute(Qt::WA_DeleteOnClose);
  pages_ = new QTabWidget(this);
  pages_->setObjectName(QStringLiteral("PageControl1"));
}

TRecordDialog::~TRecordDialog() {
  // The derived dialog is already destroyed here, so a change reported while the controls go or
  // the table closes must not call back into this object.
  source_->OnDataChange = nullptr;
  // The controls' links go before the source they point at.
  for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
    delete child;
  table_->Close();
}

void TRecordDialog::OpenTable() {
  table_->OnEditError = [this](plat::TDataSet& ds, plat::EDatabaseError& e, plat::TDataAction& action) {
    main_.EditError(ds, e, action);
  };
  table_->Open();
  if (!main_.Session().StrictChangeDetection())
    table_->Refresh();
  source_->SetDataSet(table_.get());
  // Set after the table is open and attached, so those steps do not reach DataChanged while
  // btnCancel_ is still null. FinishLayout makes the first call itself once the buttons exist.
  source_->OnDataChange = [this](plat::TDataSource&, plat::TField*) { DataChanged(); };
}

void TRecordDialog::FinishLayout(int helpContext) {
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(pages_);
  auto* panel = new QWidget(this);
  panel->setObjectName(QStringLiteral("Panel1"));
  auto* bar = new QHBoxLayout(panel);
  bar->addStretch();
  auto* ok = new QPushButton(QStringLiteral("&OK"), panel);
  ok->setObjectName(QStringLiteral("btnOK"));
  btnCancel_ = new QPushButton(QStringLiteral("&Cancel"), panel);
  btnCancel_->setObjectName(QStringLiteral("btnCancel"));
  connect(ok, &QPushButton::clicked, this, [this] { plat::Guard([&] { btnOKClick(); }); });
  connect(btnCancel_, &QPushButton::clicked, this, [this] { plat::Guard([&] { btnCancelClick(); }); });
  bar->addWidget(ok);
  bar->addWidget(btnCancel_);
  if (helpContext > 0) {
    auto* help = new QPushButton(QStringLiteral("&Help"), panel);
    help->setObjectName(QStringLiteral("btnHelp"));
    connect(help, &QPushButton::clicked, this, [helpContext] { plat::Guard([&] { Desktop().ShowHelp(helpContext); }); });
    bar->addWidget(help);
  }
  layout->addWidget(panel);
  plat::PrepareWindow(this, ScreenScale);
  plat::RestoreSizeOnDoubleClick(this, panel);
  plat::EnableEnterAsNextControl(this);
  pages_->setCurrentIndex(0);
  DataChanged();
}

void TRecordDialog::NewRecord() { table_->Insert(); }

// This only moves to the row. The table stays in browse, where Store returns false, until
// something puts the row into edit.
bool TRecordDialog::EditRecord(const plat::Variant& key) { return table_->Locate(keyField_, key, 0); }

bool TRecordDialog::Editing() const {
  const plat::TDataSetState state = table_->State();
  return state == plat::dsEdit || state == plat::dsInsert;
}

void TRecordDialog::Required(bool missing, int page, QWidget* box, const std::string& message) {
  if (!missing)
    return;
  // The page comes to the front first, because a box on a hidden page cannot take the focus yet.
  pages_->setCurrentIndex(page);
  if (box)
    box->setFocus();
  throw plat::Exception(message.rfind("Field '", 0) == 0 ? message : "Field '" + message + "' must have a value");
}

std::int32_t TRecordDialog::NextID() const {
  kestro::TKESTROQuery qryLastID;
  qryLastID.SetSessionName(main_.Database().SessionName());
  qryLastID.SetDatabaseName(main_.Database().DatabaseName());
  std::string tableName = table_->TableName();
  // "APInv.DAT" becomes "APInv" for the SELECT; a name without a dot is kept whole, as find then
  // returns npos.
  tableName = tableName.substr(0, tableName.find('.'));
  qryLastID.SetSQL({std::string("SELECT max(") + keyField_ + ") FROM " + tableName});
  qryLastID.Open();
  plat::TField* last = qryLastID.Fields()[0];
  const std::int32_t next = last->IsNull() ? 1 : last->AsInteger() + 1;
  qryLastID.Close();
  return next;
}

bool TRecordDialog::Store() {
  if (!Editing())
    return false;
  table_->UpdateRecord();
  CheckBeforePost();
  try {
    table_->Post();
  } catch (const kestro::EKESTROEngineError& e) {
    // Only a key violation goes to DuplicateKey, which is expected to raise the dialog's own
    // message. If it returns instead, the throw after it raises the engine's error, so a failed
    // Post is not taken for a stored row.
    if (e.ErrorCode() != kEngineKeyViolation)
      throw;
    DuplicateKey();
    throw;
  }
  table_->FlushBuffers();
  if (OnStored) {
    try {
      OnStored(table_->FieldByName(keyField_)->AsInteger());
    } catch (...) {
      // Finding the row in the list is a courtesy; the row is stored.
    }
  }
  return true;
}

void TRecordDialog::btnOKClick() {
  Store();
  // Reached only when Store has not raised. A failed check or Post skips both this and close(), so
  // the dialog stays open and closing_ stays false.
  closing_ = true;
  close();
}

void TRecordDialog::btnCancelClick() {
  CancelRecord(*table_);
  closing_ = true;
  close();
}

bool TRecordDialog::FormCloseQuery() {
  return RecordMayClose(*table_, [this] { Store(); });
}

void TRecordDialog::closeEvent(QCloseEvent* event) {
  plat::AnswerCloseEvent(event, closing_, [this] { return FormCloseQuery(); });
}

}  // namespace qv7

namespace qv7 {

bool RecordMayClose(kestro::TKESTROTable& table, const std::function<void()>& store) {
  const plat::TDataSetState state = table.State();
  if (state == plat::dsInsert) {
    // Text still held by a control has to reach the row before Modified is read, or a new row with
    // typed text would pass for untouched and be cancelled without a question.
    table.UpdateRecord();
    if (!table.Modified()) {
      table.Cancel();
      return true;
    }
  } else if (state != plat::dsEdit) {
    return true;
  }
  return plat::CloseQuerySaveChanges(store, [&table] { table.Cancel(); });
}

void CancelRecord(kestro::TKESTROTable& table) {
  table.DisableControls();
  table.Cancel();
  table.EnableControls();
}

std::unique_ptr<kestro::TKESTROTable> RowsWith(const kestro::TKESTRODatabase& database, const std::string& tableName,
                                               const std::string& indexName, std::int32_t id) {
  auto table = LedgerTable(database, "tbl" + tableName, tableName + ".DAT");
  table->SetReadOnly(true);
  table->SetIndexName(indexName);
  table->Open();
  // The same value at both ends limits the table to one identifier: with 7, just the rows whose
  // first index field is 7. The range works on the current index, so the index is chosen
  // beforehand.
  table->SetRange({plat::Variant(id)}, {plat::Variant(id)});
  return table;
}

}  // namespace qv7
