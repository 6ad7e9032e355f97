// Cancel's restore of an order's lines and the delete of an order under
// failing disks and killed processes, for sales and purchase orders alike:
// a failure at any write or flush leaves every table file as it was, and a
// process killed while it edits, cancels and deletes orders leaves no line
// without its order and each order's lines the stored set, keeping the
// order's own rules (BrokenOrderRules of the fixture).
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "engine/components/KESTRODatabase.h"
#include "tests/support/FaultLoop.h"
#include "tests/support/KillHarness.h"

namespace qv7test {

// One order kind's tables and record routines.
template <class TRecords>
struct TOrderTables {
  const char* Header;  // "SOrder"
  const char* Lines;   // "SOrdDet"
  TRecords (*Stored)(const kestro::TKESTRODatabase&, std::int32_t);
  void (*Restore)(kestro::TKESTRODatabase&, std::int32_t, const TRecords&);
  bool (*Delete)(kestro::TKESTRODatabase&, std::int32_t);
  // What an edit does to a stored line, besides its quantity raised by 10
  // and its Completed set.
  void (*EditLine)(plat::TDataSet& line);
  // A new line's item, price and what else it needs.
  void (*FillNewLine)(plat::TDataSet& line);
};

template <class TFixture, class TRecords>
class OrderFaultTest : public TFixture {
protected:
  virtual const TOrderTables<TRecords>& Tables() const = 0;
  // Order ID with three lines (Seq 1, 2, 5) as its window stores them.
  virtual void AddThreeLineOrder(std::int32_t id) = 0;

  // What an edit stores before its Cancel: every line changed, and two more
  // lines, Seq 6 and 7.
  void EditEveryLine(std::int32_t id) {
    auto lines = this->Table(Tables().Lines);
    lines->SetIndexFieldNames("OrderID;Seq");
    lines->SetRange({plat::Variant(id)}, {plat::Variant(id)});
    for (lines->First(); !lines->Eof(); lines->Next()) {
      lines->Edit();
      lines->FieldByName("QtyOrdered")->SetAsFloat(lines->FieldByName("QtyOrdered")->AsFloat() + 10);
      lines->FieldByName("Completed")->SetAsBoolean(true);
      Tables().EditLine(*lines);
      lines->Post();
    }
    lines->CancelRange();
    for (std::int32_t seq : {6, 7}) {
      lines->Append();
      lines->FieldByName("OrderID")->SetAsInteger(id);
      lines->FieldByName("Seq")->SetAsInteger(seq);
      lines->FieldByName("QtyOrdered")->SetAsFloat(seq);
      Tables().FillNewLine(*lines);
      lines->Post();
    }
    lines->Close();
  }

  // Lines whose order is gone.
  int Orphans() {
    auto orders = this->Table(Tables().Header);
    auto lines = this->Table(Tables().Lines);
    int orphans = 0;
    for (lines->First(); !lines->Eof(); lines->Next())
      if (!orders->Locate("OrderID", lines->FieldByName("OrderID")->AsVariant(), {}))
        ++orphans;
    return orphans;
  }

  TRecords Stored(std::int32_t id) { return Tables().Stored(this->Db(), id); }

  void FailEachWriteOfTheRestoreAndTheDelete() {
    const TOrderTables<TRecords>& t = Tables();
    AddThreeLineOrder(7);
    AddThreeLineOrder(8);
    const TRecords stored = Stored(7);
    EditEveryLine(7);
    this->CloseAll();
    int reported = FailEachWrite({.Folder = this->company,
                                  .Change = [&] { t.Restore(this->Db(), 7, stored); },
                                  .Done =
                                      [&] {
                                        EXPECT_EQ(Stored(7), stored);
                                        EXPECT_EQ(Stored(8).size(), 3u);
                                      },
                                  .Close = [&] { this->CloseAll(); },
                                  .Reopen = [&] { this->Db().Open(); }});
    EXPECT_GT(reported, 0);
    reported = FailEachWrite({.Folder = this->company,
                              .Change = [&] { EXPECT_TRUE(t.Delete(this->Db(), 8)); },
                              .Done =
                                  [&] {
                                    EXPECT_TRUE(Stored(8).empty());
                                    EXPECT_EQ(Stored(7), stored);
                                    EXPECT_EQ(Orphans(), 0);
                                  },
                              .Close = [&] { this->CloseAll(); },
                              .Reopen = [&] { this->Db().Open(); }});
    EXPECT_GT(reported, 0);
    this->Reopen();
  }

  void KillWhileEditingCancellingAndDeleting() {
    const TOrderTables<TRecords>& t = Tables();
    constexpr std::int32_t kOrders = 6;
    for (std::int32_t id = 1; id <= kOrders; ++id)
      AddThreeLineOrder(id);
    std::map<std::int32_t, TRecords> stored, edited;
    for (std::int32_t id = 1; id <= kOrders; ++id) {
      stored[id] = Stored(id);
      kestro::TTransaction edit(this->Db(), {t.Lines});  // rolled back as it ends
      EditEveryLine(id);
      edited[id] = Stored(id);
    }
    this->CloseAll();
    TKillHooks hooks;
    hooks.SetUp = [&] { this->Db().Open(); };
    hooks.Round = [&](std::uint32_t round) {
      // An edit changes every line and adds two (one step here, so that a
      // kill leaves either before or after it), then its Cancel puts the
      // stored three back; every third round deletes the order (never the
      // last, so the judge always has one to look at).
      const std::int32_t id = 1 + static_cast<std::int32_t>(round % kOrders);
      if (round % 3 == 2 && id != kOrders) {
        t.Delete(this->Db(), id);
        return;
      }
      kestro::TTransaction edit(this->Db(), {t.Lines});
      EditEveryLine(id);
      edit.Commit();
      t.Restore(this->Db(), id, stored[id]);
    };
    hooks.Judge = [&](const TKillStats&) {
      this->Db().Open();
      EXPECT_EQ(Orphans(), 0) << "a line outlived its order";
      for (std::int32_t id = 1; id <= kOrders; ++id) {
        TRecords lines = Stored(id);
        if (!this->Table(t.Header)->Locate("OrderID", plat::Variant(id), {})) {
          EXPECT_TRUE(lines.empty()) << "order " << id;
          continue;
        }
        if (lines == edited[id]) {
          // Killed with the window still open, before its Cancel: the next
          // Cancel puts them back.
          t.Restore(this->Db(), id, stored[id]);
          lines = Stored(id);
        }
        EXPECT_EQ(lines, stored[id]) << "order " << id;
        EXPECT_EQ(this->BrokenOrderRules(id), "") << "order " << id;
      }
      this->CloseAll();
    };
    const TKillStats stats = RunKilledChildren({}, hooks);
    EXPECT_GT(stats.Rounds, 0);
    EXPECT_GT(stats.InsideARound, 0) << "kills must come inside the changes";
    this->Reopen();
  }
};

}  // namespace qv7test
