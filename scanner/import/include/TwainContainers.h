// Values and containers of TWAIN capabilities: memory handles as the manager
// and the sources use them, item texts, and building and reading the four
// container forms (one value, range, enumeration, array). Item sizes are the
// protocol's (TwainItemSize in TwainProtocol.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "TwainProtocol.h"

namespace pagrin {

// How the memory handles that cross DSM_Entry are allocated, locked and freed:
// with a TWAIN 2 manager's own functions (DAT_ENTRYPOINT) when it offers them,
// otherwise as blocks of the C heap (calloc, free), which is how managers
// without those functions allocate.
//
// A handle's size bounds every read of data a source handed over. On this
// platform a handle is a block of the process's C heap whose lock gives back
// the block itself (managers allocate there, since any party may free what
// another allocated), so the size is the block's usable size. A handle whose
// lock gives another address is not such a block: its size is unknown and
// nothing is read from it.
class TwainMemory {
 public:
  TwainMemory() = default;  // the C heap
  // The manager's functions; the C heap when any of the four is missing.
  static TwainMemory FromEntryPoint(const twain::TW_ENTRYPOINT& entry);
  bool FromManager() const { return alloc_ != nullptr; }

  // A zero-filled block; nullptr when it cannot be had.
  twain::TW_HANDLE Alloc(std::size_t size) const;
  void Free(twain::TW_HANDLE h) const;
  // The handle's memory and the number of bytes that may be accessed there.
  uint8_t* Lock(twain::TW_HANDLE h, std::size_t& size) const;
  void Unlock(twain::TW_HANDLE h) const;

 private:
  twain::DSM_MEMALLOCATE alloc_ = nullptr;
  twain::DSM_MEMFREE free_ = nullptr;
  twain::DSM_MEMLOCK lock_ = nullptr;
  twain::DSM_MEMUNLOCK unlock_ = nullptr;
};

// A handle locked while the object lives.
class TwainLockedHandle {
 public:
  TwainLockedHandle(const TwainMemory& memory, twain::TW_HANDLE h)
      : memory_(memory), handle_(h), data_(h ? memory.Lock(h, size_) : nullptr) {}
  ~TwainLockedHandle() {
    if (handle_ != nullptr) memory_.Unlock(handle_);
  }
  TwainLockedHandle(const TwainLockedHandle&) = delete;
  TwainLockedHandle& operator=(const TwainLockedHandle&) = delete;
  uint8_t* Data() const { return data_; }
  std::span<const uint8_t> Bytes() const {
    return data_ == nullptr ? std::span<const uint8_t>() : std::span<const uint8_t>(data_, size_);
  }

 private:
  const TwainMemory& memory_;
  twain::TW_HANDLE handle_;
  std::size_t size_ = 0;
  uint8_t* data_;
};

// The item as text: integers in decimal (TW_BOOL as unsigned 16-bit), FIX32 as
// its exact decimal value with "." ("200.0", "0.5", "-0.5"), strings decoded
// (UTF-8 when valid, else GBK). Other types give an empty text.
std::string TwainItemToStr(uint16_t itemType, const void* item, std::size_t available);

// Text read from a fixed 8-bit field: up to the first zero byte, UTF-8 when the
// bytes are valid UTF-8, otherwise decoded as GBK.
std::string ReadTwainText(const char* field, std::size_t fieldSize);
// Writes text into a fixed field: zero-filled, GBK, cut to fieldSize - 1 bytes
// without splitting a double-byte character.
void WriteTwainText(char* field, std::size_t fieldSize, std::string_view utf8);
// Writes a file name into a fixed field as UTF-8 (the file system's encoding),
// zero-filled and cut to fieldSize - 1 bytes without splitting a character.
void WriteTwainFileName(char* field, std::size_t fieldSize, std::string_view utf8);

// Containers built by the application in `memory` (zero-filled, freed by the
// caller); nullptr when no memory could be had.
twain::TW_HANDLE BuildOneValue(uint16_t itemType, const void* value,
                               const TwainMemory& memory = TwainMemory());
twain::TW_HANDLE BuildRange(uint16_t itemType, uint32_t min, uint32_t max, uint32_t step,
                            uint32_t current, const TwainMemory& memory = TwainMemory());
twain::TW_HANDLE BuildEnumeration(uint16_t itemType, uint32_t currentIndex,
                                  const std::vector<const void*>& items,
                                  const TwainMemory& memory = TwainMemory());
twain::TW_HANDLE BuildArray(uint16_t itemType, const std::vector<const void*>& items,
                            const TwainMemory& memory = TwainMemory());

// A container read from a handle a source returned. Items stay as raw bytes;
// each read is checked against the handle's size, and a container that claims
// more than it holds is refused.
struct CapContainer {
  uint16_t conType = 0;
  uint16_t itemType = 0;
  std::vector<std::vector<uint8_t>> items;  // one value: 1 item; range: min,max,step,def,cur
  uint32_t currentIndex = 0;
  uint32_t defaultIndex = 0;
  std::vector<std::string> Texts() const;
};
// Reads a container of the given form from `data` of `size` bytes; nothing when
// it does not fit or its item type has no fixed size.
std::optional<CapContainer> ReadContainer(uint16_t conType, const uint8_t* data, std::size_t size);

}  // namespace pagrin
