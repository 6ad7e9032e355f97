/*
 * Runs one shared, read-only picker over the chart of accounts. PickGLAccount and
 * PickGLAccountNumber fetch the window, reset its title, filter and order, position it, show it
 * modally and read the row it was left on. The window and its table outlive each use, so whatever
 * a caller does not reset carries over from the one before. While it is open, the find boxes
 * switch the index and locate by prefix, and the type box adds a condition to baseFilter_.
 */
#include "app/ledger/GLAccountSearchForm.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QVBoxLayout>

#include "app/ledger/EntrySupport.h"
#include "app/ledger/GLAccountTypes.h"
#include "app/ledger/PickerSupport.h"
#include "app/shell/main/QV7Form.h"
#include "engine/components/KESTROTable.h"
#include "platform/data/DataSource.h"
#include "platform/data/Field.h"
#include "platform/ui/DBGrid.h"
#include "platform/ui/FormSupport.h"
#include "platform/ui/TextBoundary.h"

namespace qv7 {

TfrmGLAccountSearch::TfrmGLAccountSearch(TfrmQV7& main)
    : table_(LedgerTable(main.Database(), "tblGLAccnt", "GLAccnt.DAT")),
      source_(std::make_unique<plat::TDataSource>(table_.get())) {
  setWindowFlags(Qt::Tool);
  setWindowTitle(QStringLiteral("GL Account"));
  table_->SetReadOnly(true);
  table_->SetIndexName("GLAccount");
  AddChartFields(*table_);
  table_->Open();

  auto* layout = new QVBoxLayout(this);
  layout->setSpacing(2);
  auto* boxes = new QHBoxLayout;
  boxes->setSpacing(2);
  editNumber_ = new QLineEdit(this);
  editNumber_->setObjectName(QStringLiteral("editFindGLAccount"));
  editName_ = new QLineEdit(this);
  editName_->setObjectName(QStringLiteral("editFindAccountName"));
  cboType_ = new QComboBox(this);
  cboType_->setObjectName(QStringLiteral("cboAccountType"));
  for (const std::string& name : AccountTypeNames())
    cboType_->addItem(plat::ToQString(name));
  // A combo box selects its first item when filled, so the selection is taken back to none. The
  // change handler is connected further down and does not run for this.
  cboType_->setCurrentIndex(-1);
  editNumber_->setFixedWidth(Scaled(64));
  editName_->setFixedWidth(Scaled(227));
  cboType_->setFixedWidth(Scaled(79));
  boxes->addWidget(editNumber_);
  boxes->addWidget(editName_);
  boxes->addWidget(cboType_);
  boxes->addStretch();
  layout->addLayout(boxes);
  grid_ = AddPickGrid(this, layout, source_.get(), {{"GLAccount", 64}, {"AccountName", 227}, {"AccountTypeName", 60}});

  // The index is switched before the search, so the list is in number order when the match is
  // shown. The match is on a prefix: "10" can land on "1000".
  new TIncrementalFind(editNumber_, grid_, [this](const std::string& text) {
    SetIndex("GLAccount");
    return table_->Locate("GLAccount", plat::Variant(text), plat::loPartialKey);
  });
  // Searches by name in name order, ignoring case, so "cas" can land on "Cash".
  new TIncrementalFind(editName_, grid_, [this](const std::string& text) {
    SetIndex("AccountName1");
    return table_->Locate("AccountName", plat::Variant(text), plat::loPartialKey | plat::loCaseInsensitive);
  });
  editNumber_->installEventFilter(this);
  editName_->installEventFilter(this);
  cboType_->installEventFilter(this);
  // settingType_ is true while showEvent blanks the box, which keeps that reset from touching the
  // filter.
  connect(cboType_, &QComboBox::currentIndexChanged, this, [this](int index) {
    if (!settingType_)
      plat::Guard([&] { cboAccountTypeChange(index); });
  });
  plat::PrepareWindow(this, 1.0);
}

// The grid must go first, while source_ and table_ still exist. Left to the QDialog destructor,
// which deletes child widgets, it would outlive both members.
TfrmGLAccountSearch::~TfrmGLAccountSearch() {
  delete grid_;
  table_->Close();
}

// Set filter and index before calling this, since they decide which rows can be found and which
// one is first.
void TfrmGLAccountSearch::PositionOnGLAccount(std::int32_t glAccountID) {
  if (glAccountID == 0 || !table_->Locate("GLAccountID", plat::Variant(glAccountID), 0))
    table_->First();
}

std::int32_t TfrmGLAccountSearch::SelectedGLAccountID() const {
  return table_->IsEmpty() ? 0 : table_->FieldByName("GLAccountID")->AsInteger();
}

void TfrmGLAccountSearch::PositionOnAccountNumber(const std::string& text) {
  if (text.empty() || !table_->Locate("GLAccount", plat::Variant(text), 0))
    table_->First();
}

std::string TfrmGLAccountSearch::SelectedAccountNumber() const {
  return table_->IsEmpty() ? std::string() : table_->FieldByName("GLAccount")->AsString();
}

// Replaces the whole filter, including a type condition left from an earlier use. The type box is
// not touched here; showEvent blanks it.
void TfrmGLAccountSearch::SetBaseFilter(const std::string& filter) {
  baseFilter_ = filter;
  table_->SetFilter(filter);
  table_->SetFiltered(!filter.empty());
}

void TfrmGLAccountSearch::SetIndex(const std::string& indexName) {
  if (table_->IndexName() != indexName)
    table_->SetIndexName(indexName);
}

void TfrmGLAccountSearch::cboAccountTypeChange(int index) {
  // With no type chosen the caller's filter stands alone again, or filtering goes off when that is
  // empty.
  if (index < 0) {
    table_->SetFilter(baseFilter_);
    table_->SetFiltered(!baseFilter_.empty());
    return;
  }
  // Box positions start at 0 and types at 1. Position 4 with no base filter gives "AccountType =
  // 5"; with one, the condition is appended as " AND (AccountType = 5)".
  const std::string type = std::to_string(index + 1);
  table_->SetFilter(baseFilter_.empty() ? "AccountType = " + type : baseFilter_ + " AND (AccountType = " + type + ")");
  table_->SetFiltered(true);
}

void TfrmGLAccountSearch::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  settingType_ = true;
  cboType_->setCurrentIndex(-1);
  settingType_ = false;
  // The index in force picks the box to focus: number order the number box, any other order the
  // name box.
  QLineEdit* box = table_->IndexName() == "GLAccount" ? editNumber_ : editName_;
  editNumber_->clear();
  editName_->clear();
  box->setFocus();
  // Comes after the boxes are cleared, or the character that opened the picker would be wiped
  // again.
  FeedFirstKey(box, FirstKey);
}

// Focus entering a find box empties the other one, and focus on the type box empties both, so text
// from an earlier search does not linger. These events still go on to the base class.
bool TfrmGLAccountSearch::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::FocusIn) {
    if (watched == editNumber_)
      editName_->clear();
    else if (watched == editName_)
      editNumber_->clear();
    else if (watched == cboType_) {
      editNumber_->clear();
      editName_->clear();
    }
  } else if (event->type() == QEvent::KeyPress && watched == cboType_ &&
             static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
    // Runs cboAccountTypeChange(-1) through the change signal, if a type was chosen. Returning
    // true keeps the key from the combo box.
    cboType_->setCurrentIndex(-1);
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

TfrmGLAccountSearch& GLAccountSearch(TfrmQV7& main) {
  return *plat::FindOrCreateWindow<TfrmGLAccountSearch>("frmGLAccountSearch",
                                                        [&] { return new TfrmGLAccountSearch(main); });
}

namespace {

// The picker made ready for a grid cell, in Index order.
TfrmGLAccountSearch& CellAccountSearch(TfrmQV7& main, const char* index) {
  TfrmGLAccountSearch& search = GLAccountSearch(main);
  // The window is shared, so flags, title and filter are set anew for each cell. The filter goes
  // first, then the index; the callers position afterwards.
  search.setWindowFlags(Qt::Tool);
  search.setWindowTitle(QStringLiteral("GL Account"));
  search.SetBaseFilter({});
  search.SetIndex(index);
  return search;
}

bool ShowUnderCell(TfrmGLAccountSearch& search, const plat::TDBGrid& grid, char firstKey) {
  // Codes up to 27 are dropped: 'A' (65) is kept, 13 becomes 0. The cast keeps characters above
  // 127 from comparing as negative where char is signed.
  search.FirstKey = static_cast<unsigned char>(firstKey) > 27 ? firstKey : 0;
  PlaceUnderCurrentCell(&search, grid);
  return search.exec() == QDialog::Accepted;
}

}  // namespace

std::optional<std::int32_t> PickGLAccount(TfrmQV7& main, const plat::TDBGrid& grid, bool byName,
                                          std::int32_t current, char firstKey) {
  TfrmGLAccountSearch& search = CellAccountSearch(main, byName ? "AccountName1" : "GLAccount");
  search.PositionOnGLAccount(current);
  if (!ShowUnderCell(search, grid, firstKey))
    return std::nullopt;
  // Accepting an empty list returns 0 rather than nullopt, which is kept for a dialog that was not
  // accepted.
  return search.SelectedGLAccountID();
}

std::optional<std::string> PickGLAccountNumber(TfrmQV7& main, const plat::TDBGrid& grid, const std::string& current,
                                               char firstKey) {
  TfrmGLAccountSearch& search = CellAccountSearch(main, "GLAccount");
  search.PositionOnAccountNumber(current);
  if (!ShowUnderCell(search, grid, firstKey))
    return std::nullopt;
  // Likewise an empty string, not nullopt, when the list has no rows.
  return search.SelectedAccountNumber();
}

}  // namespace qv7
