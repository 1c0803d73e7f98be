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
#include <utility>
#include <vector>

namespace pagrin {

// Blocks of this size or more are large blocks (the size of one huge page).
inline constexpr std::size_t kLargeBlockBytes = std::size_t{2} << 20;

// A block of `bytes` bytes (at least 1), aligned for any type; throws
// std::bad_alloc. Its contents are unspecified unless `zeroed` comes back true
// (large blocks fresh from the system are zero-filled).
void* AllocateLargeBlock(std::size_t bytes, bool& zeroed);
// Gives back a block from AllocateLargeBlock; `bytes` is the size asked for.
void FreeLargeBlock(void* block, std::size_t bytes) noexcept;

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

}  // namespace pagrin
