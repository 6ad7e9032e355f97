// Shared pieces of the dataset-model tests: an event recorder that hooks
// every dataset and data-source event into one ordered log, and a small
// invoice-like table in a memory dataset.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/data/DataSource.h"
#include "platform/data/DateTime.h"
#include "platform/data/MemoryDataSet.h"
#include "platform/data/StandardFields.h"

namespace qv7test {

// Records events as short names ("BeforePost", "StateChange:Insert", ...).
// The handlers share the entries, so a dataset that outlives the log (and
// fires its closing events later) writes into storage that still exists.
class TEventLog {
  std::shared_ptr<std::vector<std::string>> store_ = std::make_shared<std::vector<std::string>>();

public:
  std::vector<std::string>& entries = *store_;

  void Hook(plat::TDataSet& ds) {
    auto add = [store = store_](const char* name) {
      return [store, name](plat::TDataSet&) { store->push_back(name); };
    };
    ds.BeforeOpen = add("BeforeOpen");
    ds.AfterOpen = add("AfterOpen");
    ds.BeforeClose = add("BeforeClose");
    ds.AfterClose = add("AfterClose");
    ds.BeforeInsert = add("BeforeInsert");
    ds.AfterInsert = add("AfterInsert");
    ds.BeforeEdit = add("BeforeEdit");
    ds.AfterEdit = add("AfterEdit");
    ds.BeforePost = add("BeforePost");
    ds.AfterPost = add("AfterPost");
    ds.BeforeCancel = add("BeforeCancel");
    ds.AfterCancel = add("AfterCancel");
    ds.BeforeDelete = add("BeforeDelete");
    ds.AfterDelete = add("AfterDelete");
    ds.BeforeScroll = add("BeforeScroll");
    ds.AfterScroll = add("AfterScroll");
    ds.OnNewRecord = add("OnNewRecord");
  }

  void Hook(plat::TDataSource& src) {
    src.OnStateChange = [store = store_](plat::TDataSource& s) {
      store->push_back(std::string("StateChange:") + StateName(s.State()));
    };
    src.OnDataChange = [store = store_](plat::TDataSource&, plat::TField* f) {
      store->push_back(f ? "DataChange:" + f->FieldName() : std::string("DataChange"));
    };
    src.OnUpdateData = [store = store_](plat::TDataSource&) { store->push_back("UpdateData"); };
  }

  void Clear() { entries.clear(); }

  static const char* StateName(plat::TDataSetState s) {
    switch (s) {
      case plat::dsInactive:
        return "Inactive";
      case plat::dsBrowse:
        return "Browse";
      case plat::dsEdit:
        return "Edit";
      case plat::dsInsert:
        return "Insert";
      default:
        return "Other";
    }
  }
};

// Turns every field definition into a persistent field, so that calculated
// and lookup fields can be added beside them before the dataset opens.
inline void CreatePersistentFields(plat::TDataSet& ds) {
  for (int i = 0; i < ds.FieldDefs().Count(); ++i)
    ds.FieldDefs()[i]->CreateField(ds);
}

// A lookup field: lookup's resultField for the record whose lookupKey equals keyField.
inline plat::TStringField* AddLookup(plat::TDataSet& ds, const std::string& name, plat::TDataSet& lookup,
                                     const std::string& keyField, const std::string& lookupKey,
                                     const std::string& resultField, int size) {
  auto* field = ds.AddField<plat::TStringField>(name, plat::fkLookup, size);
  field->SetLookupDataSet(&lookup);
  field->SetKeyFields(keyField);
  field->SetLookupKeyFields(lookupKey);
  field->SetLookupResultField(resultField);
  return field;
}

// Invoice(ID integer required, Name string(20), Amount currency, InvDate date).
inline void DefineInvoice(plat::TMemoryDataSet& ds) {
  ds.SetName("tblInvoice");
  ds.FieldDefs().Add("ID", plat::ftInteger, 0, true);
  ds.FieldDefs().Add("Name", plat::ftString, 20);
  ds.FieldDefs().Add("Amount", plat::ftCurrency);
  ds.FieldDefs().Add("InvDate", plat::ftDate);
}

// Opens ds (defined by DefineInvoice) and appends rows ID=1..count, Name="Name<i>",
// Amount=i*10, InvDate 2008-01-i.
inline void FillInvoice(plat::TMemoryDataSet& ds, int count) {
  if (!ds.Active())
    ds.Open();
  for (int i = 1; i <= count; ++i)
    ds.AppendRecord({i, "Name" + std::to_string(i), i * 10.0, plat::Variant::Date(plat::EncodeDate(2008, 1, i))});
  ds.First();
}

}  // namespace qv7test
