/*
 * Counts the documents a print run has selected and shows the number in a label. The constructor
 * only prepares the query; showing the dialog opens it, and StartRun opens it only if it is not
 * active. label_ must therefore be set before the dialog is shown.
 */
#include "app/ledger/PrintRunDialog.h"

#include <QLabel>

#include "engine/components/KESTRODatabase.h"
#include "engine/query/KESTROQuery.h"

namespace qv7 {

TPrintRunDialog::TPrintRunDialog(const kestro::TKESTRODatabase& database, const std::vector<std::string>& sql,
                                 QString toBePrinted)
    : query_(std::make_unique<kestro::TKESTROQuery>()), toBePrinted_(std::move(toBePrinted)) {
  query_->SetSessionName(database.SessionName());
  query_->SetDatabaseName(database.DatabaseName());
  query_->SetSQL(sql);
}

TPrintRunDialog::~TPrintRunDialog() { query_->Close(); }

void TPrintRunDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  plat::Guard([&] { FormShow(); });
}

void TPrintRunDialog::FormShow() {
  // Closing first makes Open run the SQL again, so a dialog shown twice counts the rows afresh.
  query_->Close();
  query_->Open();
  selected_ = query_->RecordCount();
  label_->setText(QString::number(selected_) + toBePrinted_);
}

void TPrintRunDialog::Finish(plat::TModalResult result) {
  ModalResult = result;
  done(result == plat::mrOk ? QDialog::Accepted : QDialog::Rejected);
}

bool TPrintRunDialog::StartRun() {
  ModalResult = plat::mrCancel;
  if (!query_->Active())
    FormShow();
  if (selected_ != 0)
    return true;
  Finish(plat::mrCancel);
  return false;
}

}  // namespace qv7
