// Run-time errors as the tests see them: by number.
#pragma once

#include <functional>

#include "core/runtime_error.h"

namespace blv {

// The number of the run-time error op raises, 0 when it raises none.
inline int errorNumberOf(const std::function<void()>& op) {
  try {
    op();
  } catch (const RuntimeError& error) {
    return error.number();
  }
  return 0;
}

}  // namespace blv
