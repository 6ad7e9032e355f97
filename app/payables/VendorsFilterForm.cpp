#include "app/payables/VendorsFilterForm.h"

#include <QAction>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "app/shell/main/LookUpsData.h"
#include "engine/components/KESTROTable.h"
#include "platform/data/Field.h"
#include "platform/ui/FormSupport.h"
#include "platform/ui/Messages.h"
#include "platform/ui/TextBoundary.h"

namespace qv7 {

std::string VendorsFilterText(std::optional<std::int32_t> vendorTypeID, std::optional<std::int32_t> currencyID,
                              TSuspendedChoice suspended) {
  std::string text;
  auto add = [&](const std::string& term) { text += (text.empty() ? "" : " AND ") + term; };
  if (vendorTypeID)
    add("(VendorTypeID = " + std::to_string(*vendorTypeID) + ")");
  if (currencyID)
    add("(CurrencyID = " + std::to_string(*currencyID) + ")");
  if (suspended == TSuspendedChoice::Yes)
    add("(Suspended = true)");
  else if (suspended == TSuspendedChoice::No)
    add("(Suspended <> true)");
  return text;
}

TfrmVendorsFilter::TfrmVendorsFilter() {
  setWindowTitle(QStringLiteral("Vendors Filter"));
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  cboCurrency_ = new QComboBox(this);
  cboCurrency_->setObjectName(QStringLiteral("cboCurrency"));
  cboVendorType_ = new QComboBox(this);
  cboVendorType_->setObjectName(QStringLiteral("cboVendorType"));
  form->addRow(QStringLiteral("Currency:"), cboCurrency_);
  form->addRow(QStringLiteral("Type:"), cboVendorType_);
  layout->addLayout(form);
  auto* group = new QGroupBox(QStringLiteral("Suspended"), this);
  auto* radios = new QHBoxLayout(group);
  const char* captions[] = {"Yes", "No", "All"};
  for (int i = 0; i < 3; ++i) {
    suspended_[i] = new QRadioButton(QString::fromLatin1(captions[i]), group);
    radios->addWidget(suspended_[i]);
  }
  suspended_[2]->setChecked(true);
  layout->addWidget(group);
  auto* bar = new QHBoxLayout;
  auto* reset = new QPushButton(QStringLiteral("&Reset"), this);
  reset->setObjectName(QStringLiteral("btnReset"));
  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  ok->setObjectName(QStringLiteral("btnOK"));
  ok->setDefault(true);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
  cancel->setObjectName(QStringLiteral("btnCancel"));
  bar->addWidget(reset);
  bar->addStretch();
  bar->addWidget(ok);
  bar->addWidget(cancel);
  layout->addLayout(bar);
  connect(reset, &QPushButton::clicked, this, [this] { plat::Guard([&] { btnResetClick(); }); });
  connect(ok, &QPushButton::clicked, this, [this] { plat::Guard([&] { btnOKClick(); }); });
  connect(cancel, &QPushButton::clicked, this, [this] { plat::Guard([&] { btnCancelClick(); }); });
  cboCurrency_->installEventFilter(this);
  cboVendorType_->installEventFilter(this);
  Fill();
  plat::PrepareWindow(this, 1.0);
}

void TfrmVendorsFilter::Fill() {
  if (!dmLookUps)
    return;
  auto fill = [](QComboBox* box, kestro::TKESTROTable& table, const char* key, const char* name) {
    const QVariant chosen = box->currentData();
    box->clear();
    if (!table.Active())
      table.Open();
    else
      table.Refresh();
    for (table.First(); !table.Eof(); table.Next())
      box->addItem(plat::ToQString(table.FieldByName(name)->AsString()), table.FieldByName(key)->AsInteger());
    box->setCurrentIndex(chosen.isValid() ? box->findData(chosen) : -1);
  };
  fill(cboCurrency_, *dmLookUps->tblCurrency, "CurrencyID", "CurrencyName");
  fill(cboVendorType_, *dmLookUps->tblVendType, "VendorTypeID", "TypeName");
}

TfrmVendorsFilter::TChoice TfrmVendorsFilter::Current() const {
  TChoice choice;
  choice.Currency = cboCurrency_->currentIndex();
  choice.Type = cboVendorType_->currentIndex();
  choice.Suspended = suspended_[0]->isChecked()   ? TSuspendedChoice::Yes
                     : suspended_[1]->isChecked() ? TSuspendedChoice::No
                                                  : TSuspendedChoice::All;
  return choice;
}

void TfrmVendorsFilter::Restore(const TChoice& choice) {
  cboCurrency_->setCurrentIndex(choice.Currency);
  cboVendorType_->setCurrentIndex(choice.Type);
  suspended_[static_cast<int>(choice.Suspended)]->setChecked(true);
}

void TfrmVendorsFilter::SetChoice(std::optional<std::int32_t> vendorTypeID, std::optional<std::int32_t> currencyID,
                                  TSuspendedChoice suspended) {
  Fill();
  cboVendorType_->setCurrentIndex(vendorTypeID ? cboVendorType_->findData(*vendorTypeID) : -1);
  cboCurrency_->setCurrentIndex(currencyID ? cboCurrency_->findData(*currencyID) : -1);
  suspended_[static_cast<int>(suspended)]->setChecked(true);
}

std::string TfrmVendorsFilter::FilterText() const {
  auto id = [](const QComboBox* box) {
    return box->currentIndex() < 0 ? std::nullopt : std::optional<std::int32_t>(box->currentData().toInt());
  };
  return VendorsFilterText(id(cboVendorType_), id(cboCurrency_), Current().Suspended);
}

void TfrmVendorsFilter::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  Fill();
  saved_ = Current();
}

void TfrmVendorsFilter::btnResetClick() {
  cboCurrency_->setCurrentIndex(-1);
  cboVendorType_->setCurrentIndex(-1);
  suspended_[2]->setChecked(true);
  if (cboVendorType_->isVisible())
    cboVendorType_->setFocus();
}

void TfrmVendorsFilter::btnOKClick() {
  const std::string text = FilterText();
  QWidget* list = plat::FindWindow("frmVendors");
  auto* module = dynamic_cast<TModuleWindow*>(list);
  if (module) {
    plat::TDataSet* vendors = module->DataSetNamed("tblVendor");
    auto* filter = list->findChild<QAction*>(QStringLiteral("mnuFilter"));
    if (filter)
      filter->setChecked(!text.empty());
    if (vendors) {
      vendors->SetFilter(text);
      vendors->SetFiltered(!text.empty());
    }
    module->FormShow();
  }
  cboVendorType_->setFocus();
  accept();
}

void TfrmVendorsFilter::btnCancelClick() {
  Restore(saved_);
  reject();
}

bool TfrmVendorsFilter::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
    static_cast<QComboBox*>(watched)->setCurrentIndex(-1);
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

}  // namespace qv7
