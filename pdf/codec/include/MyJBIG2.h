// The JBIG2 decoder that page rendering uses for JBIG2 images, and the switch
// that picks its decoder.
//
// TQPLJBIG2Decoder decodes one JBIG2 image into rows of one byte per pixel
// (1 = black). With UseFullJBIG2Decoder False it decodes with TMyJbig2Dec,
// which reads only the system's own two-segment streams; with the switch True
// every call goes to the full T.88 decoder (libjbig2dec), as needed for PDFs
// from unknown sources. Rendering sets the switch before each page.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace pagrin {

using TJBIG2ByteArray = std::vector<uint8_t>;

// Process-wide; False at start. Read and written on the rendering thread only.
extern bool UseFullJBIG2Decoder;

// The full decoder: any JBIG2 stream of the embedded form that PDF's
// JBIG2Decode filter holds, with optional global segments. Its memory use is
// bounded (kMemoryLimit); a stream that needs more fails to load.
class JBIG2FullDecoder {
 public:
  static constexpr std::size_t kMemoryLimit = std::size_t{256} << 20;

  JBIG2FullDecoder() = default;
  // False when the data do not decode to a page; ErrorMessage() then says why.
  bool LoadFromByteArray(const TJBIG2ByteArray& ImageData, const TJBIG2ByteArray& GlobalData);
  bool LoadFromByteArray(const TJBIG2ByteArray& ImageData);
  bool GetScanline(int Row, TJBIG2ByteArray& Data) const;
  int Width() const { return FWidth; }
  int Height() const { return FHeight; }
  const std::string& ErrorMessage() const { return FError; }

 private:
  std::vector<TJBIG2ByteArray> FScanlines;
  int FWidth = 0;
  int FHeight = 0;
  std::string FError;
};

class TQPLJBIG2Decoder {
 public:
  TQPLJBIG2Decoder();
  ~TQPLJBIG2Decoder();
  TQPLJBIG2Decoder(const TQPLJBIG2Decoder&) = delete;
  TQPLJBIG2Decoder& operator=(const TQPLJBIG2Decoder&) = delete;

  // The system's path ignores GlobalData (its streams have none).
  bool LoadFromByteArray(const TJBIG2ByteArray& ImageData, const TJBIG2ByteArray& GlobalData);
  // The system's path: False for empty data or an empty image; decoder errors
  // propagate as EMyException.
  bool LoadFromByteArray(const TJBIG2ByteArray& ImageData);
  // Data becomes a copy of row Row (Width() bytes, 1 = black); for a row
  // outside the image it becomes Width() zero bytes and the result is False.
  bool GetScanline(int Row, TJBIG2ByteArray& Data);
  int Width() const;
  int Height() const;

 private:
  std::unique_ptr<JBIG2FullDecoder> FOrginJBig2;
  std::vector<TJBIG2ByteArray> FScanlines;
  int FWidth = 0;
  int FHeight = 0;
};

}  // namespace pagrin
