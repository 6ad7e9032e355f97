// Remote filters against the stand-in server: the random filter cases of
// the local tests run through it (also under a range with a dependent
// filter) and show what brute force finds; callback filters are asked
// through server callbacks; the request bytes for servers claiming 4.05,
// 4.10 and 4.25; a refreshed filter takes an outer row's values on the
// server; a refused request changes nothing on the client.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/core/cursor/DataCursor.h"
#include "engine/core/engine/EngineErrors.h"
#include "engine/core/sessions/RemoteRequests.h"
#include "engine/library/expression/ExpressionWire.h"
#include "tests/engine/core/cursor/FiltersTestSupport.h"
#include "tests/support/EngineFixture.h"
#include "tests/support/StandInServer.h"
#include "tests/support/TempDir.h"

namespace kestro {
namespace {

using namespace filters_test;
using qv7test::EngineErrorOf;
using qv7test::TStandInOptions;
using qv7test::TStandInServer;
using qv7test::TStandInStep;
using Bytes = std::vector<std::uint8_t>;

template <typename T>
Bytes RemoteFiltersBytesOf(T value) {
  Bytes bytes(sizeof value);
  std::memcpy(bytes.data(), &value, sizeof value);
  return bytes;
}

class RemoteFiltersTest : public ::testing::Test, public TFilterCases {
protected:
  ~RemoteFiltersTest() override { Stop(); }

  // Starts the stand-in (it forks first), fills Items in its directory
  // locally and opens it through the server.
  void Start(int rows, std::uint32_t seed, std::int64_t version = 42600, std::vector<TStandInStep> script = {}) {
    TStandInOptions options;
    options.ServerVersion = version;
    options.Script = std::move(script);
    options.Directory = dir.Path().string();
    options.Databases = {{"Shop", dir.File("data") + "/"}};
    server = std::make_unique<TStandInServer>(std::move(options));
    ASSERT_TRUE(server->Started());
    std::filesystem::create_directory(dir.File("data"));
    TDataDirectory* local = engine->CreateSession()->OpenDataDirectory("Shop", dir.File("data") + "/", false);
    TTableDefs defs = ItemsDefs();
    TCreateTableOptions create;
    create.IndexPageSize = 1024;
    cursor = std::make_unique<TDataCursor>(*local);
    cursor->SetTableName("Items");
    cursor->Exclusive = true;
    cursor->CreateTable(create, static_cast<std::int32_t>(defs.Fields.size()), defs.Fields.data(), defs.IndexCount,
                        defs.Indexes);
    cursor->OpenCursor();
    random.seed(seed);
    nextCode = 1;
    records.clear();
    for (int i = 0; i < rows; ++i)
      Append();
    cursor.reset();
    engine->FreeAllSessions();
    TDataDirectory& remote = *server->LoggedInSession(engine.Engine()).OpenDataDirectory("Shop", "", false);
    cursor = std::make_unique<TDataCursor>(remote);
    cursor->SetTableName("Items");
    cursor->OpenCursor();
    cursor->RemoteBlockSize = 64;
  }

  void Stop() {
    cursor.reset();
    engine->FreeAllSessions();
    server.reset();
    std::filesystem::remove_all(dir.File("data"));
    std::filesystem::remove(dir.File("standin.log"));
    std::filesystem::remove(dir.File("standin.capture"));
  }

  // A remote cursor changes its index by name.
  void SelectOrder(std::uint8_t order) override { cursor->SetIndexName(kOrderNames[order]); }

  qv7test::TEngineScope engine;
  qv7test::TTempDir dir;
  std::unique_ptr<TStandInServer> server;
};

TEST_F(RemoteFiltersTest, TheRandomFilterCasesShowWhatBruteForceFinds) {
  Start(200, 5);
  RandomFilterRounds(40, {0, 1, 2, 3, 4, 5, 6});
  RandomRangedFilterRounds(8);
  // Each filter the client added the server judged: every add, activation
  // and drop went out.
  EXPECT_EQ(server->CountLogged("1 REQUEST_DROPFILTER 200"), 40 + 8);
}

TEST_F(RemoteFiltersTest, CallbackFiltersAreAskedThroughTheServer) {
  Start(150, 31);
  std::set<std::int32_t> judged;
  int context = 0;
  TFilterOptions dependent;
  dependent.Dependent = true;
  TFilter* even = cursor->AddFilter(
      &context, {}, nullptr,
      [&](void* c, std::int32_t size, const std::uint8_t* record, std::int32_t number) {
        EXPECT_EQ(c, &context);
        EXPECT_EQ(size, cursor->GetRecordSize());
        EXPECT_EQ(TDataCursor::GetRecordNumberField(record), number);
        judged.insert(number);
        std::int32_t num = 1;
        return !cursor->GetFieldData(kNum, record, &num) && num % 2 == 0;
      },
      dependent);
  TFilter* qty = cursor->AddFilter(nullptr, "Qty >= 2", nullptr, nullptr, {});
  EXPECT_TRUE(even->IsCallback);
  EXPECT_NE(even->RemoteHandle, 0);
  EXPECT_NE(qty->RemoteHandle, even->RemoteHandle);
  // The server graded the indexed condition; the client keeps no bitmap.
  EXPECT_EQ(qty->OptimizeLevel, 2);
  EXPECT_EQ(qty->Bitmap.RecordCount(), 0);
  TExpTreePtr both(cursor->PrepareFilterText("Qty >= 2 AND Num IN (0, 2, 4, 6)", false, false));
  TExpTreePtr first(cursor->PrepareFilterText("Qty >= 2", false, false));
  const std::vector<std::int32_t> unfiltered = Unfiltered(1);
  const std::vector<std::int32_t> expected = Expected({both.get()}, unfiltered);
  cursor->ActivateFilter(nullptr);
  EXPECT_EQ(View(), expected);
  EXPECT_EQ(cursor->GetRecordCount(), std::int32_t(expected.size()));
  // Only the records the expression filter let through were asked about.
  EXPECT_EQ(judged.size(), Expected({first.get()}, unfiltered).size());
  EXPECT_EQ(server->CountLogged("1 REQUEST_CALLBACKRESPONSE 1") + server->CountLogged("1 REQUEST_CALLBACKRESPONSE 0"),
            std::int32_t(judged.size()));
  // Without the callback filter the expression filter's view.
  cursor->DeactivateFilter(even);
  EXPECT_EQ(View(), Expected({first.get()}, unfiltered));
  cursor->DropFilter(even);
  EXPECT_EQ(cursor->FilterCount(), 1u);
  EXPECT_EQ(cursor->FilterAt(0), qty);
}

TEST_F(RemoteFiltersTest, TheFilterRequestsCarryTheItemsOfTheServersVersion) {
  const std::string text = "Qty >= 2 AND Name <> 'b'";
  std::map<std::int64_t, Bytes> trees;
  for (std::int64_t version : {40500, 41000, 42500}) {
    SCOPED_TRACE(version);
    Start(60, 5, version);
    TFilterOptions options;
    options.Dependent = true;
    TFilter* expression = cursor->AddFilter(nullptr, text, nullptr, nullptr, options);
    TFilter* callback = cursor->AddFilter(
        nullptr, {}, nullptr, [](void*, std::int32_t, const std::uint8_t*, std::int32_t) { return true; }, {});
    TExpTreePtr oracle(cursor->PrepareFilterText(text, false, false));
    const std::vector<std::int32_t> expected = Expected({oracle.get()}, Unfiltered(0));
    cursor->ActivateFilter(expression);
    EXPECT_EQ(View(), expected);
    const std::int32_t expressionHandle = expression->RemoteHandle;
    EXPECT_NE(callback->RemoteHandle, 0);
    cursor->DropFilter(nullptr);

    // The tree as prepared, before any evaluation filled its values.
    TExpTreePtr prepared(cursor->PrepareFilterText(text, false, false));
    Bytes tree;
    const auto size =
        WriteExpressionTree(prepared.get(), tree, version <= 40500 ? TWireKinds::Older : TWireKinds::Current);
    trees[version] = tree;
    const Bytes handle = RemoteFiltersBytesOf(cursor->RemoteHandle);
    const std::vector<Bytes> filler = version < 41100 ? std::vector<Bytes>{{0}} : std::vector<Bytes>{};
    std::vector<Bytes> add = {handle, RemoteFiltersBytesOf(size), tree, {1}, {1}};
    add.insert(add.end(), filler.begin(), filler.end());
    add.push_back({1});
    EXPECT_EQ(SentParams(*server, REQUEST_ADDEXPRFILTER), (std::vector<std::vector<Bytes>>{add}));
    std::vector<Bytes> addCallback = {handle, {0}};
    addCallback.insert(addCallback.end(), filler.begin(), filler.end());
    addCallback.push_back({1});
    EXPECT_EQ(SentParams(*server, REQUEST_ADDCALLBACKFILTER), (std::vector<std::vector<Bytes>>{addCallback}));
    // Handle, key, BOF, EOF, the filter's handle (0: all).
    const auto activate = SentParams(*server, REQUEST_ACTIVATEFILTER);
    ASSERT_EQ(activate.size(), 1u);
    ASSERT_EQ(activate[0].size(), 5u);
    EXPECT_EQ(activate[0][0], handle);
    EXPECT_EQ(activate[0][1].size(), cursor->GetKeyLength());
    EXPECT_EQ(activate[0][4], RemoteFiltersBytesOf(expressionHandle));
    const auto drop = SentParams(*server, REQUEST_DROPFILTER);
    ASSERT_EQ(drop.size(), 1u);
    EXPECT_EQ(drop[0].back(), RemoteFiltersBytesOf<std::int32_t>(0));
    Stop();
  }
  // Up to 4.05 the node kinds go in the older numbering.
  EXPECT_NE(trees[40500], trees[41000]);
  EXPECT_EQ(trees[41000], trees[42500]);
}

TEST_F(RemoteFiltersTest, ARefreshTakesTheOuterRowsValueAgainOnTheServer) {
  Start(150, 47);
  TExpTreePtr origin(new TExpToken());
  origin->Kind = ekColumn;
  origin->DataType = dtInteger;
  origin->SetDataSize(4);
  outerQty = 1;
  TFilterOptions dependent;
  dependent.Dependent = true;
  dependent.EstimateCosts = false;
  TFilter* filter = cursor->AddFilter(nullptr, {}, OuterQtyTree(origin.get()), nullptr, dependent);
  // A second, active filter keeps its place and its effect throughout.
  cursor->AddFilter(nullptr, "Code > 20", nullptr, nullptr, {});
  cursor->ActivateFilter(nullptr);
  TExpTreePtr codes(cursor->PrepareFilterText("Code > 20", false, false));
  for (std::int32_t qty : {1, 3, -4}) {
    SCOPED_TRACE(qty);
    outerQty = qty;
    const std::int32_t before = filter->RemoteHandle;
    cursor->RefreshFilter(filter, 0, nullptr, &OuterColumn, 0);
    EXPECT_NE(filter->RemoteHandle, before);
    TExpTreePtr oracle(cursor->PrepareFilterText("Qty = " + std::to_string(qty), false, false));
    const std::vector<std::int32_t> seen = View();
    EXPECT_EQ(seen, Expected({oracle.get(), codes.get()}, Unfiltered(0)));
    EXPECT_FALSE(seen.empty());
    // The refreshed tree went with the filter's own options, and the old
    // filter was dropped on the server.
    const std::vector<Bytes> added = SentParams(*server, REQUEST_ADDEXPRFILTER).back();
    EXPECT_EQ(std::vector<Bytes>(added.end() - 3, added.end()), (std::vector<Bytes>{{1}, {1}, {0}}));
    EXPECT_EQ(SentParams(*server, REQUEST_DROPFILTER).back().back(), RemoteFiltersBytesOf(before));
  }
  EXPECT_EQ(cursor->FilterCount(), 2u);
  EXPECT_EQ(cursor->FilterAt(1), filter);
  // An inactive filter is replaced without an activation.
  cursor->DeactivateFilter(filter);
  const std::size_t activations = SentParams(*server, REQUEST_ACTIVATEFILTER).size();
  cursor->RefreshFilter(filter, 0, nullptr, &OuterColumn, 0);
  EXPECT_EQ(SentParams(*server, REQUEST_ACTIVATEFILTER).size(), activations);
  TExpTreePtr all(cursor->PrepareFilterText("Code > 20", false, false));
  EXPECT_EQ(View(), Expected({all.get()}, Unfiltered(0)));
  // A callback filter has nothing to evaluate here: the server judges anew.
  int asked = 0;
  TFilter* callback = cursor->AddFilter(
      nullptr, {}, nullptr,
      [&asked](void*, std::int32_t, const std::uint8_t*, std::int32_t) { return ++asked > 0; }, {});
  cursor->ActivateFilter(callback);
  const int firstRound = asked;
  cursor->RefreshFilter(callback, 0, nullptr, &OuterColumn, 0);
  EXPECT_GT(asked, firstRound);
  EXPECT_EQ(SentParams(*server, REQUEST_ADDCALLBACKFILTER).size(), 1u);
  // The server holds exactly these filters: dropping them all empties it.
  cursor->DropFilter(nullptr);
  EXPECT_EQ(View(), Unfiltered(0));
}

TEST_F(RemoteFiltersTest, ARefusedRequestChangesNothingHere) {
  TStandInStep refuseAdd;
  refuseAdd.Code = REQUEST_ADDEXPRFILTER;
  refuseAdd.ErrorCode = KESTRO_INVALIDFILTER;
  TStandInStep refuseActivate;
  refuseActivate.Code = REQUEST_ACTIVATEFILTER;
  refuseActivate.ErrorCode = KESTRO_INTERNALLIMIT;
  Start(30, 9, 42600, {refuseAdd, refuseActivate});
  EXPECT_EQ(EngineErrorOf([&] { cursor->AddFilter(nullptr, "Qty > 0", nullptr, nullptr, {}); }),
            KESTRO_INVALIDFILTER);
  EXPECT_EQ(cursor->FilterCount(), 0u);
  TFilter* filter = cursor->AddFilter(nullptr, "Qty > 0", nullptr, nullptr, {});
  EXPECT_EQ(EngineErrorOf([&] { cursor->ActivateFilter(filter); }), KESTRO_INTERNALLIMIT);
  EXPECT_FALSE(filter->Active);
  EXPECT_EQ(cursor->GetRecordCount(), 30);
  // A filter of no cursor is refused before anything goes out.
  TFilter stranger(*cursor, nullptr, false);
  EXPECT_EQ(EngineErrorOf([&] { cursor->DropFilter(&stranger); }), KESTRO_NOSUCHFILTER);
  EXPECT_EQ(SentParams(*server, REQUEST_DROPFILTER).size(), 0u);
  cursor->ActivateFilter(filter);
  EXPECT_TRUE(filter->Active);
  EXPECT_LT(cursor->GetRecordCount(), 30);
}

}  // namespace
}  // namespace kestro
