// The layout the master-file lists print with: the title, a column header,
// one detail line per row of DataSet (a column word-wrapped when asked, the
// line growing with it) and the page footer; printed also when empty, on
// the printer's paper. A word-wrapped column prints its field's text
// (a memo's words); its field must exist when the layout is made. GUI
// thread only.
#pragma once

#include <initializer_list>

#include "platform/report/Report.h"

namespace qv7 {

struct TReportColumn {
  const char* Title;
  const char* Field;
  double Left, Width;
  bool WordWrap = false;
};

void LayOutListReport(plat::TReport& report, const char* title, plat::TDataSet* dataSet,
                      std::initializer_list<TReportColumn> columns);

}  // namespace qv7
