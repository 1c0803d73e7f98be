// Arbitrary bytes as data a TWAIN source hands over. The first byte picks the
// path: 0 a native transfer's packed DIB, 1 the strips of a memory transfer
// (after a small image header), 2 a capability container. An image import
// that holds more page memory at once than its cap allows stops the run.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <cstdlib>
#include <string>

#include "FuzzLimits.h"
#include "LargeMemory.h"
#include "TwainContainers.h"
#include "TwainImageImport.h"

using namespace pagrin;

namespace {

constexpr auto kFuzzImageLimit = static_cast<uint64_t>(fuzz::kMaxBufferBytes);

template <typename T>
bool Take(const uint8_t*& p, std::size_t& n, T& out) {
  if (n < sizeof out) return false;
  std::memcpy(&out, p, sizeof out);
  p += sizeof out;
  n -= sizeof out;
  return true;
}

void Memory(const uint8_t* p, std::size_t n) {
  uint16_t width = 0, height = 0;
  uint8_t bits = 0, flags = 0;
  if (!Take(p, n, width) || !Take(p, n, height) || !Take(p, n, bits) || !Take(p, n, flags)) return;
  std::vector<PaletteEntry> palette;
  for (int i = 0; i < (flags & 0x0F) * 16 && n >= 3; ++i, p += 3, n -= 3) {
    palette.push_back({p[0], p[1], p[2]});
  }
  MemoryImageAssembler a;
  std::string error;
  if (!a.Begin(width, height, bits, (flags & 0x10) != 0, palette, error, kFuzzImageLimit)) return;
  // Strips: [length u16][BytesPerRow u32][bytes].
  while (n > 0 && !a.Complete()) {
    uint16_t len = 0;
    uint32_t bpr = 0;
    if (!Take(p, n, len) || !Take(p, n, bpr)) break;
    const std::size_t take = std::min<std::size_t>(len, n);
    a.AddStrip(p, take, bpr);
    p += take;
    n -= take;
  }
  Bitmap b = a.Finish();
  (void)b;
}

// Runs one import and stops the run when it held more page memory at its
// peak than the cap it was given.
template <typename Import>
void WithinCap(Import&& import) {
  const std::size_t before = LargeBlockBytesInUse();
  ResetLargeBlockPeak();
  import();
  if (LargeBlockBytesPeak() - before > kFuzzImageLimit) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 1 || size > fuzz::kMaxInputBytes) return 0;
  const uint8_t mode = data[0];
  const uint8_t* p = data + 1;
  const std::size_t n = size - 1;
  switch (mode % 3) {
    case 0:
      WithinCap([&] {
        Bitmap b;
        ImportPackedDib({p, n}, b, kFuzzImageLimit);
      });
      break;
    case 1:
      WithinCap([&] { Memory(p, n); });
      break;
    default: {
      if (n < 1) break;
      const uint16_t con = static_cast<uint16_t>(3 + p[0] % 4);
      if (auto c = ReadContainer(con, p + 1, n - 1)) {
        for (const auto& t : c->Texts()) (void)t;
      }
      break;
    }
  }
  return 0;
}
