// A report's pages written as text, one item a line, so that two builds'
// pages of the same bench data can be compared with diff (a change meant
// to leave the printout alone must leave these files equal, apart from the
// page footer's print time).
#pragma once

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/report/PageModel.h"

namespace qv7bench {

// The value of "--Name=TEXT" among the arguments, or empty.
inline std::string TextOption(int argc, char** argv, const char* name) {
  const std::string prefix = std::string("--") + name + "=";
  for (int i = 1; i < argc; ++i)
    if (std::strncmp(argv[i], prefix.c_str(), prefix.size()) == 0)
      return argv[i] + prefix.size();
  return {};
}

// Appends Model's items to the file at Path under a heading naming Report.
inline void AppendPages(const std::string& path, const char* report, const plat::TPageModel& model) {
  std::FILE* file = std::fopen(path.c_str(), "a");
  if (!file) {
    std::perror(path.c_str());
    return;
  }
  std::fprintf(file, "== %s: %zu pages\n", report, model.Pages.size());
  for (const plat::TReportPage& page : model.Pages)
    for (const plat::TPageItem& item : page.Items) {
      const plat::TReportFont& font = item.Font;
      std::fprintf(file, "%d %d %.2f %.2f %.2f %.2f %s %06x %s %g %d %d %.2f %d %06x [%s]\n", page.Number,
                   static_cast<int>(item.Kind), item.Rect.Left, item.Rect.Top, item.Rect.Width, item.Rect.Height,
                   item.Band.Name().c_str(), item.Color, font.Name.c_str(), font.Size, font.Bold ? 1 : 0,
                   static_cast<int>(item.Alignment), item.Pen.Width(), item.Pen.Filled() ? 1 : 0, item.Pen.Fill(),
                   item.JoinedText().c_str());
    }
  std::fclose(file);
}

}  // namespace qv7bench
