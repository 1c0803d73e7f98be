// Values and containers of TWAIN capabilities: memory handles as the manager
// and the sources use them, item texts, and building and reading the four
// container forms (one value, range, enumeration, array). Item sizes are the
// protocol's (TwainItemSize in TwainProtocol.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TwainProtocol.h"

namespace pagrin {

// Memory handles that cross DSM_Entry: zero-filled heap blocks (calloc) freed
// with free, as the source manager on this platform allocates them. A handle's
// usable size bounds every read of data a source handed over.
twain::TW_HANDLE TwMemAlloc(std::size_t size);
void TwMemFree(twain::TW_HANDLE h);
std::size_t TwMemSize(twain::TW_HANDLE h);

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

// Containers built by the application (zero-filled, freed by the caller).
twain::TW_HANDLE BuildOneValue(uint16_t itemType, const void* value);
twain::TW_HANDLE BuildRange(uint16_t itemType, uint32_t min, uint32_t max, uint32_t step,
                            uint32_t current);
twain::TW_HANDLE BuildEnumeration(uint16_t itemType, uint32_t currentIndex,
                                  const std::vector<const void*>& items);
twain::TW_HANDLE BuildArray(uint16_t itemType, const std::vector<const void*>& items);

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
