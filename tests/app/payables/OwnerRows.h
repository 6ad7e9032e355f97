// The rows that belong to each owner (a vendor, a customer) across the
// tables that name it: the invariant of the owners' deletes, which must take
// an owner and everything of it, or nothing.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/data/Field.h"

namespace qv7test {

// Per owner identifier, how many rows of each of Tables name it in
// OwnerField; Open(name) gives a table open on its first row.
template <class TOpen>
std::map<std::int32_t, std::vector<int>> RowsPerOwner(TOpen open, const std::vector<std::string>& tables,
                                                      const std::string& ownerField) {
  std::map<std::int32_t, std::vector<int>> rows;
  for (std::size_t t = 0; t < tables.size(); ++t) {
    auto table = open(tables[t]);
    for (table->First(); !table->Eof(); table->Next()) {
      std::vector<int>& counts = rows[table->FieldByName(ownerField)->AsInteger()];
      counts.resize(tables.size());
      ++counts[t];
    }
    table->Close();
  }
  return rows;
}

}  // namespace qv7test
