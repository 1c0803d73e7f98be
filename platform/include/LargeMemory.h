// Memory for page-sized buffers: bitmap pixels and the per-page tables of
// image import and page analysis.
//
// The first write to each fresh 4 KiB page of memory costs the process a page
// fault, about 10 µs on a virtual machine, so a 25 MB colour page pays some
// 6,000 faults before its pixels are written. Blocks of at least
// kLargeBlockBytes therefore come straight from the operating system, aligned
// to 2 MiB and marked for transparent huge pages where the system has them, so
// that they fault in once per 2 MiB. The large block given back last is kept
// for the next one of its size (at most one such block is held). Smaller
// blocks come from the C++ heap. Builds with AddressSanitizer keep every block
// on the heap, so that its bound checks cover page buffers too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

namespace pagrin {

// Blocks of this size or more are large blocks (the size of one huge page).
inline constexpr std::size_t kLargeBlockBytes = std::size_t{2} << 20;

// A block of `bytes` bytes (at least 1), aligned for any type; throws
// std::bad_alloc, also for more than PTRDIFF_MAX bytes. Its contents are
// unspecified unless `zeroed` comes back true (large blocks fresh from the
// system are zero-filled).
void* AllocateLargeBlock(std::size_t bytes, bool& zeroed);
// Gives back a block from AllocateLargeBlock; `bytes` is the size asked for.
void FreeLargeBlock(void* block, std::size_t bytes) noexcept;

// Bytes of the blocks from AllocateLargeBlock not given back yet (as asked
// for, in the whole process), and the most there were at once since the last
// ResetLargeBlockPeak: what the page buffers hold, so that a check can tell
// how much an import needed at its peak.
std::size_t LargeBlockBytesInUse() noexcept;
std::size_t LargeBlockBytesPeak() noexcept;
// Starts a new peak at the bytes in use now.
void ResetLargeBlockPeak() noexcept;

// An owned byte buffer of fixed size in large-block memory.
class LargeBuffer {
 public:
  LargeBuffer() = default;
  // `bytes` zero bytes.
  explicit LargeBuffer(std::size_t bytes);
  // `bytes` bytes with unspecified contents, for a caller that writes each one.
  static LargeBuffer Uninitialised(std::size_t bytes);

  LargeBuffer(const LargeBuffer& other);
  LargeBuffer& operator=(const LargeBuffer& other);
  LargeBuffer(LargeBuffer&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}
  LargeBuffer& operator=(LargeBuffer&& other) noexcept {
    LargeBuffer(std::move(other)).Swap(*this);
    return *this;
  }
  ~LargeBuffer() { FreeLargeBlock(data_, size_); }

  uint8_t* data() { return data_; }
  const uint8_t* data() const { return data_; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  operator std::span<uint8_t>() { return {data_, size_}; }
  operator std::span<const uint8_t>() const { return {data_, size_}; }

  void Swap(LargeBuffer& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
  }

 private:
  LargeBuffer(std::size_t bytes, bool zero);

  uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};

// An allocator for standard containers of page-sized tables. Elements that a
// container makes without a value (resize, the count constructor) are
// default-initialised: numbers and other trivial types are left unwritten, so
// a table that is filled right after costs no zero-filling pass.
template <typename T>
class LargeBlockAllocator {
 public:
  using value_type = T;

  LargeBlockAllocator() = default;
  template <typename U>
  LargeBlockAllocator(const LargeBlockAllocator<U>&) noexcept {}  // NOLINT: conversion

  T* allocate(std::size_t n) {
    if (n > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_array_new_length();
    bool zeroed = false;
    return static_cast<T*>(AllocateLargeBlock(n * sizeof(T), zeroed));
  }
  void deallocate(T* p, std::size_t n) noexcept { FreeLargeBlock(p, n * sizeof(T)); }

  template <typename U>
  void construct(U* p) noexcept(noexcept(::new (static_cast<void*>(p)) U)) {
    ::new (static_cast<void*>(p)) U;
  }
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }

  friend bool operator==(const LargeBlockAllocator&, const LargeBlockAllocator&) { return true; }
};

// A vector whose storage is large-block memory (see LargeBlockAllocator).
template <typename T>
using LargeVector = std::vector<T, LargeBlockAllocator<T>>;


// A store for many small tables that live about as long as their owner (the
// runs of each image row of a page, one table per row): the tables are cut one
// after the other from large blocks, so that a page's worth of them faults in
// per huge page instead of 4 KiB by 4 KiB across thousands of heap blocks.
// Memory given back stays cut until Rewind, which the owner calls once no
// table is left in the store. Builds with AddressSanitizer take every table
// from the heap, so that bound checks cover each one.
class LargeArena {
 public:
  LargeArena() = default;
  LargeArena(const LargeArena&) = delete;
  LargeArena& operator=(const LargeArena&) = delete;
  ~LargeArena();

  // `bytes` bytes (at least 1) aligned to `align` (a power of two, at most
  // alignof(std::max_align_t)); throws std::bad_alloc, also for more than
  // PTRDIFF_MAX bytes.
  void* Allocate(std::size_t bytes, std::size_t align);
  // Gives back a table from Allocate with the same size and alignment.
  void Free(void* p, std::size_t bytes, std::size_t align) noexcept;
  // Bytes of the tables in use, and of those given back since the last Rewind.
  std::size_t LiveBytes() const { return live_; }
  std::size_t FreedBytes() const { return freed_; }
  // Makes the whole store free again, keeping its blocks; only when no table
  // is in use (LiveBytes() == 0), else it does nothing.
  void Rewind() noexcept;

 private:
  struct Block {
    uint8_t* data = nullptr;
    std::size_t bytes = 0;
  };
  std::vector<Block> blocks_;
  std::size_t current_ = 0;  // the block tables are cut from
  std::size_t used_ = 0;     // bytes of it cut so far
  std::size_t live_ = 0;
  std::size_t freed_ = 0;
};

// An allocator that takes a container's storage from a LargeArena, or from the
// heap when it has none. A copy of a container lives on the heap (it may
// outlive the arena); moves and swaps carry the arena along.
template <typename T>
class LargeArenaAllocator {
 public:
  using value_type = T;
  using propagate_on_container_copy_assignment = std::false_type;
  using propagate_on_container_move_assignment = std::true_type;
  using propagate_on_container_swap = std::true_type;

  LargeArenaAllocator() = default;
  explicit LargeArenaAllocator(LargeArena* arena) noexcept : arena_(arena) {}
  template <typename U>
  LargeArenaAllocator(const LargeArenaAllocator<U>& other) noexcept : arena_(other.Arena()) {}  // NOLINT: conversion

  T* allocate(std::size_t n) {
    if (n > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_array_new_length();
    if (arena_ == nullptr) return static_cast<T*>(::operator new(n * sizeof(T)));
    return static_cast<T*>(arena_->Allocate(n * sizeof(T), alignof(T)));
  }
  void deallocate(T* p, std::size_t n) noexcept {
    if (arena_ == nullptr) {
      ::operator delete(p);
    } else {
      arena_->Free(p, n * sizeof(T), alignof(T));
    }
  }
  LargeArenaAllocator select_on_container_copy_construction() const { return LargeArenaAllocator(); }
  LargeArena* Arena() const { return arena_; }

  friend bool operator==(const LargeArenaAllocator& a, const LargeArenaAllocator& b) { return a.arena_ == b.arena_; }

 private:
  LargeArena* arena_ = nullptr;
};

}  // namespace pagrin
