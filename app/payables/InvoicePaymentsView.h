// What the small windows of the payments on one invoice share (the AP
// invoice's cheques, the AR invoice's payments): a stay-on-top tool window
// freed when closed, a read-only grid three rows high and "&Cancel"; each
// opened beside the others of its kind. GUI thread only.
#pragma once

#include <QDialog>
#include <vector>

#include "app/ledger/MasterList.h"

namespace plat {
class TDBGrid;
class TDataSource;
}  // namespace plat

namespace qv7 {

// The window's flags for the QDialog base.
inline constexpr Qt::WindowFlags kInvoicePaymentsFlags = Qt::Tool | Qt::WindowStaysOnTopHint;

// Lays out View: the grid of Columns on Source and the Cancel button that
// closes it; View is freed when closed. Returns the grid, owned by View.
plat::TDBGrid* BuildInvoicePaymentsView(QDialog* view, plat::TDataSource* source,
                                        const std::vector<TListColumn>& columns);

// Names View Name, or Name + "_1", "_2" ... while that is taken, so that
// several may be open and the list closes them all.
void NameBesideOthers(QWidget* view, const char* name);

}  // namespace qv7
