/*
 * Builds and reads TWAIN capability containers and fixed-size text fields. TwainMemory uses the
 * data source manager's allocate, free, lock and unlock entry points, or the C heap when they are
 * not all supplied. The Build functions allocate a zero-filled block through it, write a header
 * and items at fixed offsets, and hand the handle to the caller, who frees it through the same
 * TwainMemory. ReadContainer copies a block's items out into a CapContainer, and Texts renders
 * them through TwainItemToStr.
 */
#include "TwainContainers.h"

#include <malloc.h>

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "CheckedMath.h"
#include "CodePage.h"

namespace pagrin {

using namespace twain;

// All four entry points must be present for any of them to be used; otherwise every call falls
// back to the C heap, with the handle serving as its own pointer.
TwainMemory TwainMemory::FromEntryPoint(const TW_ENTRYPOINT& entry) {
  TwainMemory m;
  if (entry.DSM_MemAllocate != nullptr && entry.DSM_MemFree != nullptr &&
      entry.DSM_MemLock != nullptr && entry.DSM_MemUnlock != nullptr) {
    m.alloc_ = entry.DSM_MemAllocate;
    m.free_ = entry.DSM_MemFree;
    m.lock_ = entry.DSM_MemLock;
    m.unlock_ = entry.DSM_MemUnlock;
  }
  return m;
}

TW_HANDLE TwainMemory::Alloc(std::size_t size) const {
  // A zero size still yields a one-byte block, and sizes beyond UINT32_MAX fail when the manager
  // allocates.
  if (size == 0) size = 1;
  if (alloc_ == nullptr) return std::calloc(1, size);
  if (size > UINT32_MAX) return nullptr;
  TW_HANDLE h = alloc_(static_cast<TW_UINT32>(size));
  if (h == nullptr) return nullptr;
  // The manager's blocks are not promised to be zero-filled.
  std::size_t usable = 0;
  // If locking fails the block cannot be cleared, so it is released and the allocation is reported
  // as failed.
  uint8_t* p = Lock(h, usable);
  if (p != nullptr) std::memset(p, 0, size);
  Unlock(h);
  if (p == nullptr) {
    Free(h);
    return nullptr;
  }
  return h;
}

void TwainMemory::Free(TW_HANDLE h) const {
  if (h == nullptr) return;
  if (free_ == nullptr) {
    std::free(h);
  } else {
    free_(h);
  }
}

// size stays 0 for a null handle or for a lock that returns another address; only a handle that is
// its own pointer is measured.
uint8_t* TwainMemory::Lock(TW_HANDLE h, std::size_t& size) const {
  size = 0;
  if (h == nullptr) return nullptr;
  auto* p = static_cast<uint8_t*>(lock_ == nullptr ? h : lock_(h));
  if (p != nullptr && p == h) size = malloc_usable_size(p);
  return p;
}

void TwainMemory::Unlock(TW_HANDLE h) const {
  if (h != nullptr && unlock_ != nullptr) unlock_(h);
}

namespace {

template <typename T>
T Load(const void* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Example: Whole 1, Frac 32768 gives "1.5"; Whole 2, Frac 0 prints "2" and gets ".0" appended, so
// every result shows a decimal point.
std::string Fix32Text(TW_FIX32 f) {
  // Whole + Frac / 65536 is exact in a double and has a finite decimal form.
  const double v = f.Whole + f.Frac / 65536.0;
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  std::string s(buf, res.ptr);
  if (s.find('.') == std::string::npos) s += ".0";
  return s;
}

}  // namespace

// Returns an empty string for a null item, for an item type of size 0, or when fewer bytes are
// available than one item needs.
std::string TwainItemToStr(uint16_t itemType, const void* item, std::size_t available) {
  const std::size_t size = TwainItemSize(itemType);
  if (item == nullptr || size == 0 || available < size) return {};
  switch (itemType) {
    case TWTY_INT8:
      return std::to_string(Load<int8_t>(item));
    case TWTY_UINT8:
      return std::to_string(Load<uint8_t>(item));
    case TWTY_INT16:
      return std::to_string(Load<int16_t>(item));
    case TWTY_UINT16:
    case TWTY_BOOL:
      return std::to_string(Load<uint16_t>(item));
    case TWTY_INT32:
      return std::to_string(Load<int32_t>(item));
    case TWTY_UINT32:
      return std::to_string(Load<uint32_t>(item));
    case TWTY_FIX32:
      return Fix32Text(Load<TW_FIX32>(item));
    case TWTY_STR32:
    case TWTY_STR64:
    case TWTY_STR128:
    case TWTY_STR255:
      return ReadTwainText(static_cast<const char*>(item), size);
    default:
      return {};
  }
}

// Scanning stops at the first zero or at the field's end, so an unterminated field is read only
// within its size; bytes that are not valid UTF-8 are taken as GBK.
std::string ReadTwainText(const char* field, std::size_t fieldSize) {
  std::size_t n = 0;
  while (n < fieldSize && field[n] != 0) ++n;
  std::string_view raw(field, n);
  if (IsValidUtf8(raw)) return std::string(raw);
  return GbkToUtf8(raw);
}

// At most fieldSize - 1 bytes are copied into the zeroed field, so it keeps a final zero. Example:
// with fieldSize 4 and GBK 'a' plus two double-byte characters, 'a' and the first pair fit (n =
// 3); the second pair would need 5 > 3, so 3 bytes are copied.
void WriteTwainText(char* field, std::size_t fieldSize, std::string_view utf8) {
  std::memset(field, 0, fieldSize);
  if (fieldSize == 0) return;
  const std::string gbk = Utf8ToGbk(utf8);
  std::size_t n = 0;
  // Copy whole characters only: a GBK lead byte (0x81..0xFE) takes its trail byte.
  while (n < gbk.size()) {
    const auto b = static_cast<uint8_t>(gbk[n]);
    const std::size_t len = (b >= 0x81 && b <= 0xFE && n + 1 < gbk.size()) ? 2 : 1;
    if (n + len > fieldSize - 1) break;
    n += len;
  }
  std::memcpy(field, gbk.data(), n);
}

void WriteTwainFileName(char* field, std::size_t fieldSize, std::string_view utf8) {
  std::memset(field, 0, fieldSize);
  if (fieldSize == 0) return;
  std::size_t n = std::min(utf8.size(), fieldSize - 1);
  // Back off continuation bytes so no character is split.
  if (n < utf8.size()) {
    while (n > 0 && (static_cast<uint8_t>(utf8[n]) & 0xC0) == 0x80) --n;
  }
  std::memcpy(field, utf8.data(), n);
}

namespace {

// Allocates a container of `size` bytes in `memory` and lets `fill` write
// them (the block was asked for with that size, whatever its lock can tell).
template <typename Fill>
TW_HANDLE BuildContainer(const TwainMemory& memory, std::size_t size, Fill fill) {
  // Bytes that fill leaves unwritten, such as null items, stay zero; if the allocation fails, fill
  // never runs.
  TW_HANDLE h = memory.Alloc(size);
  if (h == nullptr) return nullptr;
  const TwainLockedHandle locked(memory, h);
  fill(locked.Data());
  return h;
}

template <typename T>
void Store(uint8_t* at, T v) {
  std::memcpy(at, &v, sizeof v);
}

}  // namespace

// The block holds a 2-byte item type, then the item with at least 4 bytes kept for it: TWTY_UINT16
// gives 2 + 4 = 6 bytes.
TW_HANDLE BuildOneValue(uint16_t itemType, const void* value, const TwainMemory& memory) {
  const std::size_t size = TwainItemSize(itemType);
  return BuildContainer(memory, 2 + (size > 4 ? size : 4), [&](uint8_t* p) {
    Store(p, itemType);
    if (value != nullptr) std::memcpy(p + 2, value, size);
  });
}

TW_HANDLE BuildRange(uint16_t itemType, uint32_t min, uint32_t max, uint32_t step,
                     uint32_t current, const TwainMemory& memory) {
  return BuildContainer(memory, sizeof(TW_RANGE), [&](uint8_t* p) {
    Store(p + offsetof(TW_RANGE, ItemType), itemType);
    Store(p + offsetof(TW_RANGE, MinValue), min);
    Store(p + offsetof(TW_RANGE, MaxValue), max);
    Store(p + offsetof(TW_RANGE, StepSize), step);
    Store(p + offsetof(TW_RANGE, DefaultValue), uint32_t{0});
    Store(p + offsetof(TW_RANGE, CurrentValue), current);
  });
}

// Items follow the 14-byte header of type, count, current index and default index; DefaultIndex is
// always 0.
TW_HANDLE BuildEnumeration(uint16_t itemType, uint32_t currentIndex,
                           const std::vector<const void*>& items, const TwainMemory& memory) {
  const std::size_t size = TwainItemSize(itemType);
  return BuildContainer(memory, size * items.size() + 16, [&](uint8_t* p) {
    Store(p + offsetof(TW_ENUMERATION, ItemType), itemType);
    Store(p + offsetof(TW_ENUMERATION, NumItems), static_cast<uint32_t>(items.size()));
    Store(p + offsetof(TW_ENUMERATION, CurrentIndex), currentIndex);
    Store(p + offsetof(TW_ENUMERATION, DefaultIndex), uint32_t{0});
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (items[i] != nullptr) std::memcpy(p + 14 + i * size, items[i], size);
    }
  });
}

TW_HANDLE BuildArray(uint16_t itemType, const std::vector<const void*>& items,
                     const TwainMemory& memory) {
  const std::size_t size = TwainItemSize(itemType);
  return BuildContainer(memory, size * items.size() + 8, [&](uint8_t* p) {
    Store(p + offsetof(TW_ARRAY, ItemType), itemType);
    Store(p + offsetof(TW_ARRAY, NumItems), static_cast<uint32_t>(items.size()));
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (items[i] != nullptr) std::memcpy(p + 6 + i * size, items[i], size);
    }
  });
}

// Gives one string per item, empty where an item cannot be rendered, so indexes match items.
std::vector<std::string> CapContainer::Texts() const {
  std::vector<std::string> out;
  out.reserve(items.size());
  for (const auto& it : items) out.push_back(TwainItemToStr(itemType, it.data(), it.size()));
  return out;
}

std::optional<CapContainer> ReadContainer(uint16_t conType, const uint8_t* data, std::size_t size) {
  if (data == nullptr || size < 2) return std::nullopt;
  CapContainer c;
  c.conType = conType;
  c.itemType = Load<uint16_t>(data);
  const std::size_t itemSize = TwainItemSize(c.itemType);
  if (itemSize == 0) return std::nullopt;
  auto take = [&](std::size_t offset, std::size_t n) {
    c.items.emplace_back(data + offset, data + offset + n);
  };
  switch (conType) {
    case TWON_ONEVALUE: {
      if (size < 2 + itemSize) return std::nullopt;
      take(2, itemSize);
      return c;
    }
    case TWON_RANGE: {
      if (size < sizeof(TW_RANGE) || itemSize > 4) return std::nullopt;
      // The five 4-byte fields are min, max, step, default and current; each keeps only its first
      // itemSize bytes, which is why wider item types are rejected.
      for (std::size_t off : {2, 6, 10, 14, 18}) take(off, itemSize);
      return c;
    }
    case TWON_ENUMERATION:
    case TWON_ARRAY: {
      const std::size_t header = conType == TWON_ENUMERATION ? 14 : 6;
      if (size < header) return std::nullopt;
      const uint32_t count = Load<uint32_t>(data + 2);
      if (conType == TWON_ENUMERATION) {
        c.currentIndex = Load<uint32_t>(data + 6);
        c.defaultIndex = Load<uint32_t>(data + 10);
      }
      // The checked product keeps a huge count from wrapping, and size - header cannot underflow
      // after the check above. Example: three TWTY_UINT16 items in a 12-byte array need 6 <= 12 -
      // 6 bytes.
      const std::optional<std::size_t> itemBytes = CheckedMul<std::size_t>(count, itemSize);
      if (!itemBytes || *itemBytes > size - header) return std::nullopt;
      c.items.reserve(count);
      for (uint32_t i = 0; i < count; ++i) take(header + i * itemSize, itemSize);
      return c;
    }
    default:
      return std::nullopt;
  }
}

}  // namespace pagrin
