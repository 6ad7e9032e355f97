// Clean-up steps that may fail, and the one rule for their failures.
// A failure is never swallowed where it can be reported: a clean-up step
// that fails after the main work succeeded raises, either at once or kept
// by TFirstError as the first failure of its sequence and raised when the
// sequence ends. Only a destructor, or a rollback that runs while another
// error is already propagating, may drop a clean-up failure
// (DropDuringUnwind); the error in flight is then the one reported.
#pragma once

#include <exception>
#include <utility>

namespace kestro {

// Runs a sequence of steps to its end although some fail, and keeps the
// first failure. Rethrow raises it (once) when the sequence is over; Drop
// lets it go, which only a path that already carries an error may do.
// Not for use by several threads at once.
class TFirstError {
public:
  // Runs Step; what it raises is kept when nothing was kept before.
  template <typename F>
  void Run(F&& step) noexcept {
    try {
      std::forward<F>(step)();
    } catch (...) {
      if (!first_)
        first_ = std::current_exception();
    }
  }

  bool Failed() const noexcept { return static_cast<bool>(first_); }

  // Raises the kept failure and forgets it; nothing when none was kept.
  void Rethrow() {
    if (first_)
      std::rethrow_exception(std::exchange(first_, nullptr));
  }

  // Forgets the kept failure: for a sequence that ran while another error
  // propagates, which is the one to report.
  void Drop() noexcept { first_ = nullptr; }

private:
  std::exception_ptr first_;
};

// Runs Step and drops what it raises. Only for a destructor, or for a
// rollback inside a handler that passes another error on.
template <typename F>
void DropDuringUnwind(F&& step) noexcept {
  try {
    std::forward<F>(step)();
  } catch (...) {
    // The error already in flight (or none, in a destructor) is reported.
  }
}

// Runs Step when the scope ends, by DropDuringUnwind: for a clean-up that
// must run on every way out, whose failure nobody could be told of.
template <typename F>
struct TOnScopeExit {
  F Step;
  ~TOnScopeExit() { DropDuringUnwind(Step); }
};

template <typename F>
TOnScopeExit<F> OnScopeExit(F step) {
  return TOnScopeExit<F>{std::move(step)};
}

}  // namespace kestro
