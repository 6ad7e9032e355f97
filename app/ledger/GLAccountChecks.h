// The references that keep a GL account or a subaccount from being deleted,
// looked up in the order the chart's delete checks name them; each check is
// one indexed lookup of a row whose field holds the identifier. The tables
// are opened read-only on first use and kept open until the object goes (the
// chart list keeps one). GUI thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace kestro {
class TKESTRODatabase;
class TKESTROTable;
}  // namespace kestro
namespace plat {
class TDataSet;
}

namespace qv7 {

class TGLAccountChecks {
public:
  explicit TGLAccountChecks(const kestro::TKESTRODatabase& database);
  ~TGLAccountChecks();
  TGLAccountChecks(const TGLAccountChecks&) = delete;
  TGLAccountChecks& operator=(const TGLAccountChecks&) = delete;

  // The reason an account is in use ("JV(s) exist for this account"), or
  // empty. Company is the company record; only an item's sales account
  // counts among its accounts.
  std::string AccountInUse(std::int32_t glAccountID, const plat::TDataSet& company);
  // The reason subaccount SubAccountID of Level (1 to 3) is in use, or
  // empty; only the fields of that level count.
  std::string SubAccountInUse(int level, std::int32_t subAccountID);
  // Re-reads the tables (before a check when StrictChangeDetection is off).
  void Refresh();
  // Opens every table the checks read, and reads their indexes, ahead of
  // the first check.
  void OpenTables();

private:
  bool Holds(const std::string& table, const std::string& field, std::int32_t id);

  const kestro::TKESTRODatabase& database_;
  std::map<std::string, std::unique_ptr<kestro::TKESTROTable>> tables_;
};

// "Unable to delete '" + Label + "'..." + "\r" + Reason: the refusal of a
// delete whose record is named Label ("1000: Cash").
std::string UnableToDelete(const std::string& label, const std::string& reason);

}  // namespace qv7
