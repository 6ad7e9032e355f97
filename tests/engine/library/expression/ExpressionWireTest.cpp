// The wire form of expression trees: round trips in both kind numberings,
// the pinned layout of offsets and kind bytes, and a reader that refuses
// every malformed tree with an engine error, random bytes included.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/library/expression/ExpressionText.h"
#include "engine/library/expression/ExpressionWire.h"
#include "engine/library/expression/TreeRewrite.h"
#include "tests/engine/library/expression/VerifiedTrees.h"

namespace kestro {
namespace {

const char* const kTrees[] = {
    "Num + 1",
    "Name = 'O''Brien' AND Qty BETWEEN 1 AND 5 OR Amount > 1e3",
    "CASE Num WHEN 1 THEN 'one' WHEN 2 THEN 'two' ELSE NULL END = Name",
    "CAST(Amount AS DECIMAL(10, 2)) + -ROUND(Dec TO 2)",
    "NOT (Num IN (1, 2, 3) OR Name NOT LIKE 'a%' ESCAPE '!')",
    "TRIM(LEADING 'x' FROM UPPER(Name)) || Code",
    "NULLIF(Qty, 0) > PI() AND EXTRACT(YEAR FROM OrderDate) = 2024",
    "Name IS NULL OR Stamp > '2024-01-02 10:30'",
    "COALESCE(Num, Qty, W) <> LENGTH(Notes)",
    "SUM(Amount) / COUNT(*)",
};

TExpTreePtr Tree(const char* text) { return test::ParseAndVerify(text, test::SqlOptions()); }

std::vector<std::uint8_t> Write(TExpToken* root, TWireKinds kinds = TWireKinds::Current) {
  std::vector<std::uint8_t> bytes;
  const std::int32_t count = WriteExpressionTree(root, bytes, kinds);
  EXPECT_EQ(static_cast<std::size_t>(count), bytes.size());
  return bytes;
}

TExpTreePtr Read(const std::vector<std::uint8_t>& bytes, TWireKinds kinds = TWireKinds::Current) {
  TExpToken* root = nullptr;
  const std::int32_t count = ReadExpressionTree(bytes.data(), bytes.size(), root, kinds);
  EXPECT_EQ(static_cast<std::size_t>(count), bytes.size());
  return TExpTreePtr(root);
}

// The engine error reading Bytes raises (code 0 when it reads).
std::uint16_t ReadError(const std::vector<std::uint8_t>& bytes, TWireKinds kinds = TWireKinds::Current) {
  TExpToken* root = reinterpret_cast<TExpToken*>(&root);  // must come back null
  try {
    ReadExpressionTree(bytes.data(), bytes.size(), root, kinds);
  } catch (const ELibraryEngineError& error) {
    EXPECT_EQ(root, nullptr);
    EXPECT_EQ(error.Info().Message, "Malformed expression tree");
    return error.ErrorCode();
  }
  FreeExpressionTree(root);
  return 0;
}

TEST(ExpressionWireTest, TreesRoundTripInBothNumberings) {
  std::vector<TExpTreePtr> trees;
  for (const char* text : kTrees)
    trees.push_back(Tree(text));
  // Prepared trees carry compare operators, prefixes and the case flag.
  TFoldContext fold;
  fold.Evaluate = test::EvaluateConstants;
  TExpTreePtr filter = test::ParseAndVerify("Name = 'Sm*' AND UPPER(Code) = UPPER('x') AND Code LIKE 'AB%'");
  trees.emplace_back(PrepareExpressionTree(filter.get(), fold, true, false));

  for (TExpTreePtr& tree : trees) {
    SCOPED_TRACE(ExpressionToText(tree.get()));
    const std::vector<std::uint8_t> bytes = Write(tree.get());
    TExpTreePtr read = Read(bytes);
    EXPECT_TRUE(ExpressionTreesEqual(tree.get(), read.get()));
    EXPECT_EQ(ExpressionToText(read.get()), ExpressionToText(tree.get()));
    EXPECT_EQ(Write(read.get()), bytes);

    const std::vector<std::uint8_t> older = Write(tree.get(), TWireKinds::Older);
    EXPECT_EQ(older.size(), bytes.size());
    EXPECT_EQ(Write(tree.get()), bytes);  // writing the older form left the tree's kinds alone
    TExpTreePtr readOlder = Read(older, TWireKinds::Older);
    EXPECT_TRUE(ExpressionTreesEqual(tree.get(), readOlder.get()));

    // Renumbering in place and back restores every kind.
    TExpTreePtr copy(CopyExpressionTree(tree.get()));
    EncodeNodeKinds(copy.get());
    EXPECT_EQ(Write(copy.get()), older);
    DecodeNodeKinds(copy.get());
    EXPECT_TRUE(ExpressionTreesEqual(tree.get(), copy.get()));
  }

  std::vector<std::uint8_t> empty{1, 2, 3};
  EXPECT_EQ(WriteExpressionTree(nullptr, empty), 0);
  EXPECT_TRUE(empty.empty());
  TExpToken* root = nullptr;
  EXPECT_EQ(ReadExpressionTree(nullptr, 10, root), 0);
  EXPECT_EQ(ReadExpressionTree(empty.data(), 0, root), 0);
  EXPECT_EQ(root, nullptr);
}

// Offset of a node's kind byte: item 1 (length and text), then item 2's length.
std::size_t KindByte(const TExpToken& node, std::int32_t at) {
  return static_cast<std::size_t>(at) + 4 + node.Text.size() + 4;
}

TEST(ExpressionWireTest, LayoutAndKindNumbersArePinned) {
  TExpTreePtr tree = Tree("UPPER(Name) IN ('A', Code) AND Num - 1 > 0");
  const std::vector<std::uint8_t> bytes = Write(tree.get());
  const std::vector<std::uint8_t> older = Write(tree.get(), TWireKinds::Older);
  // Pre-order: each child starts right after what came before it.
  const TExpToken& root = *tree;              // AND
  const TExpToken& in = *root.Left;           // IN
  const TExpToken& upper = *in.Arguments[0];  // UPPER(Name)
  const TExpToken& name = *upper.Arguments[0];
  const TExpToken& a = *in.Arguments[1];
  const TExpToken& code = *in.Arguments[2];
  const TExpToken& greater = *root.Right;
  EXPECT_EQ(root.WireLeft, root.GetSerialSize());
  EXPECT_EQ(in.WireArguments, root.WireLeft + in.GetSerialSize());
  EXPECT_EQ(upper.WireArguments, in.WireArguments + upper.GetSerialSize());
  const std::int32_t aAt = upper.WireArguments + name.GetSerialSize();
  const std::int32_t codeAt = aAt + a.GetSerialSize();
  EXPECT_EQ(root.WireRight, codeAt + code.GetSerialSize());
  EXPECT_EQ(greater.WireLeft, root.WireRight + greater.GetSerialSize());
  EXPECT_EQ(in.WireLeft, 0);
  EXPECT_EQ(name.WireArguments, 0);
  EXPECT_EQ(a.WireLeft + a.WireRight + a.WireArguments, 0);

  struct TKind {
    const TExpToken* Node;
    std::int32_t At;
    std::uint8_t Current, Older;
  };
  const TKind kinds[] = {
      {&root, 0, 2, 2},
      {&in, root.WireLeft, 4, 12},
      {&upper, in.WireArguments, 8, 10},
      {&name, upper.WireArguments, 5, 4},
      {&a, aAt, 6, 5},
      {&greater, root.WireRight, 2, 2},
  };
  for (const TKind& k : kinds) {
    const std::size_t at = KindByte(*k.Node, k.At);
    EXPECT_EQ(bytes[at - 4], 1);  // the kind item is one byte long
    EXPECT_EQ(bytes[at], k.Current) << k.Node->Text;
    EXPECT_EQ(older[at], k.Older) << k.Node->Text;
  }
  // The offsets are little-endian 32-bit items at the end of each node.
  const std::size_t wireLeftItem = static_cast<std::size_t>(root.GetSerialSize()) - 4 * 8;
  std::int32_t stored;
  std::memcpy(&stored, bytes.data() + wireLeftItem + 4, 4);
  EXPECT_EQ(stored, root.WireLeft);

  const std::uint8_t olderKinds[] = {1, 2, 3, 12, 4, 5, 6, 10};
  for (std::uint8_t kind = 1; kind <= 8; ++kind) {
    EXPECT_EQ(EncodeNodeKind(kind), olderKinds[kind - 1]);
    EXPECT_EQ(DecodeNodeKind(olderKinds[kind - 1]), kind);
  }
  EXPECT_EQ(EncodeNodeKind(9), 9);
}

void SetKind(std::vector<std::uint8_t>& bytes, const TExpToken& node, std::int32_t at, std::uint8_t kind) {
  bytes[KindByte(node, at)] = kind;
}

TEST(ExpressionWireTest, MalformedTreesAreRefused) {
  TExpTreePtr tree = Tree("NOT (Num IN (1, 2)) AND SUBSTRING(Name FROM 2) = 'x'");
  const std::vector<std::uint8_t> bytes = Write(tree.get());
  ASSERT_EQ(ReadError(bytes), 0);

  // Every truncation.
  for (std::size_t size = 1; size < bytes.size(); ++size)
    ASSERT_EQ(ReadError(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size))),
              kMalformedTreeErrorCode)
        << size;

  // Kinds unknown to the numbering read.
  std::vector<std::uint8_t> changed = bytes;
  SetKind(changed, *tree, 0, 9);
  EXPECT_EQ(ReadError(changed), kMalformedTreeErrorCode);
  SetKind(changed, *tree, 0, 7);  // reserved: has no operands
  EXPECT_EQ(ReadError(changed), kMalformedTreeErrorCode);
  // Read in the older numbering, the IN (4) is a column, which has no arguments.
  EXPECT_EQ(ReadError(bytes, TWireKinds::Older), kMalformedTreeErrorCode);
  // A binary node read as a unary one has an operand too many.
  changed = bytes;
  SetKind(changed, *tree, 0, ekUnary);
  EXPECT_EQ(ReadError(changed), kMalformedTreeErrorCode);
  // The NOT read as a column has an operand it may not have.
  changed = bytes;
  SetKind(changed, *tree->Left, tree->WireLeft, ekColumn);
  EXPECT_EQ(ReadError(changed), kMalformedTreeErrorCode);

  auto rewritten = [](TExpToken* root, auto edit) {
    TExpTreePtr copy(CopyExpressionTree(root));
    edit(*copy);
    std::vector<std::uint8_t> out;
    WriteExpressionTree(copy.get(), out);
    return out;
  };
  // Argument counts that no operator has.
  EXPECT_EQ(ReadError(rewritten(
                tree.get(),
                [](TExpToken& t) {
    TExpToken* second = t.Right->Left->Arguments[1];
    t.Right->Left->Arguments.pop_back();
    FreeExpressionTree(second);
                })),
            kMalformedTreeErrorCode);
  EXPECT_EQ(ReadError(rewritten(tree.get(), [](TExpToken& t) { t.Right->Left->Operator = opLength; })),
            kMalformedTreeErrorCode);
  EXPECT_EQ(ReadError(rewritten(tree.get(), [](TExpToken& t) { t.Right->Left->Operator = 250; })),
            kMalformedTreeErrorCode);
  EXPECT_EQ(ReadError(rewritten(tree.get(), [](TExpToken& t) { t.Operator = opLike; })), kMalformedTreeErrorCode);
  EXPECT_EQ(ReadError(rewritten(tree.get(), [](TExpToken& t) { t.Right->Right->PrefixLength = -1; })),
            kMalformedTreeErrorCode);
  // CASE needs one result more than it has conditions.
  TExpTreePtr caseTree = Tree("CASE WHEN Active THEN 1 ELSE 2 END");
  EXPECT_EQ(ReadError(Write(caseTree.get())), 0);
  EXPECT_EQ(ReadError(rewritten(
                caseTree.get(),
                [](TExpToken& t) {
    TExpToken* last = t.Arguments[1]->Arguments.back();
    t.Arguments[1]->Arguments.pop_back();
    FreeExpressionTree(last);
                })),
            kMalformedTreeErrorCode);
  // A text must end inside its value.
  TExpTreePtr text = Tree("Name = 'x'");
  text->Right->SetDataSize(2000);
  std::memset(text->Right->Value(), 'a', 2000);
  EXPECT_EQ(ReadError(Write(text.get())), kMalformedTreeErrorCode);
  text->Right->Value()[1999] = 0;
  EXPECT_EQ(ReadError(Write(text.get())), 0);

  // The writer refuses what the form cannot hold.
  TExpTreePtr gap = Tree("LEFT(Name, 1)");
  TExpToken* count = gap->Arguments[1];
  gap->Arguments[1] = nullptr;
  std::vector<std::uint8_t> out;
  EXPECT_THROW(WriteExpressionTree(gap.get(), out), std::invalid_argument);
  FreeExpressionTree(count);

  // The caller may name the error and the services.
  TExpToken* root = nullptr;
  std::uint16_t code = 0;
  try {
    ReadExpressionTree(bytes.data(), 10, root, TWireKinds::Current, nullptr, 8962);
  } catch (const ELibraryEngineError& error) {
    code = error.ErrorCode();
  }
  EXPECT_EQ(code, 8962);
}

TExpTreePtr NotChain(int depth) {
  TExpTreePtr tree = Tree("Active");
  for (int i = 0; i < depth; ++i) {
    TExpTreePtr node(new TExpToken);
    node->Kind = ekUnary;
    node->Operator = opNot;
    node->Text = "NOT";
    node->DataType = dtBoolean;
    node->Left = tree.release();
    tree = std::move(node);
  }
  return tree;
}

TEST(ExpressionWireTest, DepthAndSizeAreCapped) {
  EXPECT_EQ(ReadError(Write(NotChain(kMaxWireDepth).get())), 0);
  EXPECT_EQ(ReadError(Write(NotChain(kMaxWireDepth + 1).get())), kMalformedTreeErrorCode);

  // The deepest tree the verifier lets through is prepared, written and read back.
  std::string text = "Num = 0";
  for (int i = 1; i < TExpressionVerifier::kMaxTreeDepth; ++i)
    text.append(" OR Num = ").append(std::to_string(i));
  TExpTreePtr chain = test::ParseAndVerify(text);
  TFoldContext fold;
  fold.Evaluate = test::EvaluateConstants;
  TExpTreePtr prepared(PrepareExpressionTree(chain.get(), fold, false, false));
  EXPECT_EQ(ExpressionToText(prepared.get()).size(), text.size());
  TExpTreePtr travelled = Read(Write(prepared.get()));
  EXPECT_TRUE(ExpressionTreesEqual(prepared.get(), travelled.get()));

  // One node too many: an IN list of kMaxWireNodes - 1 values plus its column and itself.
  TExpTreePtr list = Tree("Num IN (1)");
  TExpToken* one = list->Arguments[1];
  for (int i = 2; i < kMaxWireNodes - 1; ++i)
    list->Arguments.push_back(CopyExpressionTree(one));
  EXPECT_EQ(ReadError(Write(list.get())), 0);
  list->Arguments.push_back(CopyExpressionTree(one));
  EXPECT_EQ(ReadError(Write(list.get())), kMalformedTreeErrorCode);
}

// Random bytes and damaged trees: the reader either builds a well-formed tree,
// which every tree routine then walks safely, or raises the engine error.
TEST(ExpressionWireTest, FuzzedBytesNeverCrash) {
  std::mt19937 random(20240601);
  std::vector<std::vector<std::uint8_t>> seeds;
  for (const char* text : kTrees)
    seeds.push_back(Write(Tree(text).get()));

  int built = 0, refused = 0;
  for (int iteration = 0; iteration < 4000; ++iteration) {
    std::vector<std::uint8_t> bytes;
    if (iteration % 4 == 0) {
      bytes.resize(random() % 400);
      for (std::uint8_t& b : bytes)
        b = static_cast<std::uint8_t>(random());
    } else {
      bytes = seeds[random() % seeds.size()];
      const int flips = 1 + static_cast<int>(random() % 4);
      for (int f = 0; f < flips; ++f) {
        const std::size_t at = random() % bytes.size();
        // Small values hit lengths, kinds and counts; any byte hits the rest.
        bytes[at] = static_cast<std::uint8_t>(random() % 3 == 0 ? random() % 16 : random());
      }
      if (random() % 5 == 0)
        bytes.resize(random() % bytes.size());
    }
    TExpToken* root = nullptr;
    try {
      ReadExpressionTree(bytes.data(), bytes.size(), root);
    } catch (const ELibraryEngineError& error) {
      ASSERT_EQ(error.ErrorCode(), kMalformedTreeErrorCode);
      ASSERT_EQ(root, nullptr);
      ++refused;
      continue;
    }
    ++built;
    TExpTreePtr tree(root);
    if (!tree)
      continue;
    (void)ExpressionToText(tree.get());
    TExpTreePtr copy(CopyExpressionTree(tree.get()));
    ASSERT_TRUE(ExpressionTreesEqual(tree.get(), copy.get()));
    std::vector<std::uint8_t> again;
    WriteExpressionTree(tree.get(), again);
    TExpTreePtr reread = Read(again);
    ASSERT_TRUE(ExpressionTreesEqual(tree.get(), reread.get()));
    TExpressionVerifier verifier(nullptr);
    verifier.ErrorCode = 11949;
    verifier.Context = "SELECT SQL statement";
    try {
      verifier.Verify(copy.get(), true, true);
    } catch (const ELibraryEngineError&) {
    }
  }
  EXPECT_GT(built, 100);
  EXPECT_GT(refused, 1000);
}

void CollectNodes(TExpToken* node, std::vector<TExpToken*>& nodes) {
  if (!node)
    return;
  nodes.push_back(node);
  CollectNodes(node->Left, nodes);
  CollectNodes(node->Right, nodes);
  for (TExpToken* argument : node->Arguments)
    CollectNodes(argument, nodes);
}

// Well-formed bytes of odd trees: random operators, types and sub-types. What
// the reader accepts, the verifier checks without ever crashing.
TEST(ExpressionWireTest, FuzzedNodesNeverCrashTheReaderOrTheVerifier) {
  std::mt19937 random(7);
  int accepted = 0;
  for (int iteration = 0; iteration < 3000; ++iteration) {
    TExpTreePtr tree = Tree(kTrees[random() % std::size(kTrees)]);
    std::vector<TExpToken*> nodes;
    CollectNodes(tree.get(), nodes);
    for (int edits = 1 + static_cast<int>(random() % 3); edits > 0; --edits) {
      TExpToken& node = *nodes[random() % nodes.size()];
      switch (random() % 3) {
        case 0:
          node.Operator = static_cast<std::uint8_t>(random() % 112);
          break;
        case 1:
          node.DataType = static_cast<std::uint8_t>(random() % 20);
          break;
        default:
          node.SubType = static_cast<std::uint8_t>(random() % 3 == 0 ? 0 : random() % 60);
          break;
      }
    }
    std::vector<std::uint8_t> bytes;
    WriteExpressionTree(tree.get(), bytes);
    TExpToken* root = nullptr;
    try {
      ReadExpressionTree(bytes.data(), bytes.size(), root);
    } catch (const ELibraryEngineError&) {
      continue;
    }
    ++accepted;
    TExpTreePtr read(root);
    (void)ExpressionToText(read.get());
    TExpressionVerifier verifier(nullptr);
    verifier.SetColumnResolver(nullptr, test::ResolveFakeColumn);
    try {
      verifier.Verify(read.get(), iteration % 2 == 0, iteration % 3 != 0);
    } catch (const ELibraryEngineError&) {
    }
    (void)ExpressionToText(read.get());
  }
  EXPECT_GT(accepted, 500);
}

}  // namespace
}  // namespace kestro
