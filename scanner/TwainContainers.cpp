/*
 * Allocates TWAIN container memory, builds one-value, range, enumeration and array containers in
 * it, and parses raw container bytes back into a CapContainer. ReadContainer splits the bytes into
 * one byte vector per item, and Texts turns each into text through TwainItemToStr. Fixed-size text
 * fields are read and written here, converting between UTF-8 and GBK.
 */
#include "TwainContainers.h"

#include <malloc.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>

#include "CheckedMath.h"
#include "CodePage.h"

namespace pagrin {

using namespace twain;

TW_HANDLE TwMemAlloc(std::size_t size) {
  // calloc zeroes the block, so items a builder leaves unset read as zero. A request of 0 bytes
  // becomes 1, so even an empty container gets a block of its own.
  return std::calloc(1, size == 0 ? 1 : size);
}
void TwMemFree(TW_HANDLE h) {
  std::free(h);
}
std::size_t TwMemSize(TW_HANDLE h) {
  // The usable size can be larger than the size that was asked for.
  return h == nullptr ? 0 : malloc_usable_size(h);
}

namespace {

template <typename T>
T Load(const void* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

std::string Fix32Text(TW_FIX32 f) {
  // Whole + Frac / 65536 is exact in a double and has a finite decimal form.
  const double v = f.Whole + f.Frac / 65536.0;
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  std::string s(buf, res.ptr);
  // Example: Whole=1, Frac=32768 gives "1.5", while Whole=2, Frac=0 prints as "2" and becomes
  // "2.0".
  if (s.find('.') == std::string::npos) s += ".0";
  return s;
}

}  // namespace

std::string TwainItemToStr(uint16_t itemType, const void* item, std::size_t available) {
  const std::size_t size = TwainItemSize(itemType);
  // Unknown types (size 0), a null item or too few bytes give an empty string.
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
      // The declared field size bounds the scan, so a field with no terminator is still read
      // safely.
      return ReadTwainText(static_cast<const char*>(item), size);
    default:
      return {};
  }
}

std::string ReadTwainText(const char* field, std::size_t fieldSize) {
  std::size_t n = 0;
  while (n < fieldSize && field[n] != 0) ++n;
  std::string_view raw(field, n);
  // Bytes that are not valid UTF-8 are taken to be GBK.
  if (IsValidUtf8(raw)) return std::string(raw);
  return GbkToUtf8(raw);
}

void WriteTwainText(char* field, std::size_t fieldSize, std::string_view utf8) {
  std::memset(field, 0, fieldSize);
  if (fieldSize == 0) return;
  const std::string gbk = Utf8ToGbk(utf8);
  std::size_t n = 0;
  // Copy whole characters only: a GBK lead byte (0x81..0xFE) takes its trail byte.
  while (n < gbk.size()) {
    const auto b = static_cast<uint8_t>(gbk[n]);
    // Example: fieldSize 4 and GBK bytes "A" plus two 2-byte characters: n goes 0→1→3, the next
    // character would end at 5 > 3, so 3 bytes are copied and the terminator stays. A lone lead
    // byte at the end counts as one byte.
    const std::size_t len = (b >= 0x81 && b <= 0xFE && n + 1 < gbk.size()) ? 2 : 1;
    if (n + len > fieldSize - 1) break;
    n += len;
  }
  std::memcpy(field, gbk.data(), n);
}

void WriteTwainFileName(char* field, std::size_t fieldSize, std::string_view utf8) {
  std::memset(field, 0, fieldSize);
  if (fieldSize == 0) return;
  // The name stays UTF-8, with no GBK conversion. Example: "aé" (61 C3 A9) into 3 bytes gives n=2;
  // utf8[2] is a continuation byte, so n backs off to 1 and only "a" is copied.
  std::size_t n = std::min(utf8.size(), fieldSize - 1);
  // Back off continuation bytes so no character is split.
  if (n < utf8.size()) {
    while (n > 0 && (static_cast<uint8_t>(utf8[n]) & 0xC0) == 0x80) --n;
  }
  std::memcpy(field, utf8.data(), n);
}

TW_HANDLE BuildOneValue(uint16_t itemType, const void* value) {
  const std::size_t size = TwainItemSize(itemType);
  // The layout is a 2-byte ItemType followed by the value, with at least 4 bytes of room for the
  // value.
  auto* p = static_cast<uint8_t*>(TwMemAlloc(2 + (size > 4 ? size : 4)));
  std::memcpy(p, &itemType, 2);
  if (value != nullptr) std::memcpy(p + 2, value, size);
  return p;
}

TW_HANDLE BuildRange(uint16_t itemType, uint32_t min, uint32_t max, uint32_t step,
                     uint32_t current) {
  auto* r = static_cast<TW_RANGE*>(TwMemAlloc(sizeof(TW_RANGE)));
  r->ItemType = itemType;
  r->MinValue = min;
  r->MaxValue = max;
  r->StepSize = step;
  // The default is always 0; ReadContainer returns it as the fourth of the five range items.
  r->DefaultValue = 0;
  r->CurrentValue = current;
  return r;
}

TW_HANDLE BuildEnumeration(uint16_t itemType, uint32_t currentIndex,
                           const std::vector<const void*>& items) {
  const std::size_t size = TwainItemSize(itemType);
  auto* p = static_cast<uint8_t*>(TwMemAlloc(size * items.size() + 16));
  auto* e = reinterpret_cast<TW_ENUMERATION*>(p);
  e->ItemType = itemType;
  e->NumItems = static_cast<uint32_t>(items.size());
  e->CurrentIndex = currentIndex;
  e->DefaultIndex = 0;
  for (std::size_t i = 0; i < items.size(); ++i) {
    // Items follow the 14-byte header of ItemType, NumItems, CurrentIndex and DefaultIndex. Null
    // items stay zero.
    if (items[i] != nullptr) std::memcpy(p + 14 + i * size, items[i], size);
  }
  return p;
}

TW_HANDLE BuildArray(uint16_t itemType, const std::vector<const void*>& items) {
  const std::size_t size = TwainItemSize(itemType);
  auto* p = static_cast<uint8_t*>(TwMemAlloc(size * items.size() + 8));
  auto* a = reinterpret_cast<TW_ARRAY*>(p);
  a->ItemType = itemType;
  a->NumItems = static_cast<uint32_t>(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    // Items follow the 6-byte header of ItemType and NumItems.
    if (items[i] != nullptr) std::memcpy(p + 6 + i * size, items[i], size);
  }
  return p;
}

std::vector<std::string> CapContainer::Texts() const {
  std::vector<std::string> out;
  out.reserve(items.size());
  for (const auto& it : items) out.push_back(TwainItemToStr(itemType, it.data(), it.size()));
  return out;
}

// Returns nullopt for a null or too-short buffer, an unknown item type, or an unknown container
// type.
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
      // The five 4-byte fields after ItemType are read: Min, Max, Step, Default and Current. Each
      // item takes the first itemSize bytes of its field.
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
      const std::optional<std::size_t> itemBytes = CheckedMul<std::size_t>(count, itemSize);
      // CheckedMul rejects a count whose byte total overflows. Example: count 3 of a 4-byte type
      // with the 14-byte enumeration header needs at least 26 bytes.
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
