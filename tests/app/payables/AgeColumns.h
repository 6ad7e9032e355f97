// The age column each detail line of an aged report put its owing in, read
// from where the text sits on the page: the aged reports place one text a
// line in the column of the invoice's age.
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/report/PageModel.h"

namespace qv7test {

// 1 "Current" to 4 "Over 90", line by line from the top of Page; the
// columns start 450 px into the band, 70 px apart, after a 38 px margin.
inline std::vector<int> AgeColumns(const plat::TReportPage& page) {
  std::vector<const plat::TPageItem*> owing;
  for (const plat::TPageItem& item : page.Items)
    if (item.Kind == plat::TPageItem::Text && item.Band == "Detail" && item.Rect.Left >= 38 + 450)
      owing.push_back(&item);
  std::stable_sort(owing.begin(), owing.end(),
                   [](const plat::TPageItem* a, const plat::TPageItem* b) { return a->Rect.Top < b->Rect.Top; });
  std::vector<int> columns;
  for (const plat::TPageItem* item : owing)
    columns.push_back(1 + static_cast<int>(std::lround((item->Rect.Left - 38 - 450) / 70)));
  return columns;
}

}  // namespace qv7test
