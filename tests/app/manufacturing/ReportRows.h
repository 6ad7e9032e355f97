// The rows a report band printed, read back from a page model: its
// non-empty texts left to right, one row per top, page after page.
#pragma once

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "platform/report/PageModel.h"

namespace qv7test {

using TBandRows = std::vector<std::vector<std::string>>;

inline TBandRows BandRows(const plat::TPageModel& model, const std::string& band) {
  TBandRows rows;
  for (const plat::TReportPage& page : model.Pages) {
    std::map<double, std::vector<const plat::TPageItem*>> byTop;
    for (const plat::TPageItem& item : page.Items)
      if (item.Kind == plat::TPageItem::Text && item.Band == band && !item.JoinedText().empty())
        byTop[item.Rect.Top].push_back(&item);
    for (auto& [top, items] : byTop) {
      std::stable_sort(items.begin(), items.end(), [](auto* a, auto* b) { return a->Rect.Left < b->Rect.Left; });
      std::vector<std::string> texts;
      for (const plat::TPageItem* item : items)
        texts.push_back(item->JoinedText());
      rows.push_back(texts);
    }
  }
  return rows;
}

// A usage report's line rows, the heading rows left out.
inline TBandRows UsageLineRows(const plat::TPageModel& model, const std::string& band) {
  TBandRows rows;
  for (auto& row : BandRows(model, band))
    if (row[0] != "Mtl Item no." && row[0] != "Task" && row[0].rfind("---", 0) != 0)
      rows.push_back(row);
  return rows;
}

}  // namespace qv7test
