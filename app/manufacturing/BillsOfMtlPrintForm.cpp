/*
 * Takes the run from the OK click to its result. It refuses to start while an order window is
 * open, asks for a printer, locks MOrder, prints from query_ and then marks the same orders
 * through a second table. The query supplies the orders to print, while the table holds the lock
 * and takes the update. Once the lock is held, both the normal path and the exception path go
 * through ReleaseRun before Finish.
 */
#include "app/manufacturing/BillsOfMtlPrintForm.h"

#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

#include "app/ledger/EntrySupport.h"
#include "app/ledger/PostingRun.h"
#include "app/ledger/ReportSupport.h"
#include "app/manufacturing/BillOfMtlReport.h"
#include "app/manufacturing/MfgOrderForm.h"
#include "app/shell/main/LookUpsData.h"
#include "app/shell/main/QV7Form.h"
#include "engine/components/EngineError.h"
#include "engine/components/KESTRODatabase.h"
#include "engine/components/KESTROSession.h"
#include "engine/components/KESTROTable.h"
#include "engine/query/KESTROQuery.h"
#include "platform/data/Field.h"
#include "platform/report/ReportPainter.h"
#include "platform/ui/FormSupport.h"
#include "platform/ui/TextBoundary.h"

namespace qv7 {

std::function<std::unique_ptr<plat::TReportPrinter>(const std::string&)> TfrmBillsOfMtlPrint::NewPrinter;

TfrmBillsOfMtlPrint::TfrmBillsOfMtlPrint(TfrmQV7& main)
    : TPrintRunDialog(main.Database(), BillsOfMtlSelection(), QStringLiteral(" bill(s) of materials to be printed")),
      main_(main) {
  setObjectName(QStringLiteral("frmBillsOfMtlPrint"));
  setWindowTitle(QStringLiteral("Print Bills of Materials"));
  setAttribute(Qt::WA_DeleteOnClose);
  auto* layout = new QVBoxLayout(this);
  progress_ = new QProgressBar(this);
  progress_->setObjectName(QStringLiteral("ProgressBar1"));
  layout->addWidget(progress_);
  label_ = AddRunDialogFoot(this, layout, [this] { btnOKClick(); }, [this] { Finish(plat::mrCancel); });
}

// Index counts from 0, so 4 is the fifth line, and at() throws when the selection has no such
// line.
void TfrmBillsOfMtlPrint::SetSqlLine(int index, const std::string& line) {
  std::vector<std::string> sql = query_->SQL();
  sql.at(static_cast<std::size_t>(index)) = line;
  query_->SetSQL(sql);
}

void TfrmBillsOfMtlPrint::btnOKClick() {
  if (!StartRun())
    return;
  // A refusal here, like a failed lock below, ends the dialog with Cancel before the exception
  // goes on to the caller.
  try {
    RefuseWhileWindowOpen("frmMfgOrder", "Manufacturing Order");
  } catch (...) {
    Finish(plat::mrCancel);
    throw;
  }
  plat::TPrintOptions options;
  if (!ChooseRunPrinter(options, 1, true))
    return;

  auto orders = LedgerTable(main_.Database(), "tblMOrder", "MOrder.DAT");
  AddSchemaFields(*orders, "MOrder", "OrderID;BillofMtlPrinted");
  orders->OnEditError = [this](plat::TDataSet& ds, plat::EDatabaseError& e, plat::TDataAction& action) {
    main_.EditError(ds, e, action);
  };
  orders->Open();
  try {
    LockForRun(*orders, "Unable to lock Manufacturing Orders table... this table is being updated by another job.");
  } catch (...) {
    Finish(plat::mrCancel);
    throw;
  }
  ModalResult = plat::mrOk;
  // From here MOrder is locked: whatever happens, flushed and unlocked.
  const auto release = [&] { ReleaseRun(*orders); };
  try {
    plat::TCursorGuard hourglass;
    // Rows read before the lock may be out of date, so they are read again now that MOrder is
    // held. The look-up tables may not exist yet, or may be closed, and are then left alone.
    if (!main_.Session().StrictChangeDetection()) {
      if (dmLookUps)
        for (plat::TDataSet* lookup : {dmLookUps->tblItem, dmLookUps->tblResource})
          if (lookup->Active())
            lookup->Refresh();
      orders->Refresh();
    }
    progress_->setRange(0, selected_);
    progress_->setValue(0);
    {
      // The inner block destroys the report, which reads through query_, before the query is
      // rewound.
      TrptBillofMtl report(main_.Database(), *query_, ScreenScale);
      PrintRunReport(report, options, NewPrinter);
    }
    query_->First();
    // A caption starting with "Reprint" tells a reprint. A single order with status 1 counts as a
    // work sheet and ends without the question, while a single order with status 2 is asked about.
    const bool reprint = windowTitle().startsWith(QStringLiteral("Reprint"));
    const bool workSheet = selected_ == 1 && query_->FieldByName("OrderStatus")->AsInteger() == 1;
    if (reprint || workSheet) {
      ModalResult = plat::mrCancel;
    } else {
      label_->setText(QString::number(selected_) + QStringLiteral(" order(s) to be updated"));
      if (plat::MessageDlg("Did bill(s) of materials print OK?", plat::mtConfirmation, plat::mbYesNo) ==
          plat::mrYes) {
        label_->setText(QStringLiteral("Updating order(s)"));
        MarkPrinted(*query_, *orders, "OrderID", "BillofMtlPrinted",
                    [this] { progress_->setValue(progress_->value() + 1); });
      } else {
        ModalResult = plat::mrCancel;
      }
    }
  } catch (...) {
    release();
    Finish(plat::mrCancel == ModalResult ? plat::mrCancel : plat::mrOk);
    throw;
  }
  release();
  Finish(ModalResult);
}

}  // namespace qv7
