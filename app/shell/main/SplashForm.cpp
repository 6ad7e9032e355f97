/*
 * Builds the startup window entirely in its constructor: a raised frame fills the borderless
 * widget, and the shared product panel goes inside it with its own name text and bold fonts.
 */
#include "app/shell/main/SplashForm.h"

#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>

#include "app/shell/main/AboutForm.h"
#include "app/shell/main/QV7Form.h"

namespace qv7 {

TfrmSplash::TfrmSplash() : QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint) {
  setObjectName(QStringLiteral("frmSplash"));
  auto* outer = new QFrame(this);
  outer->setFrameStyle(QFrame::Panel | QFrame::Raised);
  outer->setLineWidth(3);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(outer);
  auto* inner = new QVBoxLayout(outer);
  TProductPanel panel = MakeProductPanel(outer);
  panel.ProductName->setText(QString::fromLatin1(kProductName));
  auto font = [](QLabel* label, int points) {
    QFont f(QStringLiteral("Arial"), points);
    f.setBold(true);
    label->setFont(f);
  };
  font(panel.CompanyName, 10);
  font(panel.ProductName, 16);
  font(panel.Version, 8);
  inner->addWidget(panel.Panel);
  setFixedSize(298, 178);
  // The size must be fixed before this: rect().center() is then (148, 88), which is taken from the
  // screen's centre to get the top left corner.
  if (QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->geometry().center() - rect().center());
}

}  // namespace qv7
