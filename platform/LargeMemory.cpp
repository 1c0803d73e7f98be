#include "LargeMemory.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>

#include "CheckedMath.h"
#include "Sanitizers.h"

// Builds with AddressSanitizer keep every block on the heap, where its checks
// reach.
#if defined(__linux__) && !PAGRIN_ADDRESS_SANITIZER
#define PAGRIN_HUGE_PAGE_BLOCKS 1
#include <sys/mman.h>

#include <mutex>
#include <utility>
#endif

namespace pagrin {
namespace {

// No block is larger than a pointer difference can span. Larger sizes are
// refused before any rounding and before the heap sees them (the heap of
// AddressSanitizer ends the process on such a size instead of throwing).
void CheckBlockBytes(std::size_t bytes) {
  if (bytes > static_cast<std::size_t>(std::numeric_limits<std::ptrdiff_t>::max()))
    throw std::bad_alloc();
}

// Bytes of the blocks handed out and not given back, and their high-water mark.
std::atomic<std::size_t> g_inUse{0};
std::atomic<std::size_t> g_peak{0};

void CountAllocated(std::size_t bytes) noexcept {
  const std::size_t now = g_inUse.fetch_add(bytes, std::memory_order_relaxed) + bytes;
  std::size_t peak = g_peak.load(std::memory_order_relaxed);
  while (peak < now && !g_peak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
  }
}

void CountFreed(std::size_t bytes) noexcept { g_inUse.fetch_sub(bytes, std::memory_order_relaxed); }

}  // namespace

std::size_t LargeBlockBytesInUse() noexcept { return g_inUse.load(std::memory_order_relaxed); }
std::size_t LargeBlockBytesPeak() noexcept { return g_peak.load(std::memory_order_relaxed); }
void ResetLargeBlockPeak() noexcept {
  g_peak.store(g_inUse.load(std::memory_order_relaxed), std::memory_order_relaxed);
}

#ifdef PAGRIN_HUGE_PAGE_BLOCKS
namespace {

// n rounded up to a multiple of `align` (a power of two); throws
// std::bad_alloc when that does not fit a size.
std::size_t AlignUp(std::size_t n, std::size_t align) {
  const std::optional<std::size_t> end = CheckedAdd(n, align - 1);
  if (!end) throw std::bad_alloc();
  return *end & ~(align - 1);
}

// Whole huge pages: the last one is faulted in whole anyway.
std::size_t MappedBytes(std::size_t bytes) { return AlignUp(bytes, kLargeBlockBytes); }

// Maps one huge page more than needed and gives back the parts before the
// first 2 MiB boundary and after the block.
void* MapAlignedBlock(std::size_t mapped) {
  const std::optional<std::size_t> span = CheckedAdd(mapped, kLargeBlockBytes);
  if (!span) throw std::bad_alloc();
  void* raw = mmap(nullptr, *span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) throw std::bad_alloc();
  const auto start = reinterpret_cast<std::uintptr_t>(raw);
  const std::uintptr_t aligned = (start + kLargeBlockBytes - 1) & ~(kLargeBlockBytes - 1);
  const std::size_t head = aligned - start;
  if (head != 0) munmap(raw, head);
  const std::size_t tail = *span - head - mapped;
  if (tail != 0) munmap(reinterpret_cast<void*>(aligned + mapped), tail);
  void* block = reinterpret_cast<void*>(aligned);
  // Only a hint: without huge pages the block simply faults in page by page.
  madvise(block, mapped, MADV_HUGEPAGE);
  return block;
}

// The large block given back last, kept for the next block of its size: a
// page that is handed on and dropped (a transfer whose handler keeps no
// pages) is followed by one of the same size, which then reuses memory that
// is mapped already instead of faulting in a fresh block. One block at most.
class SpareBlock {
 public:
  // The spare block when it has `mapped` bytes, else nullptr.
  void* Take(std::size_t mapped) {
    const std::lock_guard<std::mutex> guard(lock_);
    if (block_ == nullptr || mapped_ != mapped) return nullptr;
    return std::exchange(block_, nullptr);
  }
  // Keeps `block` as the spare; the one kept before is unmapped.
  void Keep(void* block, std::size_t mapped) {
    void* old = nullptr;
    std::size_t oldMapped = 0;
    {
      const std::lock_guard<std::mutex> guard(lock_);
      old = std::exchange(block_, block);
      oldMapped = std::exchange(mapped_, mapped);
    }
    if (old != nullptr) munmap(old, oldMapped);
  }

 private:
  std::mutex lock_;
  void* block_ = nullptr;
  std::size_t mapped_ = 0;
};

SpareBlock& Spare() {
  static SpareBlock spare;
  return spare;
}

}  // namespace
#endif

namespace {

void* TakeBlock(std::size_t bytes, bool& zeroed) {
#ifdef PAGRIN_HUGE_PAGE_BLOCKS
  if (bytes >= kLargeBlockBytes) {
    const std::size_t mapped = MappedBytes(bytes);
    if (void* block = Spare().Take(mapped)) {
      zeroed = false;
      return block;
    }
    zeroed = true;
    return MapAlignedBlock(mapped);
  }
#endif
  zeroed = false;
  return ::operator new(bytes);
}

}  // namespace

void* AllocateLargeBlock(std::size_t bytes, bool& zeroed) {
  if (bytes == 0) bytes = 1;
  CheckBlockBytes(bytes);
  void* block = TakeBlock(bytes, zeroed);
  CountAllocated(bytes);
  return block;
}

void FreeLargeBlock(void* block, std::size_t bytes) noexcept {
  if (block == nullptr) return;
  if (bytes == 0) bytes = 1;
  CountFreed(bytes);
#ifdef PAGRIN_HUGE_PAGE_BLOCKS
  if (bytes >= kLargeBlockBytes) {
    Spare().Keep(block, MappedBytes(bytes));
    return;
  }
#endif
  ::operator delete(block);
}

LargeBuffer::LargeBuffer(std::size_t bytes) : LargeBuffer(bytes, true) {}

LargeBuffer LargeBuffer::Uninitialised(std::size_t bytes) { return LargeBuffer(bytes, false); }

LargeBuffer::LargeBuffer(std::size_t bytes, bool zero) {
  if (bytes == 0) return;
  bool zeroed = false;
  data_ = static_cast<uint8_t*>(AllocateLargeBlock(bytes, zeroed));
  size_ = bytes;
  if (zero && !zeroed) std::memset(data_, 0, bytes);
}

LargeBuffer::LargeBuffer(const LargeBuffer& other) : LargeBuffer(other.size_, false) {
  if (size_ != 0) std::memcpy(data_, other.data_, size_);
}

LargeBuffer& LargeBuffer::operator=(const LargeBuffer& other) {
  if (this == &other) return *this;
  if (size_ == other.size_) {
    if (size_ != 0) std::memcpy(data_, other.data_, size_);
  } else {
    LargeBuffer(other).Swap(*this);
  }
  return *this;
}


#ifdef PAGRIN_HUGE_PAGE_BLOCKS
namespace {

// The first block of a store; each further one is twice the one before, up
// to kMaxArenaBlockBytes.
constexpr std::size_t kFirstArenaBlockBytes = kLargeBlockBytes;
constexpr std::size_t kMaxArenaBlockBytes = std::size_t{64} << 20;

}  // namespace
#endif

LargeArena::~LargeArena() {
  for (const Block& b : blocks_) FreeLargeBlock(b.data, b.bytes);
}

void* LargeArena::Allocate(std::size_t bytes, std::size_t align) {
  if (bytes == 0) bytes = 1;
  // Before the search, so that a refused size leaves the current block in use.
  CheckBlockBytes(bytes);
#ifndef PAGRIN_HUGE_PAGE_BLOCKS
  (void)align;
  void* p = ::operator new(bytes);
  live_ += bytes;
  return p;
#else
  while (current_ < blocks_.size()) {
    const std::size_t at = AlignUp(used_, align);
    if (at <= blocks_[current_].bytes && bytes <= blocks_[current_].bytes - at) {
      used_ = at + bytes;
      live_ += bytes;
      return blocks_[current_].data + at;
    }
    // The rest of this block stays unused until the store is rewound.
    ++current_;
    used_ = 0;
  }
  const std::size_t grown = blocks_.empty() ? kFirstArenaBlockBytes
                                            : std::min(blocks_.back().bytes * 2, kMaxArenaBlockBytes);
  Block b;
  b.bytes = std::max(grown, AlignUp(bytes, kLargeBlockBytes));
  bool zeroed = false;
  b.data = static_cast<uint8_t*>(AllocateLargeBlock(b.bytes, zeroed));
  try {
    blocks_.push_back(b);
  } catch (...) {
    FreeLargeBlock(b.data, b.bytes);
    throw;
  }
  current_ = blocks_.size() - 1;
  used_ = bytes;
  live_ += bytes;
  return b.data;
#endif
}

void LargeArena::Free(void* p, std::size_t bytes, std::size_t align) noexcept {
  (void)align;
  if (p == nullptr) return;
  if (bytes == 0) bytes = 1;
  live_ -= bytes;
  freed_ += bytes;
#ifndef PAGRIN_HUGE_PAGE_BLOCKS
  ::operator delete(p);
#endif
}

void LargeArena::Rewind() noexcept {
  if (live_ != 0) return;
  freed_ = 0;
  current_ = 0;
  used_ = 0;
}

}  // namespace pagrin
