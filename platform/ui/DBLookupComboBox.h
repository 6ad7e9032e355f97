// The lookup combo box: the data field holds a key; the list dataset (from
// ListSource) offers its rows, KeyField giving the key and ListField (names
// separated by ';') the columns shown, the first of them in the box. Choosing
// a row makes it the list dataset's current row and writes its key to the
// data field at once (so OnValidate and OnChange run); Delete clears the key
// (null). The list is read when the list dataset opens and each time it
// drops down. GUI thread only.
#pragma once

#include <QComboBox>
#include <QStandardItemModel>
#include <string>
#include <vector>

#include "platform/data/Variant.h"
#include "platform/ui/DBControls.h"

namespace plat {

class TDBLookupComboBox : public QComboBox, public TFieldControl {
public:
  explicit TDBLookupComboBox(QWidget* parent = nullptr);
  TDataSource* ListSource() const { return listLink_.DataSource(); }
  void SetListSource(TDataSource* source);
  const std::string& KeyField() const { return keyField_; }
  void SetKeyField(const std::string& name);
  const std::string& ListField() const { return listField_; }
  void SetListField(const std::string& names);
  // The key the data field holds (Null when none).
  Variant KeyValue() const;
  // Re-reads the list dataset's rows (its current row is kept). Raises the
  // list dataset's errors ("Field '%s' not found" for a wrong name).
  void RefreshList();
  // Whether the list is dropped down (Enter then stays with the list).
  bool ListVisible() const;

  void showPopup() override;

protected:
  void keyPressEvent(QKeyEvent* event) override;

private:
  void LoadFromField();
  void StoreToField();
  void Choose(int index);
  int IndexOfKey(const Variant& key) const;
  TDataSet* ListDataSet() const { return listLink_.DataSet(); }

  TDataLink listLink_;
  QStandardItemModel* model_;
  std::string keyField_, listField_;
  std::vector<Variant> keys_;
  Variant pendingKey_;
  bool refreshing_ = false;
};

}  // namespace plat
