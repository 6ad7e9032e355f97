// Random and mutated input for the two readers of outside bytes: streams
// (seeded from saved ones, in every mode) for LoadFromStream and delimited
// text (seeded from an export) for ImportTable. Each run loads or raises an
// engine error; under the sanitizers nothing may crash, hang or leak.
// Seeded and bounded: the same inputs every run, a few seconds at most.
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "engine/core/cursor/DataCursor.h"
#include "engine/core/engine/EngineErrors.h"
#include "engine/library/system/ByteStream.h"
#include "tests/engine/core/maintenance/TransferTestSupport.h"

namespace kestro {
namespace {

using namespace qv7test;

constexpr auto kTransferFuzzTimeBudget = std::chrono::seconds(3);

class TMutator {
public:
  explicit TMutator(std::uint32_t seed) : random_(seed) {}

  std::size_t Below(std::size_t n) {
    return n == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, n - 1)(random_);
  }

  // One to four edits of Seed: flipped or replaced bytes, extreme words,
  // cuts, inserted or repeated runs; now and then bytes of nothing but
  // chance. Bytes come from Alphabet when it is given.
  std::string Mutate(std::string bytes, const std::string& alphabet = {}) {
    auto pick = [&] { return alphabet.empty() ? static_cast<char>(Below(256)) : alphabet[Below(alphabet.size())]; };
    if (Below(20) == 0) {
      std::string noise(Below(300), '\0');
      for (char& c : noise)
        c = pick();
      return noise;
    }
    for (std::size_t edits = 1 + Below(4); edits > 0; --edits) {
      const std::size_t at = Below(bytes.size() + 1);
      switch (Below(6)) {
        case 0:
          if (at < bytes.size())
            bytes[at] = static_cast<char>(bytes[at] ^ (1 << Below(8)));
          break;
        case 1:
          if (at < bytes.size())
            bytes[at] = pick();
          break;
        case 2: {
          const char fill = Below(2) ? '\xff' : '\0';
          for (std::size_t i = at; i < std::min(bytes.size(), at + 1 + Below(4)); ++i)
            bytes[i] = fill;
          break;
        }
        case 3:
          bytes.resize(at);
          break;
        case 4:
          for (std::size_t n = 1 + Below(16); n > 0; --n)
            bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), pick());
          break;
        default:
          if (at < bytes.size())
            bytes.insert(at, bytes.substr(at, 1 + Below(64)));
          break;
      }
    }
    return bytes;
  }

private:
  std::mt19937 random_;
};

// Runs F; an engine error is an answer, any other exception a failure.
void LoadsOrRaises(const std::function<void()>& f) {
  try {
    f();
  } catch (const EKESTROEngineError&) {
  } catch (const std::exception& e) {
    ADD_FAILURE() << "not an engine error: " << e.what();
  }
}

class TransferFuzzTest : public ::testing::Test {
protected:
  TransferFuzzTest() {
    db.CreateTable("Kinds", KindsFields(), KindsIndexes());
    db.CreateTable("Target", KindsFields(), KindsIndexes());
    source = db.NewCursor("Kinds");
    source->OpenCursor();
    std::vector<std::uint8_t> r = source->NewRecordBuffer();
    for (int i = 0; i < 6; ++i) {
      source->InitRecord(r.data());
      const char code[3] = {'F', static_cast<char>('0' + i), 0};
      const std::int32_t day = 738000 + i;
      const double real = i * 1.25;
      source->SetFieldData(kKCode, r.data(), code);
      source->SetFieldData(kKDate, r.data(), &day);
      source->SetFieldData(kKFloat, r.data(), &real);
      source->SetFieldData(kKBytes, r.data(), "abcd");
      if (i % 2 == 0) {
        source->OpenBlob(kKMemo, r.data(), bmReadWrite);
        source->PutBlob(kKMemo, r.data(), 0, "memo", 4, false);
      }
      source->AppendRecord(r.data());
    }
    target = db.NewCursor("Target");
    target->OpenCursor();
  }

  TItemsDatabase db;
  std::unique_ptr<TDataCursor> source;
  std::unique_ptr<TDataCursor> target;
};

TEST_F(TransferFuzzTest, MutatedStreamsLoadOrRaiseAnEngineError) {
  std::vector<std::string> seeds;
  for (std::uint8_t mode : {kStreamPlain, kStreamIdentity}) {
    TMemoryByteStream bytes;
    source->SaveToStream(bytes, mode, false);
    seeds.emplace_back(bytes.Bytes().begin(), bytes.Bytes().end());
  }
  TMutator mutator(20261212);
  const auto start = std::chrono::steady_clock::now();
  int runs = 0;
  for (; runs < 1500 && std::chrono::steady_clock::now() - start < kTransferFuzzTimeBudget; ++runs) {
    const std::string bytes = mutator.Mutate(seeds[mutator.Below(seeds.size())]);
    TStreamLoadOptions options;
    options.Mode = static_cast<std::uint8_t>(mutator.Below(3));
    LoadsOrRaises([&] {
      target->LoadFromStream(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                             static_cast<std::int64_t>(bytes.size()), options);
    });
  }
  EXPECT_GT(runs, 100);
  // The table is still whole: its indexes agree with its count.
  target->ResyncToTable();
  EXPECT_EQ(static_cast<std::int32_t>(Rows(*target).size()), target->GetTableRecordCount());
}

TEST_F(TransferFuzzTest, MutatedTextFilesImportOrRaiseAnEngineError) {
  TTextFileFormat format;
  format.Headers = true;
  ASSERT_EQ(source->ExportTable(db.File("seed.txt"), AllFields(*source), format), 6);
  const std::string seed = ReadBytes(db.File("seed.txt"));
  const std::string alphabet = "\"',;\r\n 0123456789:-/.abcFTrue";
  TMutator mutator(20261213);
  const auto start = std::chrono::steady_clock::now();
  int runs = 0;
  for (; runs < 1500 && std::chrono::steady_clock::now() - start < kTransferFuzzTimeBudget; ++runs) {
    WriteBytes(db.File("in.txt"), mutator.Mutate(seed, mutator.Below(4) == 0 ? std::string() : alphabet));
    TTextFileFormat f;
    f.Headers = mutator.Below(2) == 0;
    LoadsOrRaises([&] {
      target->ImportTable(db.File("in.txt"), f.Headers ? std::vector<const TFieldDefinition*>{} : AllFields(*target),
                          f);
    });
  }
  EXPECT_GT(runs, 100);
  EXPECT_EQ(static_cast<std::int32_t>(Rows(*target).size()), target->GetTableRecordCount());
}

}  // namespace
}  // namespace kestro
