// The manufacturing order status report and the three resource reports:
// resource usage summary (hours used on receipts), resource scheduling (the
// planned hours of orders on order by requested date, resource and order)
// and its summary by date and resource. Costs are hours times the
// resource's cost per hour rounded half away from zero to cents. The
// wizard patches their SQL lines and parameters, fills the selection labels
// and opens the query. Writes nothing. GUI thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/report/Report.h"

namespace kestro {
class TKESTRODatabase;
class TKESTROQuery;
}  // namespace kestro
namespace plat {
class TField;
}

namespace qv7 {

class TReportDateTexts;

// Hours at a cost per hour, rounded half away from zero to cents.
double ExtendedHoursCost(double hours, double costHr);

// A report over one query of its own, with the two selection labels of the
// title band (the date label absent where the report has none).
class TMfgQueryReport : public plat::TReport {
public:
  ~TMfgQueryReport() override;
  kestro::TKESTROQuery& Query() const { return *query_; }
  void Open();

  plat::TReportLabel* lblSelection = nullptr;
  plat::TReportLabel* lblDateSelection = nullptr;

protected:
  TMfgQueryReport(const kestro::TKESTRODatabase& database, const char* name, std::vector<std::string> sql,
                  const char* title, bool withDates);
  std::string Text(const char* field) const;
  double Float(const char* field) const;
  // The query's field of that name, found once per opening of the query.
  plat::TField* Field(const char* name) const;
  // A date field's text, each day's made once per report; a null date
  // shows empty, or as day 0 where EmptyWhenNull is false.
  std::string DateText(const char* field, bool emptyWhenNull = true) const;

  std::unique_ptr<kestro::TKESTROQuery> query_;

private:
  mutable plat::TReportFields fields_;
  std::unique_ptr<TReportDateTexts> dates_;
};

class TrptMfgOrderStatus : public TMfgQueryReport {
public:
  explicit TrptMfgOrderStatus(const kestro::TKESTRODatabase& database);
  static std::vector<std::string> QueryLines();
  kestro::TKESTROQuery& qryMOrder() const { return Query(); }

private:
  std::map<int, std::pair<std::string, std::string>> items_;  // number, description
  int orders_ = 0, orderRows_ = 0;
};

class TrptResourceUsageSummary : public TMfgQueryReport {
public:
  explicit TrptResourceUsageSummary(const kestro::TKESTRODatabase& database);
  static std::vector<std::string> QueryLines();
  kestro::TKESTROQuery& qryResourceUsage() const { return Query(); }

private:
  double total_ = 0;
};

// Both scheduling reports: Detailed lists each order under its date and
// resource, else the hours summed by date and resource.
class TrptResourceScheduling : public TMfgQueryReport {
public:
  explicit TrptResourceScheduling(const kestro::TKESTRODatabase& database) : TrptResourceScheduling(database, true) {}
  static std::vector<std::string> QueryLines(bool detailed);
  kestro::TKESTROQuery& qryResourcesScheduled() const { return Query(); }

protected:
  TrptResourceScheduling(const kestro::TKESTRODatabase& database, bool detailed);

private:
  double groupHours_ = 0, groupCost_ = 0, hours_ = 0, cost_ = 0, rowHours_ = 0, rowCost_ = 0;
  int dateRows_ = 0, resourceRows_ = 0;
};

class TrptResourceSchedSummary : public TrptResourceScheduling {
public:
  explicit TrptResourceSchedSummary(const kestro::TKESTRODatabase& database)
      : TrptResourceScheduling(database, false) {}
};

}  // namespace qv7
