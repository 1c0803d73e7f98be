/*
 * Decodes a JBIG2 page into rows of one byte per pixel (0 or 1) through one of two paths.
 * JBIG2FullDecoder runs libjbig2dec under an allocator with a byte budget, and can take separate
 * global segments. TQPLJBIG2Decoder reads the global UseFullJBIG2Decoder on every call: it either
 * forwards to its JBIG2FullDecoder or decodes with TMyJbig2Dec into its own rows. The flag must
 * therefore stay the same between a load and the Width, Height and GetScanline calls that read its
 * result.
 */
#include "MyJBIG2.h"

#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "MyJbig2Codec.h"
#include "Bitmap.h"

extern "C" {
#include <jbig2.h>
}

namespace pagrin {

bool UseFullJBIG2Decoder = false;

namespace {

// libjbig2dec allocator that refuses to hold more than a set number of bytes
// at once, so that a stream declaring a huge page fails instead of exhausting
// memory. Each block carries its size in a header in front of it.
struct LimitedAllocator {
  Jbig2Allocator base;  // first member: libjbig2dec hands back &base
  std::size_t used = 0;
  std::size_t limit = 0;
};
// Self casts the Jbig2Allocator pointer back to the whole struct, which holds only because the
// layout is standard and base is the first member.
static_assert(std::is_standard_layout_v<LimitedAllocator>);
// The block's size is stored in the first sizeof(size_t) bytes of this header.
constexpr std::size_t kBlockHeader = 16;  // keeps the malloc alignment

LimitedAllocator& Self(Jbig2Allocator* a) {
  return *reinterpret_cast<LimitedAllocator*>(a);
}

void* LimitedAlloc(Jbig2Allocator* a, size_t size) {
  LimitedAllocator& self = Self(a);
  // Comparing against limit - used cannot overflow, where used + size could. For example, limit
  // 100, used 90 and size 20 give 20 > 10, so the call returns null.
  if (size > self.limit - self.used) return nullptr;
  auto* block = static_cast<unsigned char*>(std::malloc(size + kBlockHeader));
  if (!block) return nullptr;
  std::memcpy(block, &size, sizeof size);
  self.used += size;
  return block + kBlockHeader;
}

void LimitedFree(Jbig2Allocator* a, void* p) {
  if (!p) return;
  unsigned char* block = static_cast<unsigned char*>(p) - kBlockHeader;
  std::size_t size;
  std::memcpy(&size, block, sizeof size);
  Self(a).used -= size;
  std::free(block);
}

void* LimitedRealloc(Jbig2Allocator* a, void* p, size_t size) {
  if (!p) return LimitedAlloc(a, size);
  LimitedAllocator& self = Self(a);
  unsigned char* block = static_cast<unsigned char*>(p) - kBlockHeader;
  std::size_t old;
  std::memcpy(&old, block, sizeof old);
  // Only growth is checked against the budget; shrinking is always allowed.
  if (size > old && size - old > self.limit - self.used) return nullptr;
  auto* grown = static_cast<unsigned char*>(std::realloc(block, size + kBlockHeader));
  if (!grown) return nullptr;
  std::memcpy(grown, &size, sizeof size);
  // used changes only after realloc succeeds, so a failure leaves both the block and the count as
  // they were. For example, used 50, old 10 and size 30 give 70.
  self.used = self.used - old + size;
  return grown + kBlockHeader;
}

// Called from inside libjbig2dec (C): nothing may be thrown through it.
void KeepError(void* data, const char* msg, Jbig2Severity severity, uint32_t) {
  // Only warnings and worse are kept, and each overwrites the last, so FError ends with the latest
  // message.
  if (severity < JBIG2_SEVERITY_WARNING || !msg) return;
  try {
    *static_cast<std::string*>(data) = msg;
  } catch (...) {
    // Without memory for the text the decoder's own result still tells the failure.
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Full decoder

bool JBIG2FullDecoder::LoadFromByteArray(const TJBIG2ByteArray& ImageData) {
  return LoadFromByteArray(ImageData, {});
}

bool JBIG2FullDecoder::LoadFromByteArray(const TJBIG2ByteArray& ImageData,
                                          const TJBIG2ByteArray& GlobalData) {
  // Everything is reset first, so a failed load leaves no rows and GetScanline answers false.
  FScanlines.clear();
  FWidth = FHeight = 0;
  FError.clear();
  if (ImageData.empty()) {
    FError = "no image data";
    return false;
  }
  // The global context and the page context share this budget, so both must be freed before the
  // function returns.
  LimitedAllocator alloc;
  alloc.base = {LimitedAlloc, LimitedFree, LimitedRealloc};
  alloc.limit = kMemoryLimit;

  Jbig2GlobalCtx* globals = nullptr;
  if (!GlobalData.empty()) {
    Jbig2Ctx* g = jbig2_ctx_new(&alloc.base, JBIG2_OPTIONS_EMBEDDED, nullptr, KeepError, &FError);
    // If this context cannot be created, the function returns false with no text of its own in
    // FError.
    if (!g) return false;
    if (jbig2_data_in(g, GlobalData.data(), GlobalData.size()) < 0) {
      jbig2_ctx_free(g);
      if (FError.empty()) FError = "JBIG2 global segments do not decode";
      return false;
    }
    globals = jbig2_make_global_ctx(g);
  }
  bool ok = false;
  Jbig2Ctx* ctx = jbig2_ctx_new(&alloc.base, JBIG2_OPTIONS_EMBEDDED, globals, KeepError, &FError);
  if (ctx) {
    Jbig2Image* image = nullptr;
    if (jbig2_data_in(ctx, ImageData.data(), ImageData.size()) >= 0) {
      // The page is closed here so that jbig2_page_out can hand it out even when the stream lacks
      // an end-of-page segment.
      jbig2_complete_page(ctx);
      image = jbig2_page_out(ctx);
    }
    if (image) {
      // The product is taken in 64 bits, so a width times height above 32 bits cannot wrap before
      // the limit check.
      const uint64_t pixels = uint64_t{image->width} * image->height;
      if (image->width > 0 && image->height > 0 && pixels <= TMyJbig2Dec::kMaxPixels) {
        FWidth = static_cast<int>(image->width);
        FHeight = static_cast<int>(image->height);
        FScanlines.resize(static_cast<std::size_t>(FHeight));
        for (int y = 0; y < FHeight; ++y) {
          const uint8_t* src = image->data + static_cast<std::size_t>(y) * image->stride;
          TJBIG2ByteArray& row = FScanlines[static_cast<std::size_t>(y)];
          row.resize(static_cast<std::size_t>(FWidth));
          // Pixel x sits in byte x >> 3 at bit 7 - (x & 7), counting from the most significant
          // bit. For example, x = 10 reads byte 1, shifted right by 5.
          for (int x = 0; x < FWidth; ++x) row[x] = (src[x >> 3] >> (7 - (x & 7))) & 1;
        }
        ok = true;
      } else {
        FError = "JBIG2 page size out of range";
      }
      // The page is released before its context is freed.
      jbig2_release_page(ctx, image);
    } else if (FError.empty()) {
      FError = "JBIG2 data do not decode to a page";
    }
    jbig2_ctx_free(ctx);
  }
  if (globals) jbig2_global_ctx_free(globals);
  return ok;
}

bool JBIG2FullDecoder::GetScanline(int Row, TJBIG2ByteArray& Data) const {
  if (Row < 0 || Row >= FHeight) {
    // A row outside the page comes back as FWidth zeros.
    Data.assign(static_cast<std::size_t>(FWidth), 0);
    return false;
  }
  Data = FScanlines[static_cast<std::size_t>(Row)];
  return true;
}

// ---------------------------------------------------------------------------
// Decoder with the switch

TQPLJBIG2Decoder::TQPLJBIG2Decoder() : FOrginJBig2(std::make_unique<JBIG2FullDecoder>()) {}
TQPLJBIG2Decoder::~TQPLJBIG2Decoder() = default;

bool TQPLJBIG2Decoder::LoadFromByteArray(const TJBIG2ByteArray& ImageData,
                                         const TJBIG2ByteArray& GlobalData) {
  // Without the flag, GlobalData is ignored and only ImageData is decoded.
  if (UseFullJBIG2Decoder) return FOrginJBig2->LoadFromByteArray(ImageData, GlobalData);
  return LoadFromByteArray(ImageData);
}

bool TQPLJBIG2Decoder::LoadFromByteArray(const TJBIG2ByteArray& ImageData) {
  if (UseFullJBIG2Decoder) return FOrginJBig2->LoadFromByteArray(ImageData);
  FScanlines.clear();
  FWidth = FHeight = 0;
  if (ImageData.empty()) return false;
  TMyJbig2Dec dec;
  // Exceptions from the decoder pass through to the caller, with FWidth and FHeight still 0.
  dec.LoadFromStream(ImageData);
  // A page with no columns or no rows counts as a failure.
  if (dec.Width() <= 0 || dec.Height() <= 0) return false;
  FWidth = dec.Width();
  FHeight = dec.Height();
  const auto data = dec.Data();
  const auto stride = static_cast<std::size_t>(dec.Stride());
  FScanlines.resize(static_cast<std::size_t>(FHeight));
  for (int y = 0; y < FHeight; ++y) {
    // Rows are dec.Stride() bytes apart in dec.Data().
    const uint8_t* src = data.data() + static_cast<std::size_t>(y) * stride;
    TJBIG2ByteArray& row = FScanlines[static_cast<std::size_t>(y)];
    row.resize(static_cast<std::size_t>(FWidth));
    for (int x = 0; x < FWidth; ++x) row[x] = (src[x >> 3] >> (7 - (x & 7))) & 1;
  }
  return true;
}

bool TQPLJBIG2Decoder::GetScanline(int Row, TJBIG2ByteArray& Data) {
  if (UseFullJBIG2Decoder) return FOrginJBig2->GetScanline(Row, Data);
  if (Row < 0 || Row >= FHeight) {
    Data.assign(static_cast<std::size_t>(FWidth), 0);
    return false;
  }
  Data = FScanlines[static_cast<std::size_t>(Row)];
  return true;
}

int TQPLJBIG2Decoder::Width() const {
  return UseFullJBIG2Decoder ? FOrginJBig2->Width() : FWidth;
}

int TQPLJBIG2Decoder::Height() const {
  return UseFullJBIG2Decoder ? FOrginJBig2->Height() : FHeight;
}

}  // namespace pagrin
