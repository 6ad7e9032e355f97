#include "app/sales_orders/OrderLineKeys.h"

#include <Qt>
#include <cctype>

#include "platform/data/DataSet.h"
#include "platform/data/Field.h"

namespace qv7 {

void OrderLineKeyPress(plat::TDataSet& lines, char& key, bool itemColumn, bool completedColumn,
                       const std::function<void(char key)>& pick) {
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
  key = 0;
  if (lines.IsEmpty() && lines.State() == plat::dsBrowse)
    return;
  if (lines.State() == plat::dsBrowse)
    lines.Edit();
  plat::TField* completed = lines.FieldByName("Completed");
  completed->SetAsBoolean(upper == 'Y' || (upper == ' ' && !completed->AsBoolean()));
}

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
    if (!lines.FieldByName(documentField)->IsNull())
      lines.Delete();
  } else {
    return false;
  }
  return true;
}

}  // namespace qv7
