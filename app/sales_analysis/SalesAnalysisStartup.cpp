/*
 * Registers a factory under each window name. The lambdas hold main by reference, so it must
 * outlive them; the filter dialog requests "frmSalesHistory" by exactly this name.
 */
#include "app/sales_analysis/SalesAnalysisStartup.h"

#include "app/sales_analysis/SalesHistoryFilterForm.h"
#include "app/sales_analysis/SalesHistoryForm.h"
#include "app/sales_analysis/SalesReportsForm.h"
#include "app/shell/main/ModuleCommands.h"

namespace qv7 {

void StartSalesAnalysis(TfrmQV7& main) {
  RegisterWindow("frmSalesHistory", [&main] { return new TfrmSalesHistory(main); });
  RegisterWindow("frmSalesHistoryFilter", [&main] { return new TfrmSalesHistoryFilter(main); });
  RegisterWindow("frmSalesReports", [&main] { return new TfrmSalesReports(main); });
}

}  // namespace qv7
