#include "LargeMemory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstddef>
#include <iterator>
#include <limits>
#include <new>
#include <numeric>
#include <utility>
#include <vector>

#include "Sanitizers.h"

#if PAGRIN_ADDRESS_SANITIZER
#include <sanitizer/asan_interface.h>
#endif

namespace pagrin {
namespace {

// Sizes on both sides of the large-block threshold, and a large one that is
// not a whole number of huge pages.
constexpr std::size_t kSizes[] = {1, 4096, kLargeBlockBytes - 1, kLargeBlockBytes,
                                  kLargeBlockBytes * 3 + 12345};

TEST(LargeBuffer, NewBuffersAreZeroAndWritableToTheEnd) {
  for (const std::size_t n : kSizes) {
    SCOPED_TRACE(n);
    LargeBuffer b(n);
    ASSERT_EQ(b.size(), n);
    EXPECT_TRUE(std::all_of(b.data(), b.data() + n, [](uint8_t v) { return v == 0; }));
    std::fill(b.data(), b.data() + n, uint8_t{0xA5});
    EXPECT_EQ(b.data()[n - 1], 0xA5);
    EXPECT_EQ(LargeBuffer::Uninitialised(n).size(), n);
  }
  EXPECT_TRUE(LargeBuffer(0).empty());
  EXPECT_EQ(LargeBuffer(0).data(), nullptr);
}

// A large block given back is used again for the next of its size; a buffer
// asked for zeroed is zero even then, and an uninitialised one still has room.
TEST(LargeBuffer, ReusedBlocksAreZeroWhenAskedFor) {
  const std::size_t n = kLargeBlockBytes * 2 + 100;
  for (int round = 0; round < 3; ++round) {
    {
      LargeBuffer dirty = LargeBuffer::Uninitialised(n);
      std::fill(dirty.data(), dirty.data() + n, uint8_t{0xA5});
    }
    LargeBuffer clean(n);
    EXPECT_TRUE(std::all_of(clean.data(), clean.data() + n, [](uint8_t v) { return v == 0; }))
        << "round " << round;
    std::fill(clean.data(), clean.data() + n, uint8_t{0x5A});
  }
  LargeBuffer a(n), b(n);  // two at once: one of them is fresh
  EXPECT_NE(a.data(), b.data());
  EXPECT_TRUE(std::all_of(b.data(), b.data() + n, [](uint8_t v) { return v == 0; }));
}

TEST(LargeBuffer, CopiesAreEqualAndIndependentMovesTakeTheBlock) {
  for (const std::size_t n : kSizes) {
    SCOPED_TRACE(n);
    LargeBuffer a = LargeBuffer::Uninitialised(n);
    for (std::size_t i = 0; i < n; ++i) a.data()[i] = static_cast<uint8_t>(i * 7);
    LargeBuffer copy(a);
    ASSERT_EQ(copy.size(), n);
    EXPECT_TRUE(std::equal(a.data(), a.data() + n, copy.data()));
    copy.data()[0] ^= 0xFF;
    EXPECT_NE(copy.data()[0], a.data()[0]);

    LargeBuffer assigned(16);
    assigned = a;  // another size: a new block
    EXPECT_TRUE(std::equal(a.data(), a.data() + n, assigned.data()));
    assigned = copy;  // the same size: copied in place
    EXPECT_EQ(assigned.data()[0], copy.data()[0]);

    const uint8_t* block = a.data();
    LargeBuffer moved(std::move(a));
    EXPECT_EQ(moved.data(), block);
    EXPECT_TRUE(a.empty());  // NOLINT: the moved-from state is part of the contract
    moved = std::move(copy);
    EXPECT_EQ(moved.size(), n);
  }
}

#if defined(__linux__) && !PAGRIN_ADDRESS_SANITIZER
// Large blocks start on a huge-page boundary, so that the system can map
// them with huge pages from the first byte.
TEST(LargeBuffer, LargeBlocksAreHugePageAligned) {
  for (const std::size_t n : {kLargeBlockBytes, kLargeBlockBytes * 5 + 1}) {
    const LargeBuffer b(n);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(b.data()) % kLargeBlockBytes, 0u) << n;
  }
}
#endif

#if PAGRIN_ADDRESS_SANITIZER
// Builds with AddressSanitizer take every block and every table from the
// heap, so that the byte after each one is guarded; a huge-page block or a
// table cut from one would have mapped memory there.
TEST(LargeBuffer, SanitizerBuildsGuardTheEndOfEveryBlockAndTable) {
  for (const std::size_t n : kSizes) {
    const LargeBuffer b(n);
    EXPECT_TRUE(__asan_address_is_poisoned(b.data() + n)) << n;
  }
  LargeArena arena;
  for (const std::size_t n : {std::size_t{48}, std::size_t{4096}, kLargeBlockBytes + 8}) {
    const auto* p = static_cast<const uint8_t*>(arena.Allocate(n, 8));
    EXPECT_TRUE(__asan_address_is_poisoned(p + n)) << n;
    arena.Free(const_cast<uint8_t*>(p), n, 8);
  }
}
#endif

// Sizes no block can have (more than PTRDIFF_MAX bytes; some of them wrap
// when rounded up to whole huge pages) are refused, never cut short: from a
// fresh store and from one with a table in use, which keeps it.
// The count of bytes in use follows every block on both sides of the
// threshold, and the peak keeps the most held at once until it is reset.
TEST(LargeMemory, BytesInUseAndTheirPeakFollowEveryBlock) {
  for (const std::size_t n : kSizes) {
    SCOPED_TRACE(n);
    const std::size_t before = LargeBlockBytesInUse();
    ResetLargeBlockPeak();
    EXPECT_EQ(LargeBlockBytesPeak(), before);
    {
      LargeBuffer a(n);
      LargeVector<uint8_t> b(n);
      EXPECT_EQ(LargeBlockBytesInUse(), before + 2 * n);
    }
    EXPECT_EQ(LargeBlockBytesInUse(), before);
    { const LargeBuffer c = LargeBuffer::Uninitialised(n); }
    EXPECT_EQ(LargeBlockBytesPeak(), before + 2 * n);
    ResetLargeBlockPeak();
    EXPECT_EQ(LargeBlockBytesPeak(), before);
  }
}

TEST(LargeMemory, ImpossibleSizesThrowBadAlloc) {
  constexpr std::size_t kMax = std::numeric_limits<std::size_t>::max();
  constexpr std::size_t kHugeSizes[] = {
      kMax, kMax - 100, kMax - kLargeBlockBytes + 2,
      static_cast<std::size_t>(std::numeric_limits<std::ptrdiff_t>::max()) + 1};
  for (const std::size_t n : kHugeSizes) {
    SCOPED_TRACE(n);
    bool zeroed = false;
    EXPECT_THROW(AllocateLargeBlock(n, zeroed), std::bad_alloc);
    LargeArena fresh;
    EXPECT_THROW(fresh.Allocate(n, 8), std::bad_alloc);
    EXPECT_EQ(fresh.LiveBytes(), 0u);
    LargeArena inUse;
    void* table = inUse.Allocate(48, 8);
    EXPECT_THROW(inUse.Allocate(n, 8), std::bad_alloc);
    EXPECT_EQ(inUse.LiveBytes(), 48u);
    inUse.Free(table, 48, 8);
  }
}

// A vector on the allocator keeps its elements as it grows past the threshold
// and shrinks back below it.
TEST(LargeVector, KeepsElementsAcrossTheThreshold) {
  LargeVector<uint32_t> v;
  const std::size_t count = kLargeBlockBytes / sizeof(uint32_t) * 2 + 3;
  for (std::size_t i = 0; i < count; ++i) v.push_back(static_cast<uint32_t>(i));
  std::vector<uint32_t> expected(count);
  std::iota(expected.begin(), expected.end(), 0u);
  EXPECT_TRUE(std::equal(v.begin(), v.end(), expected.begin(), expected.end()));
  v.resize(10);
  v.shrink_to_fit();
  EXPECT_EQ(v.back(), 9u);
  LargeVector<uint32_t> copy = v;
  EXPECT_EQ(copy, v);
  // Elements asked for with a value get it.
  LargeVector<int> filled(kLargeBlockBytes, 7);
  EXPECT_TRUE(std::all_of(filled.begin(), filled.end(), [](int x) { return x == 7; }));
}

// Tables cut from a store keep their contents side by side, whatever their
// sizes (one larger than a block too); once all are given back, a rewound
// store hands out its first bytes again.
TEST(LargeArena, TablesStayApartAndARewoundStoreStartsAgain) {
  LargeArena arena;
  const std::size_t sizes[] = {48, 4096, 3 * kLargeBlockBytes + 8, 48 * 1000, 1};
  std::vector<std::pair<uint8_t*, std::size_t>> tables;
  for (std::size_t i = 0; i < std::size(sizes); ++i) {
    auto* p = static_cast<uint8_t*>(arena.Allocate(sizes[i], alignof(std::max_align_t)));
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % alignof(std::max_align_t), 0u);
    std::fill(p, p + sizes[i], static_cast<uint8_t>(i + 1));
    tables.emplace_back(p, sizes[i]);
  }
  for (std::size_t i = 0; i < tables.size(); ++i) {
    const auto [p, n] = tables[i];
    EXPECT_TRUE(std::all_of(p, p + n, [&](uint8_t b) { return b == i + 1; })) << i;
  }
  const std::size_t total = std::accumulate(std::begin(sizes), std::end(sizes), std::size_t{0});
  EXPECT_EQ(arena.LiveBytes(), total);
  // A store with a table in use is not rewound.
  for (std::size_t i = 1; i < tables.size(); ++i) arena.Free(tables[i].first, tables[i].second, alignof(std::max_align_t));
  arena.Rewind();
  EXPECT_EQ(arena.LiveBytes(), sizes[0]);
  arena.Free(tables[0].first, tables[0].second, alignof(std::max_align_t));
  EXPECT_EQ(arena.FreedBytes(), total);
  arena.Rewind();
  EXPECT_EQ(arena.LiveBytes(), 0u);
  EXPECT_EQ(arena.FreedBytes(), 0u);
#if !PAGRIN_ADDRESS_SANITIZER
  EXPECT_EQ(arena.Allocate(16, 16), tables[0].first);
#endif
}

// Containers on a store grow, move and swap with it; a copy lives on the heap
// and outlasts the store.
TEST(LargeArena, ContainersMoveWithTheStoreAndCopiesLeaveIt) {
  std::vector<int, LargeArenaAllocator<int>> copy;
  {
    LargeArena arena;
    std::vector<int, LargeArenaAllocator<int>> v{LargeArenaAllocator<int>(&arena)};
    for (int i = 0; i < 100000; ++i) v.push_back(i);
    auto moved = std::move(v);
    EXPECT_EQ(moved.get_allocator().Arena(), &arena);
    copy = moved;
    EXPECT_EQ(copy.get_allocator().Arena(), nullptr);
    std::vector<int, LargeArenaAllocator<int>> fromCopy(moved);
    EXPECT_EQ(fromCopy.get_allocator().Arena(), nullptr);
  }
  ASSERT_EQ(copy.size(), 100000u);
  EXPECT_EQ(copy[99999], 99999);
}

}  // namespace
}  // namespace pagrin
