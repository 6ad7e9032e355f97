// Machine and process facts, ticks, GUID texts and large memory blocks.
#include "engine/library/system/SystemInfo.h"

#include "engine/library/system/LargeBlocks.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <set>
#include <thread>
#include <vector>

namespace kestro {
namespace {

TEST(SystemInfo, ElapsedTicksAcrossTheWrap) {
  EXPECT_EQ(GetElapsedTicks(0xFFFFFFFAu, 5u), 11u);
  EXPECT_EQ(GetElapsedTicks(100u, 250u), 150u);
  std::uint32_t before = GetTicks();
  std::this_thread::sleep_for(std::chrono::milliseconds(15));
  EXPECT_GE(GetElapsedTicks(before, GetTicks()), 14u);
}

// The coarse reading is the same clock, behind by no more than a tick.
TEST(SystemInfo, CoarseTicksFollowTheTicks) {
  for (int i = 0; i < 3; ++i) {
    const std::uint32_t coarse = GetCoarseTicks();
    const std::uint32_t fine = GetTicks();
    EXPECT_LE(GetElapsedTicks(coarse, fine), 20u);
    std::this_thread::sleep_for(std::chrono::milliseconds(15));
  }
  const std::uint32_t before = GetCoarseTicks();
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_GE(GetElapsedTicks(before, GetCoarseTicks()), 20u);
}

// "{8-4-4-4-12}" upper-case hex, version 4 and the standard variant.
bool IsGuidText(const std::string& text) {
  if (text.size() != 38 || text.front() != '{' || text.back() != '}')
    return false;
  for (std::size_t i = 1; i < 37; ++i) {
    bool hyphen = i == 9 || i == 14 || i == 19 || i == 24;
    char c = text[i];
    if (hyphen ? c != '-' : !(std::isdigit(static_cast<unsigned char>(c)) || (c >= 'A' && c <= 'F')))
      return false;
  }
  return text[15] == '4' && std::string("89AB").find(text[20]) != std::string::npos;
}

TEST(SystemInfo, GuidTextsAreBracedUpperCaseAndDistinct) {
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    std::string guid = CreateGuidText();
    ASSERT_TRUE(IsGuidText(guid)) << guid;
    seen.insert(guid);
  }
  EXPECT_EQ(seen.size(), 200u);
  EXPECT_FALSE(IsGuidText("{0123456789AB-CDEF-4123-8123-0123456789AB}"));
  EXPECT_FALSE(IsGuidText("{01234567-89ab-4def-8123-0123456789AB}"));
}

TEST(SystemInfo, MachineProcessAndDirectories) {
  std::string machine = GetMachineName();
  EXPECT_FALSE(machine.empty());
  EXPECT_LE(machine.size(), 15u);
  EXPECT_EQ(machine.find('.'), std::string::npos);
  std::uint32_t here = GetOwnThreadId();
  std::uint32_t there = 0;
  std::thread([&] { there = GetOwnThreadId(); }).join();
  EXPECT_NE(here, there);
  EXPECT_EQ(GetOwnThreadId(), here);
  EXPECT_NE(GetOwnProcessId(), 0u);
  std::string temp = GetTempDirectory();
  ASSERT_FALSE(temp.empty());
  EXPECT_EQ(temp.back(), '/');
  EXPECT_FALSE(GetWorkingDirectory().empty());
  // Never the Windows 95 combination the engine checks for.
  EXPECT_FALSE(GetWindowsVersion() == 40000 && GetWindowsPlatform() == 1);
}

// A large block is aligned to its size, zeroed, whole for every byte asked
// (rounded up to whole blocks), and goes back to the system.
TEST(LargeBlocks, AlignedZeroedAndWholeForTheBytesAsked) {
  for (const std::size_t bytes : {std::size_t{1}, kLargeBlockSize, kLargeBlockSize * 3 / 2}) {
    auto* block = static_cast<unsigned char*>(AllocateLargeBlock(bytes));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % kLargeBlockSize, 0u) << bytes;
    const std::size_t whole = (bytes + kLargeBlockSize - 1) / kLargeBlockSize * kLargeBlockSize;
    EXPECT_EQ(block[0], 0);
    EXPECT_EQ(block[whole - 1], 0);
    block[0] = 1;
    block[whole - 1] = 2;  // the last byte of the rounded size is the caller's too
    EXPECT_EQ(block[0] + block[whole - 1], 3);
    FreeLargeBlock(block, bytes);
  }
}

// A block given back is kept, bytes and all, and the next take hands it out
// again before any new one: that is what spares the next bulk build its
// page faults. A block taken when none is kept is a whole, aligned one.
TEST(LargeBlocks, KeptBlocksComeBackAsTheyWereLeft) {
  // Whatever earlier work kept goes first, so that the three below are kept.
  for (std::size_t i = 0; i < kKeptLargeBlocks; ++i)
    FreeLargeBlock(TakeLargeBlock(), kLargeBlockSize);
  std::vector<unsigned char*> taken;
  for (int i = 0; i < 3; ++i) {
    auto* block = static_cast<unsigned char*>(TakeLargeBlock());
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % kLargeBlockSize, 0u);
    block[0] = static_cast<unsigned char>(0xA0 + i);
    block[kLargeBlockSize - 1] = static_cast<unsigned char>(0xB0 + i);
    taken.push_back(block);
  }
  for (unsigned char* block : taken)
    KeepLargeBlock(block);
  // The last kept comes first.
  for (int i = 2; i >= 0; --i) {
    auto* block = static_cast<unsigned char*>(TakeLargeBlock());
    EXPECT_EQ(block, taken[static_cast<std::size_t>(i)]);
    EXPECT_EQ(block[0], 0xA0 + i);
    EXPECT_EQ(block[kLargeBlockSize - 1], 0xB0 + i);
  }
  for (unsigned char* block : taken)
    KeepLargeBlock(block);
}

}  // namespace
}  // namespace kestro
