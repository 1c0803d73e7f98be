// zlib helpers for PDF stream data: compression in zlib format on writing,
// decompression on reading.
#pragma once

#include <cstdint>

#include "MemStream.h"

namespace pagrin {

// Level indexes of ZCompressStream: 0 none, 1 fastest, 2 default, 3 maximum
// (zlib levels 0, 1, -1 and 9).
inline constexpr int kZLevelNone = 0;
inline constexpr int kZLevelFastest = 1;
inline constexpr int kZLevelDefault = 2;
inline constexpr int kZLevelMax = 3;

// Upper bound of what one decompression may produce. Flate data from outside
// can expand a thousandfold; nothing this system reads comes near the limit.
inline constexpr int64_t kMaxInflatedSize = int64_t{256} << 20;

// Compresses `source` from its position to its end into `dest` at dest's
// position: zlib format (window bits 15), memory level 8, default strategy.
// zlib errors raise EZlibError.
void ZCompressStream(TMemoryStream& source, TMemoryStream& dest, int level);
// The same; the name the PDF stream writer uses. The last few inputs of 16 to
// 256 KiB are remembered with their output, so that a stream written again
// with the same bytes (a seal image for each signature) is compressed once.
void CompressPdfStream(TMemoryStream& source, TMemoryStream& dest, int level);

// Decompresses zlib data from source's position into `dest` at dest's position,
// in reads of 4096 bytes. Data that simply ends before the zlib trailer gives
// what was decoded up to there without an error; corrupt data raises EZlibError
// (dest then holds what was decoded before the error), and so does output
// beyond `maxOutput` bytes. Bytes after the end of the zlib stream are ignored.
void ZDecompressStream(TMemoryStream& source, TMemoryStream& dest,
                       int64_t maxOutput = kMaxInflatedSize);

}  // namespace pagrin
