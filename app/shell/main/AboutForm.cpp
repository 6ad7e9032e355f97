/*
 * Builds a framed panel with an icon beside three lines of text, and a dialog that shows it above
 * an OK button. The panel is a child of the widget passed in and the icon and labels are children
 * of the panel, so Qt deletes them and the returned pointers last only as long as that parent.
 * Placing the panel in a layout is left to the caller, as the dialog's constructor does.
 */
#include "app/shell/main/AboutForm.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "app/shell/main/QV7Form.h"
#include "platform/ui/FormSupport.h"

namespace qv7 {

TProductPanel MakeProductPanel(QWidget* parent) {
  TProductPanel p;
  p.Panel = new QFrame(parent);
  p.Panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
  p.Panel->setLineWidth(2);
  auto* layout = new QHBoxLayout(p.Panel);
  auto* icon = new QLabel(p.Panel);
  icon->setObjectName(QStringLiteral("ProgramIcon"));
  icon->setPixmap(QApplication::style()->standardIcon(QStyle::SP_ComputerIcon).pixmap(32, 32));
  icon->setFixedSize(32, 32);
  layout->addWidget(icon, 0, Qt::AlignTop);
  // Made without a parent; addLayout below hands it to the panel's layout, which then owns it.
  auto* texts = new QVBoxLayout;
  // Labels stack from top to bottom in the order of these calls.
  auto label = [&](const char* name, const QString& text) {
    auto* l = new QLabel(text, p.Panel);
    l->setObjectName(QString::fromLatin1(name));
    texts->addWidget(l);
    return l;
  };
  p.CompanyName = label("lblCompanyName", QString::fromLatin1(kMakerName));
  p.ProductName = label("lblProductName", QString::fromLatin1(kApplicationTitle));
  p.Version = label("lblVersion", QStringLiteral("Version ") + QString::fromLatin1(kProgramVersion));
  // Stretch 1 gives the texts the spare width; the icon keeps its 32 by 32.
  layout->addLayout(texts, 1);
  return p;
}

TfrmAbout::TfrmAbout(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("frmAbout"));
  setWindowTitle(QStringLiteral("About ") + QString::fromLatin1(kApplicationTitle));
  auto* layout = new QVBoxLayout(this);
  panel_ = MakeProductPanel(this);
  layout->addWidget(panel_.Panel);
  btnOK_ = new QPushButton(QStringLiteral("OK"), this);
  btnOK_->setObjectName(QStringLiteral("btnOK"));
  btnOK_->setDefault(true);
  layout->addWidget(btnOK_, 0, Qt::AlignHCenter);
  // OK is also the cancel button: Esc closes the window with OK.
  connect(btnOK_, &QPushButton::clicked, this, &QDialog::accept);
  resize(354, 213);
  plat::PrepareWindow(this, ScreenScale);
}

}  // namespace qv7
