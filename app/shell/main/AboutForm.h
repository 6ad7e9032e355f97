// The About window frmAbout (Help menu): the program icon, the maker, the
// application title and the version, with OK. Also the icon-and-labels
// panel that the Welcome window shows the same way. GUI thread only.
#pragma once

#include <QDialog>

class QFrame;
class QLabel;
class QPushButton;

namespace qv7 {

inline constexpr const char* kMakerName = "QV7 Works Software";
inline constexpr const char* kProductName = "QV7 Works";

// The raised-and-lowered panel with the program icon and the three labels
// (lblCompanyName, lblProductName, lblVersion) filled in; owned by parent.
struct TProductPanel {
  QFrame* Panel = nullptr;
  QLabel* CompanyName = nullptr;
  QLabel* ProductName = nullptr;
  QLabel* Version = nullptr;
};
TProductPanel MakeProductPanel(QWidget* parent);

class TfrmAbout : public QDialog {
public:
  explicit TfrmAbout(QWidget* parent = nullptr);
  const TProductPanel& Labels() const { return panel_; }
  QPushButton* btnOK() const { return btnOK_; }

private:
  TProductPanel panel_;
  QPushButton* btnOK_ = nullptr;
};

}  // namespace qv7
