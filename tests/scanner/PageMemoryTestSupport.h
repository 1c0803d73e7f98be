// How much page memory (large-block bytes) a step of an import holds at once.
#pragma once

#include <cstddef>

#include "LargeMemory.h"

namespace pagrin::test {

// Large-block bytes held at the peak of `step`, beyond those in use before it.
template <typename Step>
std::size_t PeakBytesOf(Step&& step) {
  const std::size_t before = LargeBlockBytesInUse();
  ResetLargeBlockPeak();
  step();
  return LargeBlockBytesPeak() - before;
}

}  // namespace pagrin::test
