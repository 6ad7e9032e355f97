/*
 * Runs one shared, read-only picker over three subaccount tables, one per level. SetLevel chooses
 * the table that Current() returns and points the grid's data source at it, so it has to come
 * before positioning, searching or reading. The "used" box is part of the answer: unticked means
 * no subaccount, whichever row is current. Finding a match or entering the grid ticks it, and
 * PickSubAccount turns box and row into the result.
 */
#include "app/ledger/GLAccountSubSearchForm.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QVBoxLayout>

#include "app/ledger/EntrySupport.h"
#include "app/ledger/PickerSupport.h"
#include "app/shell/main/LookUpsData.h"
#include "app/shell/main/QV7Form.h"
#include "engine/components/KESTROTable.h"
#include "platform/data/DataSource.h"
#include "platform/data/Field.h"
#include "platform/ui/DBGrid.h"
#include "platform/ui/FormSupport.h"

namespace qv7 {

TfrmGLAccountSubSearch::TfrmGLAccountSubSearch(TfrmQV7& main) : dsGLAcSub_(std::make_unique<plat::TDataSource>()) {
  setWindowFlags(Qt::Tool);
  setWindowTitle(QStringLiteral("GL Subaccount"));
  // The tables are only configured here; SetLevel opens each when it is first needed. Levels 1 to
  // 3 sit at indexes 0 to 2 and share the "GLAcSub1" field layout.
  for (int level = 1; level <= 3; ++level) {
    auto& table = tables_[static_cast<std::size_t>(level - 1)];
    const std::string name = "GLAcSub" + std::to_string(level);
    table = LedgerTable(main.Database(), "tbl" + name, name + ".DAT");
    table->SetReadOnly(true);
    table->SetIndexName("SubAccount");
    AddSchemaFields(*table, "GLAcSub1", "SubAccountID;SubAccount;SubAccountName");
  }
  auto* layout = new QVBoxLayout(this);
  layout->setSpacing(2);
  auto* boxes = new QHBoxLayout;
  boxes->setSpacing(2);
  editNumber_ = new QLineEdit(this);
  editNumber_->setObjectName(QStringLiteral("editFindSubAccount"));
  editNumber_->setFixedWidth(Scaled(36));
  editName_ = new QLineEdit(this);
  editName_->setObjectName(QStringLiteral("editFindSubAccountName"));
  editName_->setFixedWidth(Scaled(78));
  chkSubUsed_ = new QCheckBox(this);
  chkSubUsed_->setObjectName(QStringLiteral("chkSubUsed"));
  chkSubUsed_->setToolTip(QStringLiteral("Checked = subaccount used. Unchecked = no subaccount."));
  boxes->addWidget(editNumber_);
  boxes->addWidget(editName_);
  boxes->addSpacing(Scaled(4));
  boxes->addWidget(chkSubUsed_);
  boxes->addStretch();
  layout->addLayout(boxes);
  grid_ = AddPickGrid(this, layout, dsGLAcSub_.get(), {{"SubAccount", 36}, {"SubAccountName", 78}});
  // Going into the grid counts as choosing a subaccount.
  grid_->OnEnter = [this](plat::TDBGrid&) { chkSubUsed_->setChecked(true); };
  connect(chkSubUsed_, &QCheckBox::toggled, this, [this](bool used) { ShowUsed(used); });

  new TIncrementalFind(editNumber_, grid_, [this](const std::string& text) {
    SetIndex("SubAccount");
    const bool found = Current().Locate("SubAccount", plat::Variant(text), plat::loPartialKey);
    // Only a match ticks the box; text that finds nothing leaves it as it was.
    if (found)
      chkSubUsed_->setChecked(true);
    return found;
  });
  // The same search by name, in name order and ignoring case.
  new TIncrementalFind(editName_, grid_, [this](const std::string& text) {
    SetIndex("SubAccountName1");
    const bool found =
        Current().Locate("SubAccountName", plat::Variant(text), plat::loPartialKey | plat::loCaseInsensitive);
    if (found)
      chkSubUsed_->setChecked(true);
    return found;
  });
  editNumber_->installEventFilter(this);
  editName_->installEventFilter(this);
  // Gives the grid an open table from the start, before a caller has named a level.
  SetLevel(1);
  plat::PrepareWindow(this, 1.0);
}

// The grid is deleted while its data source and tables still exist; as a child widget it would
// otherwise go only after these members.
TfrmGLAccountSubSearch::~TfrmGLAccountSubSearch() {
  delete grid_;
  for (auto& table : tables_)
    table->Close();
}

// level_ must change first, because Current() looks the table up through it. A table once opened
// stays open until the destructor, so returning to a level only repoints the source.
void TfrmGLAccountSubSearch::SetLevel(int level) {
  level_ = level;
  if (!Current().Active())
    Current().Open();
  dsGLAcSub_->SetDataSet(&Current());
}

// Acts on the current level's table alone; the other levels keep their own index.
void TfrmGLAccountSubSearch::SetIndex(const char* indexName) {
  if (Current().IndexName() != indexName)
    Current().SetIndexName(indexName);
}

void TfrmGLAccountSubSearch::PositionOnSubAccount(std::optional<std::int32_t> subAccountID) {
  if (!subAccountID || !Current().Locate("SubAccountID", plat::Variant(*subAccountID), 0))
    Current().First();
  // The tick follows whether an ID was passed, not whether it was found. ShowUsed runs only if
  // this changes the box's state.
  chkSubUsed_->setChecked(subAccountID.has_value());
}

// The box outranks the row: unticked gives none even with a row highlighted, and so does an empty
// table.
std::optional<std::int32_t> TfrmGLAccountSubSearch::SelectedSubAccountID() const {
  if (!chkSubUsed_->isChecked() || Current().IsEmpty())
    return std::nullopt;
  return Current().FieldByName("SubAccountID")->AsInteger();
}

// Adds or removes the one option bit and leaves the grid's other options as they are. Unticking
// also empties both find boxes.
void TfrmGLAccountSubSearch::ShowUsed(bool used) {
  plat::TDBGridOptions options = grid_->Options();
  grid_->SetOptions(used ? options | plat::dgAlwaysShowSelection : options & ~plat::dgAlwaysShowSelection);
  if (!used) {
    editNumber_->clear();
    editName_->clear();
  }
}

// The tick is left as PositionOnSubAccount set it. Clearing comes before FeedFirstKey, which would
// otherwise lose its character.
void TfrmGLAccountSubSearch::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  editNumber_->clear();
  editName_->clear();
  editNumber_->setFocus();
  FeedFirstKey(editNumber_, FirstKey);
}

bool TfrmGLAccountSubSearch::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::FocusIn) {
    if (watched == editNumber_)
      editName_->clear();
    else if (watched == editName_)
      editNumber_->clear();
  }
  return QDialog::eventFilter(watched, event);
}

TfrmGLAccountSubSearch& GLAccountSubSearch(TfrmQV7& main) {
  return *plat::FindOrCreateWindow<TfrmGLAccountSubSearch>("frmGLAccountSubSearch",
                                                           [&] { return new TfrmGLAccountSubSearch(main); });
}

std::optional<std::optional<std::int32_t>> PickSubAccount(TfrmQV7& main, const plat::TDBGrid& grid, int level,
                                                          std::optional<std::int32_t> current, char firstKey) {
  TfrmGLAccountSubSearch& search = GLAccountSubSearch(main);
  search.setWindowTitle(QStringLiteral("GL Subaccount %1").arg(level));
  search.SetLevel(level);
  // Must follow SetLevel, since it searches the current level's table.
  search.PositionOnSubAccount(current);
  search.FirstKey = static_cast<unsigned char>(firstKey) > 27 ? firstKey : 0;
  PlaceUnderCurrentCell(&search, grid);
  if (search.exec() != QDialog::Accepted)
    return std::nullopt;
  // The result is wrapped in the outer optional, so an unticked box gives an outer value holding
  // an empty inner one, distinct from the bare nullopt returned above.
  return search.SelectedSubAccountID();
}

}  // namespace qv7
