/*
 * Gives order entry windows their common line grid, line table and header rows. Grid events go to
 * callbacks supplied by the caller, which can pass them on to the key functions here. Those
 * functions act on the lines according to the dataset's state and set the key to 0 once they have
 * used it, so that the grid does not handle it as well.
 */
#include "app/sales_orders/OrderLineKeys.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <Qt>
#include <cctype>
#include <utility>

#include "app/ledger/PostingLines.h"
#include "app/payables/EntryBoxes.h"
#include "app/shell/main/QV7Form.h"
#include "engine/components/KESTROTable.h"
#include "platform/data/DataSet.h"
#include "platform/data/Field.h"
#include "platform/data/StandardFields.h"
#include "platform/ui/DBControls.h"
#include "platform/ui/DBGrid.h"
#include "platform/ui/DBLookupComboBox.h"
#include "platform/ui/Messages.h"

namespace qv7 {

void OrderLineKeyPress(plat::TDataSet& lines, char& key, bool itemColumn, bool completedColumn,
                       const std::function<void(char key)>& pick) {
  // Codes up to 27, such as Backspace, Tab, Enter and Escape, are left to the grid. The cast keeps
  // characters above 127 from counting as negative. The key is copied before it is cleared because
  // pick needs the typed character.
  if (itemColumn && static_cast<unsigned char>(key) > 27) {
    const char typed = key;
    key = 0;
    pick(typed);
    return;
  }
  if (!completedColumn)
    return;
  const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(key)));
  if (upper != 'Y' && upper != 'N' && upper != ' ')
    return;
  // The key is used up even when there is no line to change, so the letter never lands in the cell
  // as text.
  key = 0;
  // An empty table in browse state has no record to edit; a line being inserted passes this test.
  if (lines.IsEmpty() && lines.State() == plat::dsBrowse)
    return;
  if (lines.State() == plat::dsBrowse)
    lines.Edit();
  plat::TField* completed = lines.FieldByName("Completed");
  // Y sets the field, N clears it and the space bar reverses it, in either letter case.
  completed->SetAsBoolean(upper == 'Y' || (upper == ' ' && !completed->AsBoolean()));
}

// Returns true when the key was used, and false with the key untouched otherwise. Plain Delete in
// the item column clears just the item, while Ctrl+Delete removes the whole line.
bool OrderLineEditKey(plat::TDataSet& lines, int& key, bool control, bool itemColumn, const char* itemField,
                      const char* documentField, const std::function<void()>& toQuantity) {
  if (key == Qt::Key_Delete && !control && itemColumn) {
    key = 0;
    if (lines.State() == plat::dsBrowse)
      lines.Edit();
    lines.FieldByName(itemField)->Clear();
  } else if ((key == Qt::Key_Insert && control) || key == Qt::Key_PageDown) {
    key = 0;
    lines.Append();
    toQuantity();
  } else if (key == Qt::Key_Delete && control) {
    key = 0;
    // A line with no document number yet is not deleted, though the key still counts as handled.
    if (!lines.FieldByName(documentField)->IsNull())
      lines.Delete();
  } else {
    return false;
  }
  return true;
}

void OrderLineTabKey(plat::TDBGrid& grid, plat::TDataSet& lines, int& key, bool lineKeys, int priceColumn,
                     QWidget* before) {
  const int column = grid.SelectedIndex();
  auto toPrice = [&] {
    grid.setFocus();
    grid.SetSelectedIndex(priceColumn);
  };
  if (key == Qt::Key_Tab && lineKeys && column == priceColumn) {
    key = 0;
    LinesGridEnter(grid, lines, -1);
  } else if (key == Qt::Key_Backtab && column == 0) {
    // Going back from the first column of a line still being inserted abandons that line,
    // including anything typed in it.
    if (lineKeys && lines.State() == plat::dsInsert) {
      key = 0;
      lines.Cancel();
      toPrice();
      return;
    }
    // Pending changes are posted before moving. If Post throws, neither the position nor the focus
    // changes.
    if (plat::InEdit(lines))
      lines.Post();
    // MoveBy both moves and tests: from the third line it goes to the second, while on the first
    // it returns 0 and the focus leaves the grid for the control before it.
    if (lines.IsEmpty() || lines.MoveBy(-1) == 0) {
      key = 0;
      before->setFocus();
    } else if (lineKeys) {
      key = 0;
      toPrice();
    } else {
      lines.MoveBy(1);  // the grid's own Shift+Tab goes on from this line
    }
  }
}

void SetUpOrderLineGrid(plat::TDBGrid& grid, std::initializer_list<TOrderLineColumn> columns, int itemColumn,
                        int descriptionColumn, std::initializer_list<int> readOnly, int completedColumn,
                        const std::function<void()>& pick, const std::function<void(char& key)>& keyPress,
                        const std::function<void(int& key, Qt::KeyboardModifiers)>& keyDown) {
  int index = 0;
  for (const TOrderLineColumn& column : columns) {
    plat::TColumn& added = grid.AddColumn(column.Field);
    added.SetTitle(column.Title);
    // Adding 0.5 before the cast rounds to the nearest pixel, so a scaled width of 93.75 becomes
    // 94.
    added.SetWidth(static_cast<int>(column.Width * ScreenScale + 0.5));
    if (index == itemColumn || index == descriptionColumn)
      added.SetButtonStyle(plat::cbsEllipsis);
    for (const int locked : readOnly)
      if (index == locked)
        added.SetReadOnly(true);
    ++index;
  }
  // The handlers outlive this call, so pick is captured by copy and the grid by reference. The
  // selected column is checked when the event fires.
  auto pickHere = [&grid, itemColumn, descriptionColumn, pick](plat::TDBGrid&) {
    if (grid.SelectedIndex() == itemColumn || grid.SelectedIndex() == descriptionColumn)
      pick();
  };
  grid.OnEditButtonClick = pickHere;
  grid.OnDblClick = pickHere;
  // A click in the item columns picks as the search button does; in
  // Completed it toggles as the space bar does.
  grid.OnCellClick = [&grid, completedColumn, pickHere, keyPress](plat::TDBGrid& clicked, plat::TColumn&) {
    if (grid.SelectedIndex() != completedColumn)
      return pickHere(clicked);
    // The handler takes its key by reference, so the space needs a variable of its own.
    char space = ' ';
    keyPress(space);
  };
  grid.OnKeyPress = [keyPress](plat::TDBGrid&, char& key) { keyPress(key); };
  grid.OnKeyDown = [keyDown](plat::TDBGrid&, int& key, Qt::KeyboardModifiers modifiers) { keyDown(key, modifiers); };
}

void SetUpOrderLines(kestro::TKESTROTable& lines, plat::TDataSet& header, plat::TDataSource& headerSource,
                     const char* priceField, const char* itemField, const char* itemLabel, const char* doneField,
                     const std::function<void(plat::TDataSet& line)>& calcFields) {
  auto* backorder = lines.AddField<plat::TFloatField>("QtyOnBackorder", plat::fkCalculated, 0);
  backorder->OnGetText = [](plat::TField& field, std::string& text, bool) {
    // The small threshold hides rounding residue: 0.00000003 shows as blank and 0.5 as a number.
    // Negative quantities are blank too.
    text = !field.IsNull() && field.AsFloat() > 0.0000001 ? field.AsString() : std::string();
  };
  if (auto* price = dynamic_cast<plat::TCurrencyField*>(lines.FieldByName(priceField))) {
    // Prices show two to five decimals, so 12.5 reads 12.50, with negatives in parentheses. The
    // edit format leaves out the thousands separators.
    price->SetDisplayFormat("#,###,##0.00###;(#,###,##0.00###)");
    price->SetEditFormat("0.00###");
  }
  lines.FieldByName(itemField)->SetDisplayLabel(itemLabel);
  lines.FieldByName(doneField)->SetReadOnly(true);
  lines.FieldByName("Completed")->OnGetText = [](plat::TField& field, std::string& text, bool) {
    text = field.AsBoolean() ? "Yes" : "";
  };
  lines.OnCalcFields = calcFields;
  // OrderID leads the index because it is the master field; Seq then orders the lines within one
  // order.
  lines.SetIndexFieldNames("OrderID;Seq");
  lines.SetMasterSource(&headerSource);
  lines.SetMasterFields("OrderID");
  // The handler is taken from the header at this moment, so the header's must be assigned before
  // this call. It serves failed deletions as well.
  lines.OnEditError = header.OnEditError;
  lines.OnDeleteError = header.OnEditError;
}

QLineEdit* AddOrderPartyRow(QWidget* window, QGridLayout* header, plat::TDataSource* source, int row,
                            const char* caption, const char* numberName, const char* lookupName,
                            plat::TDataSource* list, const char* key, const char* shown, const char* buttonName,
                            std::function<void()> search) {
  header->addWidget(new QLabel(QString::fromLatin1(caption), window), row, 0);
  auto* number = new QLineEdit(window);
  number->setObjectName(QString::fromLatin1(numberName));
  number->setMaxLength(10);
  // Events of the number edit go to the window's eventFilter. The edit is not bound to the data
  // source, so the caller fills and reads it through the returned pointer.
  number->installEventFilter(window);
  number->setProperty("enterStaysInside", true);
  header->addWidget(number, row, 1);
  header->addWidget(AddLookupBox(header, source, nullptr, lookupName, list, key, shown, row), row, 2);
  AddDotsButton(header, buttonName, row, 3, std::move(search));
  return number;
}

QComboBox* OrderCodeBox(QWidget* parent, const char* name, std::initializer_list<const char*> texts) {
  auto* box = new QComboBox(parent);
  box->setObjectName(QString::fromLatin1(name));
  for (const char* text : texts)
    box->addItem(QString::fromLatin1(text));
  return box;
}

QComboBox* AddOrderFreightRow(QWidget* window, QGridLayout* header, int row, std::function<void(int index)> change) {
  header->addWidget(new QLabel(QStringLiteral("Freight:"), window), row, 0);
  QComboBox* box = OrderCodeBox(window, "cboFrtPaymentMethod", {"Prepaid", "Prepaid & Charge", "Collect", "Pick-up"});
  // The activated signal fires on a user's choice, not when code sets the index. The index follows
  // the order of the texts: 0 for Prepaid up to 3 for Pick-up.
  QObject::connect(box, &QComboBox::activated, window,
                   [change = std::move(change)](int index) { plat::Guard([&] { change(index); }); });
  box->installEventFilter(window);
  header->addWidget(box, row, 1);
  return box;
}

void AddOrderCheckBox(QWidget* window, QGridLayout* header, plat::TDataSource* source, const char* name,
                      const char* caption, const char* field, int row, int column) {
  auto* box = new plat::TDBCheckBox(window);
  box->setObjectName(QString::fromLatin1(name));
  box->setText(QString::fromLatin1(caption));
  box->SetDataSource(source);
  box->SetDataField(field);
  header->addWidget(box, row, column);
}

}  // namespace qv7
