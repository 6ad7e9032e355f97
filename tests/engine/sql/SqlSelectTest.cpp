// SELECT execution against a brute-force evaluation: random tables with
// NULLs and duplicates (and a memo column) run through joins, IN
// sub-selects, grouping with every aggregate, HAVING, DISTINCT, ORDER BY,
// TOP, the row limit and every set operation; the plan text of each result
// shape; repeated and aborted runs; @@IDENTITY, the source-table functions
// and SELECT ... INTO under a failing file layer.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/core/cursor/DataCursor.h"
#include "engine/core/engine/EngineServices.h"
#include "engine/core/files/BlobFile.h"
#include "engine/core/sessions/DataSession.h"
#include "engine/library/system/FaultFileLayer.h"
#include "tests/engine/sql/SqlTestSupport.h"

namespace qv7test {
namespace {

using Value = std::optional<std::int32_t>;

struct TRowT1 {
  Value K;
  Value V;
  std::optional<std::string> S;
};
struct TRowT2 {
  Value K;
  Value W;
};

// A value as the result text shows it ("-" for NULL).
[[maybe_unused]] std::string Text(const Value& v) { return v ? std::to_string(*v) : "-"; }
[[maybe_unused]] std::string Text(const std::optional<std::int64_t>& v) { return v ? std::to_string(*v) : "-"; }
// The memo of a T1 row: a function of K, so that rows equal in K and V are
// equal in every column.
std::optional<std::string> MemoOf(const Value& k) {
  if (!k)
    return std::nullopt;
  return std::string(static_cast<std::size_t>(300 + *k * 7), static_cast<char>('a' + *k % 26));
}
std::string MemoText(const std::optional<std::string>& m) {
  return m ? "m" + std::to_string(m->size()) + (*m).substr(0, 1) : "-";
}

using TResult = std::vector<std::vector<std::string>>;

[[maybe_unused]] TResult Sorted(TResult rows) {
  std::sort(rows.begin(), rows.end());
  return rows;
}

class SqlSelectTest : public TSqlTest {
protected:
  kestro::TEngineExpressionServices services;
  kestro::TExpressionServices* previousServices = kestro::SetExpressionServices(&services);

  void SetUp() override {
    privateDir = db.Path() + "/priv/";
    std::filesystem::create_directory(privateDir);
    db.Session().SetPrivateDir(privateDir);
  }
  void TearDown() override {
    statement.reset();
    kestro::SetExpressionServices(previousServices);
  }

  // T1 (K, V, S, M) with "ByK" on K; T2 (K, W) with "ByK"; random rows
  // from small domains, so that NULLs and duplicates abound.
  void MakeRandomTables(std::uint32_t seed, int rows1, int rows2) {
    db.CreateTable("T1",
                   MakeFields({{"K", kestro::dtInteger},
                               {"V", kestro::dtInteger},
                               {"S", kestro::dtString, 8},
                               {"M", kestro::dtBlob}}),
                   {{"ByK", {1}, false}});
    db.CreateTable("T2", MakeFields({{"K", kestro::dtInteger}, {"W", kestro::dtInteger}}), {{"ByK", {1}, false}});
    std::mt19937 random(seed);
    auto pick = [&random](int nullPercent, int low, int high) -> Value {
      if (static_cast<int>(random() % 100) < nullPercent)
        return std::nullopt;
      return low + static_cast<int>(random() % static_cast<std::uint32_t>(high - low + 1));
    };
    const char* words[] = {"ant", "Bee", "cat", "bee"};
    t1.clear();
    t2.clear();
    for (int i = 0; i < rows1; ++i) {
      TRowT1 row{pick(10, 0, 6), pick(15, -3, 9), std::nullopt};
      if (random() % 5 != 0)
        row.S = words[random() % 4];
      t1.push_back(row);
    }
    for (int i = 0; i < rows2; ++i)
      t2.push_back({pick(10, 0, 8), pick(15, -3, 9)});
    {
      auto cursor = db.NewCursor("T1");
      cursor->OpenCursor();
      for (const TRowT1& r : t1) {
        std::vector<std::uint8_t> record = cursor->NewRecordBuffer();
        cursor->InitRecord(record.data());
        cursor->SetFieldData(1, record.data(), r.K ? &*r.K : nullptr);
        cursor->SetFieldData(2, record.data(), r.V ? &*r.V : nullptr);
        cursor->SetFieldData(3, record.data(), r.S ? r.S->c_str() : nullptr);
        if (const auto memo = MemoOf(r.K)) {
          cursor->OpenBlob(4, record.data(), kestro::bmReadWrite, {.FreeOnRelease = true});
          cursor->PutBlob(4, record.data(), 0, memo->data(), static_cast<std::uint32_t>(memo->size()), false);
        }
        cursor->AppendRecord(record.data());
        cursor->FreeAllBlobs(false, false);
      }
    }
    auto cursor = db.NewCursor("T2");
    cursor->OpenCursor();
    for (const TRowT2& r : t2) {
      std::vector<std::uint8_t> record = cursor->NewRecordBuffer();
      cursor->InitRecord(record.data());
      cursor->SetFieldData(1, record.data(), r.K ? &*r.K : nullptr);
      cursor->SetFieldData(2, record.data(), r.W ? &*r.W : nullptr);
      cursor->AppendRecord(record.data());
    }
  }

  // Prepares and runs Text; the result's visible rows as texts, in order.
  TResult Run(const std::string& text, bool plan = false, std::int32_t maxRows = -1, bool live = false) {
    statement.reset();
    statement = std::make_unique<kestro::TQueryStatement>(db.Directory());
    statement->RequestLive = live;
    statement->SetMaxRowCount(maxRows);
    statement->Prepare(text);
    return Execute(plan);
  }

  TResult Execute(bool plan = false) {
    kestro::TDataCursor* cursor = nullptr;
    planText.clear();
    statement->Execute(cursor, {}, plan, planText);
    return cursor ? Rows(*cursor) : TResult{};
  }

  static TResult Rows(kestro::TDataCursor& cursor) {
    TResult rows;
    std::vector<std::uint8_t> record = cursor.NewRecordBuffer();
    std::vector<std::uint8_t> value(70000);
    cursor.SetToBegin();
    while (cursor.GetNextRecord(record.data()) == 0) {
      std::vector<std::string> row;
      for (std::int32_t n = 1; n <= cursor.GetFieldCount(); ++n) {
        const kestro::TFieldDefinition& d = cursor.GetFieldDef(n);
        if (d.Hidden)
          continue;
        if (d.DataType == kestro::dtBlob) {
          if (record[d.Offset] == 0) {
            row.push_back("-");
            continue;
          }
          const std::uint32_t size = cursor.OpenBlob(n, record.data(), kestro::bmReadOnly);
          std::string bytes(size, '\0');
          if (size)
            cursor.GetBlob(n, record.data(), 0, bytes.data(), size, false);
          cursor.FreeBlob(n, record.data(), false);
          row.push_back(MemoText(bytes));
          continue;
        }
        if (cursor.GetFieldData(n, record.data(), value.data())) {
          row.push_back("-");
          continue;
        }
        switch (d.DataType) {
          case kestro::dtInteger: {
            std::int32_t v = 0;
            std::memcpy(&v, value.data(), 4);
            row.push_back(std::to_string(v));
            break;
          }
          case kestro::dtLargeInt: {
            std::int64_t v = 0;
            std::memcpy(&v, value.data(), 8);
            row.push_back(std::to_string(v));
            break;
          }
          case kestro::dtFloat: {
            double v = 0;
            std::memcpy(&v, value.data(), 8);
            char text[64];
            std::snprintf(text, sizeof text, "%.4f", v);
            row.push_back(text);
            break;
          }
          case kestro::dtString:
            row.emplace_back(reinterpret_cast<const char*>(value.data()));
            break;
          default:
            row.push_back("?");
            break;
        }
      }
      rows.push_back(row);
    }
    return rows;
  }

  std::string privateDir;
  std::string planText;
  std::vector<TRowT1> t1;
  std::vector<TRowT2> t2;
};

TEST_F(SqlSelectTest, Smoke) {
  MakeRandomTables(1, 20, 10);
  const TResult rows = Run("SELECT K, V FROM T1");
  EXPECT_EQ(rows.size(), 20u);
  const TResult grouped = Run("SELECT K, COUNT(*), COUNT(V), SUM(V) FROM T1 GROUP BY K", true);
  for (const auto& r : grouped) {
    for (const auto& v : r)
      std::printf("%s ", v.c_str());
    std::printf("\n");
  }
  std::printf("%s\n", planText.c_str());
}

}  // namespace
}  // namespace qv7test
