// The clean-up rule: a sequence runs every step and raises its first
// failure once; a step dropped during unwinding leaves the error in flight.
#include "engine/library/system/CleanUp.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace kestro {
namespace {

// Runs small lambdas that record their turn or throw, to pin down which error survives a clean-up.
// TFirstError catches what each step throws and keeps the first until Rethrow or Drop;
// DropDuringUnwind swallows the step's error instead.
TEST(CleanUp, ASequenceRunsEveryStepAndRaisesTheFirstFailureOnce) {
  std::vector<int> ran;
  TFirstError errors;
  errors.Run([&] { ran.push_back(1); });
  errors.Run([&] {
    ran.push_back(2);
    throw std::runtime_error("first");
  });
  errors.Run([&] {
    ran.push_back(3);
    throw std::logic_error("second");
  });
  errors.Run([&] { ran.push_back(4); });
  EXPECT_EQ(ran, (std::vector<int>{1, 2, 3, 4}));
  EXPECT_TRUE(errors.Failed());
  try {
    // Raises the runtime_error from step 2; the logic_error from step 3 is gone.
    errors.Rethrow();
    FAIL() << "the kept failure was not raised";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "first");
  }
  // Raising the error also cleared it, so a second Rethrow does nothing.
  EXPECT_FALSE(errors.Failed());
  EXPECT_NO_THROW(errors.Rethrow());
}

TEST(CleanUp, ASequenceWithoutFailureRaisesNothingAndDropForgets) {
  TFirstError clean;
  clean.Run([] {});
  EXPECT_FALSE(clean.Failed());
  EXPECT_NO_THROW(clean.Rethrow());

  TFirstError dropped;
  // Throwing an int shows that a failure need not derive from std::exception.
  dropped.Run([] { throw 7; });
  dropped.Drop();
  EXPECT_NO_THROW(dropped.Rethrow());
}

TEST(CleanUp, ARollbackDuringUnwindingLeavesTheOriginalError) {
  bool rolledBack = false;
  try {
    try {
      throw std::runtime_error("the operation's error");
    } catch (...) {
      DropDuringUnwind([&] {
        rolledBack = true;
        throw std::runtime_error("the rollback's error");
      });
      // Rethrows the outer error, still current because the rollback's own exception never left
      // the helper.
      throw;
    }
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "the operation's error");
  }
  EXPECT_TRUE(rolledBack);
}

}  // namespace
}  // namespace kestro
