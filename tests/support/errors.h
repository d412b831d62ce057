// Run-time errors as the tests see them: by number.
#pragma once

#include <functional>
#include <ostream>

#include "core/runtime_error.h"

namespace blv {

// What errorNumberOf gives when op raises no error.
constexpr ErrorNumber NONE_RAISED = ErrorNumber{0};

// The number of the run-time error op raises, NONE_RAISED when it raises none.
inline ErrorNumber errorNumberOf(const std::function<void()>& op) {
  try {
    op();
  } catch (const RuntimeError& error) {
    return error.number();
  }
  return NONE_RAISED;
}

// A test's failure shows the number, as the reports do.
inline void PrintTo(ErrorNumber number, std::ostream* out) {
  *out << errorCode(number);
}

}  // namespace blv
