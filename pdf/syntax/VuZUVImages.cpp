// Image XObjects made from bitmaps and decoded back into bitmaps, the seal's
// masked image and the JPEG file wrapper (declared in VuZUVTypes.h).
#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "MyJbig2Codec.h"
#include "VuZUVParser.h"
#include "VuZUVTypes.h"
#include "JpegImage.h"

namespace pagrin {

namespace {

using PF = ::pagrin::PixelFormat;

// Bits per pixel a bitmap is recorded with (0 for formats the images do not record).
int32_t RecordedBits(const Bitmap& bmp) {
  switch (bmp.Format()) {
    case PF::pf1bit:
      return 1;
    case PF::pf8bit:
      return 8;
    case PF::pf24bit:
      return 24;
    default:
      return 0;
  }
}

bool IsInk(PaletteEntry c) {
  return GreyOf(c) < 128;
}

// Palette entry `index` of a 1- or 8-bit bitmap (a missing entry counts as black).
PaletteEntry PaletteColour(const std::vector<PaletteEntry>& palette, std::size_t index) {
  return index < palette.size() ? palette[index] : kBlack;
}

// The byte that a 1-bit source byte becomes when bit value v of the source is
// to be written as `map[v]`: copied, inverted or made constant.
uint8_t MapBits(uint8_t b, bool zeroTo, bool oneTo) {
  if (zeroTo == oneTo) return zeroTo ? 0xFF : 0x00;
  return oneTo ? b : static_cast<uint8_t>(~b);
}

// Clears the bits beyond the width in the last byte of a 1-bit row.
void ClearRowTail(uint8_t* row, int width) {
  if (width % 8 != 0) {
    row[(width - 1) / 8] &= static_cast<uint8_t>(0xFF << (8 - width % 8));
  }
}

int32_t ImageDimension(const TVuZUVDictionary& attrs, const char* key) {
  const TVuZUVNumber* n = attrs.PdfNumberByName(key);
  if (n == nullptr) {
    throw EPdfInvalidValue(std::string("image without a direct /") + key);
  }
  // Compared as a number first: IntValue raises a conversion error for huge values.
  if (!(n->Value() > 0 && n->Value() <= Bitmap::kMaxDimension)) {
    throw EPdfInvalidValue(std::string("image /") + key + " out of range");
  }
  return n->IntValue();
}

// A bitmap of the stated size, refusing sizes beyond the decoding cap.
int64_t DecodedBitmapBytes(int width, int height, PF format) {
  const int64_t bytes = static_cast<int64_t>(Bitmap::StrideFor(width, format)) * height;
  if (bytes > TVuZUVSuperImage::kMaxDecodedBytes) {
    throw EPdfInvalidValue("image too large to decode");
  }
  return bytes;
}

Bitmap DecodedBitmap(int width, int height, PF format) {
  (void)DecodedBitmapBytes(width, height, format);
  return Bitmap(width, height, format);
}

void AddName(TVuZUVDictionary& d, const char* key, const char* name) {
  d.AddNameItem(key, name);
}

thread_local std::chrono::nanoseconds tEncoderTime{0};

// Adds the time from its construction to its end to tEncoderTime.
class EncoderTimer {
 public:
  EncoderTimer() : start_(std::chrono::steady_clock::now()) {}
  ~EncoderTimer() { tEncoderTime += std::chrono::steady_clock::now() - start_; }
  EncoderTimer(const EncoderTimer&) = delete;
  EncoderTimer& operator=(const EncoderTimer&) = delete;

 private:
  std::chrono::steady_clock::time_point start_;
};

}  // namespace

std::vector<uint8_t> RepeatJfifHeader(std::span<const uint8_t> jpeg) {
  constexpr std::size_t kHeader = 18;  // FF E0, length 16, 14 bytes of JFIF fields
  const bool jfif = jpeg.size() >= 2 + kHeader && jpeg[0] == 0xFF && jpeg[1] == 0xD8 &&
                    jpeg[2] == 0xFF && jpeg[3] == 0xE0 && jpeg[4] == 0x00 && jpeg[5] == 0x10;
  if (!jfif) return {jpeg.begin(), jpeg.end()};
  std::vector<uint8_t> out;
  out.reserve(jpeg.size() + kHeader);
  out.push_back(0xFF);
  out.push_back(0xD8);
  out.insert(out.end(), jpeg.begin() + 2, jpeg.begin() + 2 + kHeader);
  out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
  return out;
}

// --- TVuZUVSuperImage ------------------------------------------------------------

TVuZUVSuperImage::TVuZUVSuperImage() {
  AddName(*Attributes(), "Type", "XObject");
  AddName(*Attributes(), "Subtype", "Image");
}

void TVuZUVSuperImage::LoadFromBitmap(const Bitmap& Bmp, TVuZUVFilterTypes aFilterType,
                                      int32_t JPEGQuality) {
  FFilterType = aFilterType;
  FJPEGQuality = JPEGQuality;
  if (const int32_t bits = RecordedBits(Bmp); bits != 0) FPixelFormat = bits;
  switch (aFilterType) {
    case ftFlateDecode:
      EncodeFlate(Bmp);
      break;
    case ftDCTDecode:
      if (Bmp.Format() == PF::pf8bit || Bmp.Format() == PF::pf24bit) EncodeDCT(Bmp);
      break;
    case ftJBIG2Decode:
      if (Bmp.Format() == PF::pf1bit) EncodeJBIG2(Bmp);
      break;
    default:
      break;
  }
}

void TVuZUVSuperImage::AddImageSize(const Bitmap& bmp) {
  Attributes()->AddNumberItem("Height", bmp.Height());
  Attributes()->AddNumberItem("Width", bmp.Width());
}

void TVuZUVSuperImage::EncodeFlate(const Bitmap& bmp) {
  // Valid PDF image data: 1 bit under /DeviceGray (0 = black), 8 bits of grey,
  // or 8 bits per component in red, green, blue order.
  const int w = bmp.Width();
  const int h = bmp.Height();
  bool grey = false;
  int bpc = 8;
  if (bmp.Format() == PF::pf1bit) {
    grey = true;
    bpc = 1;
  } else if (bmp.Format() == PF::pf8bit) {
    grey = std::all_of(bmp.Palette().begin(), bmp.Palette().end(),
                       [](PaletteEntry c) { return c.red == c.green && c.green == c.blue; });
  }
  TVuZUVDictionary& a = *Attributes();
  AddName(a, "Filter", "FlateDecode");
  a.AddNumberItem("BitsPerComponent", bpc);
  AddName(a, "ColorSpace", grey ? "DeviceGray" : "DeviceRGB");
  AddImageSize(bmp);

  const std::size_t rowBytes = bpc == 1 ? (static_cast<std::size_t>(w) + 7) / 8
                                        : static_cast<std::size_t>(w) * (grey ? 1 : 3);
  std::vector<uint8_t> data(rowBytes * static_cast<std::size_t>(h));
  const std::vector<PaletteEntry>& pal = bmp.Palette();
  // Palette bitmaps go through a lookup table, built once.
  std::vector<PaletteEntry> lut;
  if (bmp.Format() == PF::pf8bit) {
    lut.resize(256);
    for (std::size_t i = 0; i < 256; ++i) lut[i] = PaletteColour(pal, i);
  }
  // 1-bit: a sample is 1 (white) where the pixel's palette colour is light.
  const bool zeroWhite = !IsInk(PaletteColour(pal.empty() ? BilevelPalette() : pal, 0));
  const bool oneWhite = !IsInk(PaletteColour(pal.empty() ? BilevelPalette() : pal, 1));
  for (int y = 0; y < h; ++y) {
    const uint8_t* src = bmp.Row(y);
    uint8_t* dst = data.data() + rowBytes * static_cast<std::size_t>(y);
    switch (bmp.Format()) {
      case PF::pf1bit:
        for (std::size_t i = 0; i < rowBytes; ++i) dst[i] = MapBits(src[i], zeroWhite, oneWhite);
        ClearRowTail(dst, w);
        break;
      case PF::pf8bit:
        for (int x = 0; x < w; ++x) {
          const PaletteEntry c = lut[src[x]];
          if (grey) {
            dst[x] = c.red;
          } else {
            dst[3 * x] = c.red;
            dst[3 * x + 1] = c.green;
            dst[3 * x + 2] = c.blue;
          }
        }
        break;
      case PF::pf24bit:
      case PF::pf32bit: {
        const int step = bmp.Format() == PF::pf24bit ? 3 : 4;
        for (int x = 0; x < w; ++x, src += step, dst += 3) {
          dst[0] = src[2];
          dst[1] = src[1];
          dst[2] = src[0];
        }
        break;
      }
    }
  }
  Stream().Assign(std::move(data));
  // The data is held as the filter decodes it; the stream writer compresses it.
  SetStreamDecoded(true);
}

void TVuZUVSuperImage::EncodeDCT(const Bitmap& bmp) {
  TVuZUVDictionary& a = *Attributes();
  AddName(a, "Filter", "DCTDecode");
  a.AddNumberItem("BitsPerComponent", 8);
  AddName(a, "ColorSpace", "DeviceRGB");
  AddImageSize(bmp);
  std::vector<uint8_t> saved;
  try {
    EncoderTimer timer;
    saved = JpegImage::Compress(bmp, {FJPEGQuality, false});
  } catch (const JpegError& e) {
    throw EPdfInvalidValue(e.what());
  }
  Stream().Assign(RepeatJfifHeader(saved));
  a.AddNumberItem("Length", static_cast<int32_t>(Stream().Size()));
}

void TVuZUVSuperImage::EncodeJBIG2(const Bitmap& bmp) {
  TVuZUVDictionary& a = *Attributes();
  AddName(a, "Filter", "JBIG2Decode");
  a.AddNumberItem("BitsPerComponent", 1);
  AddName(a, "ColorSpace", "DeviceGray");
  AddImageSize(bmp);
  // The encoder codes ink as JBIG2 black by palette colour, so both 1-bit
  // polarities of a page give the same stream.
  std::vector<uint8_t> coded;
  {
    EncoderTimer timer;
    TMyJbig2Enc enc;
    enc.LoadFromBitmap(bmp);
    enc.SaveToStream(coded, FJBIG2PDFStyle);
  }
  Stream().Assign(std::move(coded));
  a.AddNumberItem("Length", static_cast<int32_t>(Stream().Size()));
}

std::chrono::nanoseconds TVuZUVSuperImage::EncoderTime() {
  return tEncoderTime;
}

TVuZUVFilterTypes TVuZUVSuperImage::CheckFilterType() {
  if (Attributes()->ValueByName("Filter") != nullptr) FFilterType = GetFilterType(*Attributes());
  return FFilterType;
}

void TVuZUVSuperImage::GetBitmap(Bitmap& aBmp) {
  const TVuZUVFilterTypes kind = CheckFilterType();
  const TVuZUVDictionary& a = *Attributes();
  switch (kind) {
    case ftFlateDecode: {
      const int w = ImageDimension(a, "Width");
      const int h = ImageDimension(a, "Height");
      const TVuZUVNumber* bpcNumber = a.PdfNumberByName("BitsPerComponent");
      const int64_t bpc = bpcNumber != nullptr ? bpcNumber->IntValue() : 0;
      const TVuZUVName* cs = a.PdfNameByName("ColorSpace");
      const bool rgb8 = bpc == 8 && cs != nullptr && cs->Value() == "DeviceRGB";
      PF format = PF::pf1bit;
      if (bpc == 24 || rgb8) {
        format = PF::pf24bit;
      } else if (bpc == 8) {
        format = PF::pf8bit;
      }
      Bitmap bmp = DecodedBitmap(w, h, format);
      if (!StreamDecoded()) DeflateStream();
      // Rows as stored: ceiling(bits x width / 8) bytes each (3 x width for RGB).
      const int64_t bits = std::clamp<int64_t>(bpc, 0, 64);
      const std::size_t srcRow =
          rgb8 ? static_cast<std::size_t>(w) * 3 : static_cast<std::size_t>((bits * w + 7) / 8);
      const std::size_t dstRow = bmp.RowBytes();
      const std::span<const uint8_t> data = Stream().Bytes();
      for (int y = 0; y < h; ++y) {
        const std::size_t start = srcRow * static_cast<std::size_t>(y);
        if (start >= data.size()) break;
        const std::size_t avail = std::min(srcRow, data.size() - start);
        uint8_t* dst = bmp.Row(y);
        if (rgb8) {
          for (std::size_t x = 0; x + 2 < avail; x += 3) {
            dst[x] = data[start + x + 2];
            dst[x + 1] = data[start + x + 1];
            dst[x + 2] = data[start + x];
          }
        } else {
          std::memcpy(dst, data.data() + start, std::min(avail, dstRow));
        }
      }
      if (format == PF::pf1bit) {
        // /DeviceGray: sample 0 is black. Bring it into the normal form.
        bmp.SetPalette({kBlack, kWhite});
        bmp.NormalizeBilevel();
      }
      aBmp = std::move(bmp);
      break;
    }
    case ftDCTDecode: {
      // A Flate stage in front of the DCT data is undone first.
      if (!StreamDecoded()) DeflateStream();
      try {
        // The picture's size is checked against the cap before it is decoded.
        const JpegInfo info = JpegImage::ReadInfo(Stream().Bytes());
        (void)DecodedBitmapBytes(info.width, info.height,
                                 info.components == 1 ? PF::pf8bit : PF::pf24bit);
        aBmp = JpegImage::Decompress(Stream().Bytes());
      } catch (const JpegError& e) {
        throw EPdfInvalidValue(e.what());
      }
      break;
    }
    case ftJBIG2Decode: {
      const int w = ImageDimension(a, "Width");
      const int h = ImageDimension(a, "Height");
      TMyJbig2Dec dec;
      try {
        dec.LoadFromStream(Stream().Bytes());
        dec.SaveToBitmap(aBmp);
      } catch (const EMyException&) {
        // Not a layout our decoder reads (global segments, other region kinds).
        aBmp = DecodedBitmap(w, h, PF::pf1bit);
      }
      break;
    }
    case ftLZWDecode:
    case ftCCITTFaxDecode:
    case ftJPXDecode:
      aBmp = DecodedBitmap(ImageDimension(a, "Width"), ImageDimension(a, "Height"), PF::pf1bit);
      break;
    default:
      break;
  }
}

void TVuZUVSuperImage::LoadFromParentObject(const TVuZUVStream& aPDFStream) {
  VuZUVObjectPtr attrs = aPDFStream.Attributes()->Clone();
  ReplaceAttributes(
      std::unique_ptr<TVuZUVDictionary>(static_cast<TVuZUVDictionary*>(attrs.release())));
  Stream().Seek(0, TSeekOrigin::soEnd);
  Stream().Write(aPDFStream.Stream().Memory(),
                 static_cast<std::size_t>(aPDFStream.Stream().Size()));
  // Data that the parent already decoded must not be inflated a second time.
  if (aPDFStream.StreamDecoded()) SetStreamDecoded(true);
}

// --- TVuZUVMaskedImage -------------------------------------------------------------

TVuZUVMaskedImage::TVuZUVMaskedImage()
    : FPDFImage(std::make_unique<TVuZUVStream>()),
      FPDFSMask(std::make_unique<TVuZUVStream>()),
      FPDFPalette(std::make_unique<TVuZUVStream>()),
      FPDFColorSpace(std::make_unique<TVuZUVArray>()) {}

std::vector<uint8_t> TVuZUVMaskedImage::SealPalette() {
  std::vector<uint8_t> p(768, 0x00);
  std::fill_n(p.begin(), 4, 0xFF);
  return p;
}

void TVuZUVMaskedImage::LoadFromBitmap(const Bitmap& bmp) {
  FBitmap = bmp;
  if (const int32_t bits = RecordedBits(bmp); bits != 0) FPixelFormat = bits;
  BuildImage();
  BuildSoftMask();
}

void TVuZUVMaskedImage::BuildImage() {
  const bool bilevel = FBitmap.Format() == PF::pf1bit;
  // Colour space and palette.
  (void)FPDFColorSpace->Clear();
  FPDFColorSpace->AddNameItem("Indexed");
  FPDFColorSpace->AddNameItem("DeviceRGB");
  FPDFColorSpace->AddNumberItem(255);
  FPDFColorSpace->AddIndirectItem(FPDFPalette->ObjectNumber(), 0);
  FPDFPalette->Attributes()->Clear();
  FPDFPalette->Attributes()->AddNameItem("Filter", "FlateDecode");
  FPDFPalette->Stream().Assign(SealPalette());
  FPDFPalette->SetStreamDecoded(true);

  TVuZUVDictionary& a = *FPDFImage->Attributes();
  a.Clear();
  if (bilevel) {
    AddName(a, "Filter", "FlateDecode");
    a.AddIndirectItem("ColorSpace", FPDFColorSpace->ObjectNumber(), 0);
  } else {
    AddName(a, "Filter", "DCTDecode");
    AddName(a, "ColorSpace", "DeviceRGB");
  }
  AddName(a, "Type", "XObject");
  AddName(a, "Subtype", "Image");
  a.AddNumberItem("BitsPerComponent", bilevel ? 1 : 8);
  a.AddNumberItem("Height", FBitmap.Height());
  a.AddNumberItem("Width", FBitmap.Width());
  a.AddIndirectItem("SMask", FPDFSMask->ObjectNumber(), 0);

  if (bilevel) {
    // Bit 1 selects palette entry 1 (red): the seal's ink, found by colour.
    const std::vector<PaletteEntry> pal =
        FBitmap.Palette().empty() ? BilevelPalette() : FBitmap.Palette();
    const bool zeroInk = IsInk(PaletteColour(pal, 0));
    const bool oneInk = IsInk(PaletteColour(pal, 1));
    const std::size_t rowBytes = FBitmap.RowBytes();
    std::vector<uint8_t> data(rowBytes * static_cast<std::size_t>(FBitmap.Height()));
    for (int y = 0; y < FBitmap.Height(); ++y) {
      const uint8_t* src = FBitmap.Row(y);
      uint8_t* dst = data.data() + rowBytes * static_cast<std::size_t>(y);
      for (std::size_t i = 0; i < rowBytes; ++i) dst[i] = MapBits(src[i], zeroInk, oneInk);
      ClearRowTail(dst, FBitmap.Width());
    }
    FPDFImage->Stream().Assign(std::move(data));
    FPDFImage->SetStreamDecoded(true);
  } else {
    FPDFImage->Stream().Assign(JpegImage::Compress(FBitmap, {80, true}));
  }
}

namespace {

// One mask byte per pixel, rows top to bottom: 0 where the pixel has the
// transparent colour, `alpha` elsewhere. Rows are read whole (an indexed
// bitmap through a table of its palette); each pixel's colour is the one
// Bitmap::PixelColour gives.
std::vector<uint8_t> SoftMaskValues(const Bitmap& bmp, const PaletteEntry& transparent,
                                    uint8_t alpha) {
  const int w = bmp.Width();
  const int h = bmp.Height();
  std::vector<uint8_t> data(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
  auto value = [&](const PaletteEntry& c) -> uint8_t { return c == transparent ? 0 : alpha; };
  const std::vector<PaletteEntry>& palette = bmp.Palette();
  const PixelFormat format = bmp.Format();
  const std::size_t indexes = format == PixelFormat::pf1bit ? 2 : 256;
  const bool indexed = format == PixelFormat::pf1bit || format == PixelFormat::pf8bit;
  if (indexed && palette.size() < indexes) {
    std::size_t i = 0;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) data[i++] = value(bmp.PixelColour(x, y));
    }
    return data;
  }
  uint8_t table[256] = {};
  if (indexed) {
    for (std::size_t k = 0; k < indexes; ++k) table[k] = value(palette[k]);
  }
  // 1-bit rows go a byte (eight pixels) at a time through the mask values of
  // each byte value.
  std::array<std::array<uint8_t, 8>, 256> eight{};
  if (format == PixelFormat::pf1bit) {
    for (std::size_t b = 0; b < 256; ++b) {
      for (int k = 0; k < 8; ++k) eight[b][static_cast<std::size_t>(k)] = table[(b >> (7 - k)) & 1];
    }
  }
  uint8_t* out = data.data();
  for (int y = 0; y < h; ++y) {
    const uint8_t* row = bmp.Row(y);
    switch (format) {
      case PixelFormat::pf1bit: {
        const int whole = w / 8;
        for (int i = 0; i < whole; ++i, out += 8) std::memcpy(out, eight[row[i]].data(), 8);
        for (int x = whole * 8; x < w; ++x) *out++ = table[(row[x >> 3] >> (7 - (x & 7))) & 1];
        break;
      }
      case PixelFormat::pf8bit:
        for (int x = 0; x < w; ++x) *out++ = table[row[x]];
        break;
      case PixelFormat::pf24bit:
        for (int x = 0; x < w; ++x, row += 3) *out++ = value({row[2], row[1], row[0]});
        break;
      case PixelFormat::pf32bit:
        for (int x = 0; x < w; ++x, row += 4) *out++ = value({row[2], row[1], row[0]});
        break;
    }
  }
  return data;
}

}  // namespace

void TVuZUVMaskedImage::BuildSoftMask() {
  if (FAlpha < 96) FAlpha = 96;
  const bool bilevel = FBitmap.Format() == PF::pf1bit;
  // A 1-bit mask equal to the image data only works for 1-bit image data; any
  // other seal gets an 8-bit mask even at full opacity.
  const bool bitMask = FAlpha == 255 && bilevel;
  TVuZUVDictionary& a = *FPDFSMask->Attributes();
  a.Clear();
  AddName(a, "Filter", "FlateDecode");
  AddName(a, "Type", "XObject");
  AddName(a, "Subtype", "Image");
  a.AddNumberItem("BitsPerComponent", bitMask ? 1 : 8);
  AddName(a, "ColorSpace", "DeviceGray");
  a.AddNumberItem("Height", FBitmap.Height());
  a.AddNumberItem("Width", FBitmap.Width());
  if (bitMask) {
    FPDFSMask->Stream().Assign(FPDFImage->Stream().View());
  } else {
    const PaletteEntry transparent{static_cast<uint8_t>(FTransparentColor & 0xFF),
                                   static_cast<uint8_t>((FTransparentColor >> 8) & 0xFF),
                                   static_cast<uint8_t>((FTransparentColor >> 16) & 0xFF)};
    FPDFSMask->Stream().Assign(SoftMaskValues(FBitmap, transparent, FAlpha));
  }
  FPDFSMask->SetStreamDecoded(true);
}

// --- TVuZUVJpegImage ---------------------------------------------------------------

TVuZUVJpegImage::TVuZUVJpegImage() {
  TVuZUVDictionary& a = *Attributes();
  AddName(a, "Filter", "DCTDecode");
  AddName(a, "Type", "XObject");
  AddName(a, "Subtype", "Image");
  a.AddNumberItem("BitsPerComponent", 8);
  AddName(a, "ColorSpace", "DeviceRGB");
}

void TVuZUVJpegImage::LoadFromJPEGStream(std::span<const uint8_t> JPEGStream) {
  JpegInfo info;
  try {
    info = JpegImage::ReadInfo(JPEGStream);
  } catch (const JpegError& e) {
    throw EPdfInvalidValue(e.what());
  }
  Attributes()->AddNumberItem("Height", info.height);
  Attributes()->AddNumberItem("Width", info.width);
  Stream().Assign(RepeatJfifHeader(JPEGStream));
  Attributes()->AddNumberItem("Length", static_cast<int32_t>(Stream().Size()));
}

void TVuZUVJpegImage::LoadFromFile(const std::string& JPEGFileName) {
  std::ifstream in(std::filesystem::path(JPEGFileName), std::ios::binary);
  if (!in) throw EReadError("cannot open " + JPEGFileName);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
  if (in.bad()) throw EReadError("cannot read " + JPEGFileName);
  LoadFromJPEGStream(bytes);
}

void TVuZUVJpegImage::WriteValue(TMemoryStream& stream) {
  WriteFramed(stream, Stream().Bytes());
}

}  // namespace pagrin
