/*
 * Carries one row from opening to storing. The constructor hooks the table's events, FinishLayout
 * opens the table and attaches the data source, and NewRecord or EditRecord then picks the row.
 * Changes come back through the source to the caption and to the subclass's DataChanged. OK runs
 * Store, where the subclass's checks come before Post, and Post triggers the handler that numbers
 * a new row. An error on the way leaves btnOKClick before closing_ is set, so the window stays
 * open.
 */
#include "app/ledger/EntryDialog.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "app/ledger/EntrySupport.h"
#include "app/ledger/RecordDialog.h"
#include "app/shell/main/QV7Form.h"
#include "app/shell/main/ShellServices.h"
#include "engine/components/EngineError.h"
#include "engine/components/KESTRODatabase.h"
#include "engine/components/KESTROSession.h"
#include "engine/components/KESTROTable.h"
#include "engine/query/KESTROQuery.h"
#include "platform/data/DataSource.h"
#include "platform/ui/FormSupport.h"
#include "platform/ui/Messages.h"
#include "platform/ui/TextBoundary.h"

namespace qv7 {

// On a table without rows max yields a null, which becomes 1; with 41 as the highest key the
// answer is 42. Nothing is reserved: until a row with the number is posted, another caller gets
// the same one.
std::int32_t NextIdentifier(const kestro::TKESTRODatabase& database, const std::string& tableName,
                            const std::string& keyField) {
  kestro::TKESTROQuery qryLastID;
  qryLastID.SetSessionName(database.SessionName());
  qryLastID.SetDatabaseName(database.DatabaseName());
  qryLastID.SetSQL({"SELECT max(" + keyField + ") FROM " + tableName});
  qryLastID.Open();
  const plat::TField* last = qryLastID.Fields()[0];
  const std::int32_t next = last->IsNull() ? 1 : last->AsInteger() + 1;
  qryLastID.Close();
  return next;
}

TEntryDialog::TEntryDialog(TfrmQV7& main, const TEntryDialogKind& kind, std::unique_ptr<kestro::TKESTROTable> table)
    : main_(main), table_(std::move(table)), source_(std::make_unique<plat::TDataSource>()), kind_(kind) {
  // A close that goes through deletes the dialog, so it must live on the heap and no pointer to it
  // may be used afterwards.
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(QString::fromLatin1(kind_.Caption));
  table_->OnEditError = [this](plat::TDataSet& ds, plat::EDatabaseError& e, plat::TDataAction& action) {
    main_.EditError(ds, e, action);
  };
  // A new row's identifier is the highest plus one, taken just before it is
  // stored; two workstations taking the same one meet on the primary index.
  table_->BeforePost = [this](plat::TDataSet& ds) {
    // An edited row passes here too and must keep the key it has.
    if (ds.State() != plat::dsInsert)
      return;
    // The query gets the name without its extension: "Tax.DAT" becomes "Tax", and a name without a
    // dot stays whole.
    std::string tableName = table_->TableName();
    tableName = tableName.substr(0, tableName.find('.'));
    ds.FieldByName(kind_.KeyField)->SetAsInteger(NextIdentifier(main_.Database(), tableName, kind_.KeyField));
  };
  pages_ = new QTabWidget(this);
  pages_->setObjectName(QStringLiteral("PageControl1"));
}

TEntryDialog::~TEntryDialog() {
  // The handler ends in RowName, which is pure virtual again once the subclass part is destroyed,
  // so it must go before anything below can trigger it.
  source_->OnDataChange = nullptr;
  // Left to QWidget's own destructor, the children would outlive source_ and table_, which are
  // members and go first.
  for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
    delete child;
  source_->SetDataSet(nullptr);
  table_->Close();
}

// RowName is called from here, so the subclass must already have whatever its override reads.
void TEntryDialog::FinishLayout(QWidget* firstBox) {
  firstBox_ = firstBox;
  table_->Open();
  if (!main_.Session().StrictChangeDetection())
    table_->Refresh();
  source_->SetDataSet(table_.get());
  // Set after the table is attached, so the attaching itself does not reach DataChanged; the first
  // caption comes from the call at the end.
  source_->OnDataChange = [this](plat::TDataSource&, plat::TField*) {
    UpdateCaption();
    DataChanged();
  };
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(pages_);
  auto* panel = new QWidget(this);
  panel->setObjectName(QStringLiteral("Panel1"));
  auto* bar = new QHBoxLayout(panel);
  bar->addStretch();
  auto* ok = new QPushButton(QStringLiteral("&OK"), panel);
  ok->setObjectName(QStringLiteral("btnOK"));
  auto* cancel = new QPushButton(QStringLiteral("&Cancel"), panel);
  cancel->setObjectName(QStringLiteral("btnCancel"));
  auto* help = new QPushButton(QStringLiteral("&Help"), panel);
  help->setObjectName(QStringLiteral("btnHelp"));
  connect(ok, &QPushButton::clicked, this, [this] { plat::Guard([&] { btnOKClick(); }); });
  connect(cancel, &QPushButton::clicked, this, [this] { plat::Guard([&] { btnCancelClick(); }); });
  connect(help, &QPushButton::clicked, this,
          [context = kind_.HelpContext] { plat::Guard([&] { Desktop().ShowHelp(context); }); });
  bar->addWidget(ok);
  bar->addWidget(cancel);
  bar->addWidget(help);
  layout->addWidget(panel);
  plat::PrepareWindow(this, ScreenScale);
  plat::RestoreSizeOnDoubleClick(this, panel);
  plat::EnableEnterAsNextControl(this);
  UpdateCaption();
}

void TEntryDialog::NewRecord() { table_->Insert(); }

bool TEntryDialog::EditRecord(std::int32_t id) { return table_->Locate(kind_.KeyField, plat::Variant(id), 0); }

std::string TEntryDialog::Text(const char* field) const { return table_->FieldByName(field)->AsString(); }

// NewCaption shows only while an inserted row has no name; a stored row with an empty name gets an
// empty title.
void TEntryDialog::UpdateCaption() {
  const std::string name = RowName();
  setWindowTitle(table_->State() == plat::dsInsert && name.empty() ? QString::fromLatin1(kind_.NewCaption)
                                                                   : plat::ToQString(name));
}

// Never returns normally. The page is switched before the focus is set, so Box should stand on the
// first page; a null Box only skips the focus.
void TEntryDialog::Refuse(QWidget* box, const std::string& message) {
  pages_->setCurrentIndex(0);
  if (box)
    box->setFocus();
  throw plat::Exception(message);
}

void TEntryDialog::Required(bool missing, QWidget* box, const std::string& label) {
  if (missing)
    Refuse(box, "Field '" + label + "' must have a value");
}

void TEntryDialog::Store() {
  const plat::TDataSetState state = table_->State();
  if (state != plat::dsEdit && state != plat::dsInsert)
    return;
  table_->UpdateRecord();
  CheckBeforeStore();
  try {
    table_->Post();
  } catch (const kestro::EKESTROEngineError& e) {
    // Only a duplicate key is reworded. Refuse throws as well, so neither the flush nor OnStored
    // follows a failed post.
    if (e.ErrorCode() != kEngineKeyViolation)
      throw;
    Refuse(firstBox_, kind_.UniqueMessage);
  }
  table_->FlushBuffers();
  if (OnStored) {
    try {
      OnStored(table_->FieldByName(kind_.KeyField)->AsInteger());
    } catch (...) {
      // Finding the row in the list is a courtesy; the row is stored.
    }
  }
}

// With nothing in edit Store returns at once, and OK simply closes.
void TEntryDialog::btnOKClick() {
  Store();
  closing_ = true;
  close();
}

void TEntryDialog::btnCancelClick() {
  CancelRecord(*table_);
  closing_ = true;
  close();
}

bool TEntryDialog::FormCloseQuery() {
  return RecordMayClose(*table_, [this] { Store(); });
}

void TEntryDialog::closeEvent(QCloseEvent* event) {
  plat::AnswerCloseEvent(event, closing_, [this] { return FormCloseQuery(); });
}

// firstBox_ is null until FinishLayout has run.
void TEntryDialog::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  pages_->setCurrentIndex(0);
  if (firstBox_)
    firstBox_->setFocus();
}

}  // namespace qv7
