/*
 * Shows the rows of one owner by setting a range on the table's index, and leaves the owner itself
 * to callbacks that give its identifier, store it and make the row dialogs. ShowRows reads the
 * rows and notes in shownFor_ whose they are; Ready and OwnerChanged compare that note with the
 * current owner to decide on a new read. Edit and Delete go through Ready first, so they act on a
 * row of the owner now shown.
 */
#include "app/payables/OwnedRowsPage.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/ledger/EntrySupport.h"
#include "app/ledger/MasterList.h"
#include "app/ledger/RecordDialog.h"
#include "app/shell/main/LookUpsData.h"
#include "app/shell/main/QV7Form.h"
#include "engine/components/KESTROSession.h"
#include "engine/components/KESTROTable.h"
#include "platform/data/DataSource.h"
#include "platform/data/Field.h"
#include "platform/ui/DBGrid.h"
#include "platform/ui/FormSupport.h"
#include "platform/ui/Messages.h"

namespace qv7 {

TOwnedRowsPage::TOwnedRowsPage(TfrmQV7& main, QWidget* parent, const TOwnedRowsKind& kind, TOwnedRowsOwner owner)
    : QWidget(parent),
      main_(main),
      kind_(kind),
      owner_(std::move(owner)),
      table_(LedgerTable(main.Database(), std::string("tbl") + kind.Table, std::string(kind.Table) + ".DAT")) {
  AddSchemaFields(*table_, kind_.Table, kind_.Fields);
  if (owner_.AddFields)
    owner_.AddFields(*table_);
  table_->SetIndexName(kind_.IndexName);
  table_->OnDeleteError = [this](plat::TDataSet& ds, plat::EDatabaseError& e, plat::TDataAction& action) {
    main_.EditError(ds, e, action);
  };
  source_ = std::make_unique<plat::TDataSource>(table_.get());

  auto* layout = new QVBoxLayout(this);
  grid_ = new plat::TDBGrid(this);
  grid_->setObjectName(QString::fromLatin1(kind_.Grid));
  grid_->SetOptions(plat::dgTitles | plat::dgColLines | plat::dgRowLines | plat::dgRowSelect |
                    plat::dgAlwaysShowSelection);
  grid_->SetReadOnly(true);
  grid_->SetDataSource(source_.get());
  for (const auto& [field, title] : kind_.Columns)
    grid_->AddColumn(field).SetTitle(title);
  grid_->OnDblClick = [this](plat::TDBGrid&) { btnEditClick(); };
  layout->addWidget(grid_);
  auto* buttons = new QHBoxLayout;
  for (auto [name, caption, run] :
       {std::tuple<const char*, const char*, std::function<void()>>{"btnNew", "&New", [this] { btnNewClick(); }},
        {"btnEdit", "&Edit", [this] { btnEditClick(); }},
        {"btnDelete", "&Delete", [this] { btnDeleteClick(); }}}) {
    auto* pressed = new QPushButton(QString::fromLatin1(caption), this);
    pressed->setObjectName(QString::fromLatin1(name) + QString::fromLatin1(kind_.Buttons));
    // The slot holds its own copy of run, as the loop's binding is gone long before the button is
    // pressed.
    connect(pressed, &QPushButton::clicked, this, [run] { plat::Guard(run); });
    buttons->addWidget(pressed);
  }
  layout->addLayout(buttons);
}

// Left to QWidget's destructor, the grid would be deleted as a child only after source_ and table_
// were destroyed, since members go before the base class.
TOwnedRowsPage::~TOwnedRowsPage() {
  // The grid's link goes before the table it reads.
  delete grid_;
  grid_ = nullptr;
  table_->Close();
}

void TOwnedRowsPage::ShowRows() {
  if (!table_->Active())
    table_->Open();
  if (!main_.Session().StrictChangeDetection())
    table_->Refresh();
  const std::int32_t ownerID = owner_.ID();
  // Equal bounds on the index's first field keep one owner: for identifier 7 the range runs from 7
  // to 7.
  table_->SetRange({plat::Variant(ownerID)}, {plat::Variant(ownerID)});
  // Noted last, so if a step above raises, a new owner is not taken for shown and Ready tries
  // again.
  shownFor_ = ownerID;
}

void TOwnedRowsPage::OwnerChanged() {
  // -1 means the rows were never shown; such a page stays unread until it is needed.
  if (shownFor_ != -1 && shownFor_ != owner_.ID())
    ShowRows();
}

void TOwnedRowsPage::Ready() {
  if (!table_->Active() || shownFor_ != owner_.ID())
    ShowRows();
}

void TOwnedRowsPage::LocateRow(std::int32_t id) {
  // ShowRows rather than Ready, so that the range is set anew even when this owner is already
  // shown. A row that is not found is not reported.
  ShowRows();
  table_->Locate(kind_.KeyField, plat::Variant(id), 0);
}

TRecordDialog* TOwnedRowsPage::btnNewClick() {
  grid_->setFocus();
  if (owner_.IsNew()) {
    // Any answer but Yes leaves through Abort, so the owner is not stored and no dialog is made.
    if (plat::MessageDlg(kind_.SaveFirst, plat::mtConfirmation, plat::mbYesNo) != plat::mrYes)
      plat::Abort();
    owner_.Store();
  }
  TRecordDialog* dialog = owner_.MakeDialog();
  dialog->NewRecord();
  dialog->show();
  return dialog;
}

TRecordDialog* TOwnedRowsPage::btnEditClick() {
  Ready();
  if (table_->IsEmpty())
    return btnNewClick();
  TRecordDialog* dialog = owner_.MakeDialog();
  // The row listed in the grid can be gone by now. The dialog was never shown, so it is deleted
  // here directly, and the refresh takes the stale row out of the grid.
  if (!dialog->EditRecord(plat::Variant(table_->FieldByName(kind_.KeyField)->AsInteger()))) {
    delete dialog;
    table_->Refresh();
    return nullptr;
  }
  dialog->show();
  return dialog;
}

void TOwnedRowsPage::btnDeleteClick() {
  Ready();
  if (table_->IsEmpty())
    return;
  // No answer is tested here: the delete goes ahead unless ConfirmDelete raises.
  ConfirmDelete(table_->FieldByName(kind_.LabelField)->AsString());
  table_->Delete();
  table_->FlushBuffers();
}

}  // namespace qv7
