// A report's first page written as Name.pdf and Name.png into Folder, for a
// person to look at; the folder is the test's own unless the named
// environment variable gives one to keep them in.
#pragma once

#include <QImage>
#include <QPainter>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "platform/report/PageModel.h"
#include "platform/report/ReportPainter.h"
#include "platform/ui/TextBoundary.h"

namespace qv7test {

inline std::filesystem::path KeptPagesFolder(const char* variable, const std::filesystem::path& own) {
  const char* kept = std::getenv(variable);
  return kept ? std::filesystem::path(kept) : own;
}

inline void KeepFirstPage(const plat::TPageModel& model, const std::filesystem::path& folder, const std::string& name) {
  const std::string pdf = (folder / (name + ".pdf")).string();
  plat::WritePdf(model, pdf, name);
  EXPECT_GT(std::filesystem::file_size(pdf), 1000u);
  QImage image(static_cast<int>(model.PaperWidth), static_cast<int>(model.PaperHeight), QImage::Format_RGB32);
  image.fill(Qt::white);
  {
    QPainter painter(&image);
    plat::PaintPage(painter, model, 0, 1.0);
  }
  EXPECT_TRUE(image.save(plat::ToQString((folder / (name + ".png")).string())));
}

}  // namespace qv7test
