// A stand-in printer for print tests that records what each job printed:
// its copy count and, page by page, the texts painted on it, caught by a
// paint engine of its own (so a test can tell pages 2-4 from pages 1-3).
#pragma once

#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QTextItem>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/report/ReportPainter.h"

namespace qv7test {

// A page-sized device whose engine keeps the texts drawn, one list a page.
class TTextRecordingDevice : public QPaintDevice {
public:
  TTextRecordingDevice() : engine_(*this) {}
  QPaintEngine* paintEngine() const override { return const_cast<TEngine*>(&engine_); }
  std::vector<std::vector<std::string>> Pages{{}};

protected:
  int metric(PaintDeviceMetric metric) const override {
    switch (metric) {
      case PdmWidth: return 827;
      case PdmHeight: return 1169;
      case PdmWidthMM: return 210;
      case PdmHeightMM: return 297;
      case PdmNumColors: return 0x7fffffff;
      case PdmDepth: return 32;
      case PdmDevicePixelRatio: return 1;
      case PdmDevicePixelRatioScaled: return static_cast<int>(devicePixelRatioFScale());
      default: return 100;  // the dots per inch
    }
  }

private:
  class TEngine : public QPaintEngine {
  public:
    explicit TEngine(TTextRecordingDevice& device) : QPaintEngine(AllFeatures), device_(device) {}
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState&) override {}
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawPath(const QPainterPath&) override {}
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
    void drawLines(const QLineF*, int) override {}
    void drawRects(const QRectF*, int) override {}
    void drawTextItem(const QPointF&, const QTextItem& item) override {
      device_.Pages.back().push_back(item.text().toStdString());
    }
    Type type() const override { return User; }

  private:
    TTextRecordingDevice& device_;
  };
  TEngine engine_;
};

class TRecordingPrinter : public plat::TReportPrinter {
public:
  struct TJob {
    std::string Printer;
    int Copies = 0;
    std::vector<std::vector<std::string>> Pages;  // the texts of each page printed
    int PageCount() const { return static_cast<int>(Pages.size()); }
    // The pages by the page number each painted as its first text
    // ("Page 3" gives 3; 0 for a page that painted no such text).
    std::vector<int> Numbers() const {
      std::vector<int> numbers;
      for (const auto& texts : Pages)
        numbers.push_back(!texts.empty() && texts[0].rfind("Page ", 0) == 0 ? std::stoi(texts[0].substr(5)) : 0);
      return numbers;
    }
  };

  TRecordingPrinter(std::vector<TJob>& jobs, std::string name, int ownCopies)
      : jobs_(jobs), name_(std::move(name)), ownCopies_(ownCopies) {}
  int OwnCopyCount() const override { return ownCopies_; }
  QPainter& BeginJob(const plat::TPageModel&, const std::string&, int copies, double& scale) override {
    device_ = std::make_unique<TTextRecordingDevice>();
    jobs_.push_back({name_, copies, {}});
    painter_.begin(device_.get());
    scale = 1;
    return painter_;
  }
  void NewPage() override { device_->Pages.emplace_back(); }
  void EndJob() override {
    painter_.end();
    jobs_.back().Pages = device_->Pages;
  }

private:
  std::vector<TJob>& jobs_;
  std::string name_;
  int ownCopies_;
  std::unique_ptr<TTextRecordingDevice> device_;
  QPainter painter_;
};

// A stand-in for the machine's printers: a default one defined, none, or
// (as with no printer installed) a printer object that raises.
class TFakePrinterInfo : public plat::TPrinterInfo {
public:
  enum { kNone, kDefined, kRaises } State = kDefined;
  bool HasDefaultPrinter() const override {
    if (State == kRaises)
      throw std::runtime_error("no printers installed");
    return State == kDefined;
  }
  bool DefaultPaperIsA4() const override { return false; }
};

}  // namespace qv7test
