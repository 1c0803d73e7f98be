/*
 * Compresses and decompresses the bytes of a TMemoryStream from its position to its end with zlib,
 * writing into another stream at that stream's position. ZCompressStream gives deflate the
 * remaining input in pieces and drains the output in 16 KiB buffers. CompressPdfStream puts a
 * process-wide, mutex-guarded store of recent results in front of it, for inputs of 16 to 256 KiB
 * only. ZDecompressStream inflates in 4096-byte pieces under a byte limit and leaves the source
 * just after the compressed data it consumed. Each function ends its zlib state on every exit,
 * also when it throws.
 */
#include "MyZLib.h"

#include <zlib.h>

#include <algorithm>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "Errors.h"

namespace pagrin {

namespace {

// Any index other than none, fastest and maximum, kZLevelDefault included, gives
// Z_DEFAULT_COMPRESSION (-1).
int ZLevel(int level) {
  switch (level) {
    case kZLevelNone:
      return 0;
    case kZLevelFastest:
      return 1;
    case kZLevelMax:
      return 9;
    default:
      return Z_DEFAULT_COMPRESSION;
  }
}

// The zlib text after the code appears only when zlib set zs.msg.
std::string ZMessage(const char* what, const z_stream& zs, int rc) {
  std::string text = std::string(what) + " error " + std::to_string(rc);
  if (zs.msg != nullptr) text += std::string(": ") + zs.msg;
  return text;
}

constexpr std::size_t kChunk = 4096;

}  // namespace

void ZCompressStream(TMemoryStream& source, TMemoryStream& dest, int level) {
  z_stream zs{};
  // Window bits 15 selects the zlib wrapper, with its header and Adler-32 trailer, rather than raw
  // deflate or gzip.
  int rc = deflateInit2(&zs, ZLevel(level), Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY);
  if (rc != Z_OK) throw EZlibError(ZMessage("deflate", zs, rc));
  // A position past the end is clamped, so the input is empty and only an empty zlib stream is
  // written.
  const int64_t start = std::min(source.Position(), source.Size());
  const uint8_t* in = source.Memory() + start;
  std::size_t left = static_cast<std::size_t>(source.Size() - start);
  uint8_t out[kChunk * 4];
  try {
    int flush = Z_NO_FLUSH;
    do {
      // avail_in is a 32-bit uInt, so zlib gets at most 1 GiB per pass; a 3 GiB input takes three
      // passes, and only the last uses Z_FINISH.
      const auto take = static_cast<uInt>(std::min<std::size_t>(left, 1u << 30));
      zs.next_in = const_cast<Bytef*>(in);
      zs.avail_in = take;
      in += take;
      left -= take;
      flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
      // A pass that leaves room in the buffer means deflate took all input given (or, with
      // Z_FINISH, wrote the stream's end).
      do {
        zs.next_out = out;
        zs.avail_out = sizeof out;
        rc = deflate(&zs, flush);
        if (rc == Z_STREAM_ERROR) throw EZlibError(ZMessage("deflate", zs, rc));
        dest.Write(out, sizeof out - zs.avail_out);
      } while (zs.avail_out == 0);
    } while (flush != Z_FINISH);
  } catch (...) {
    deflateEnd(&zs);
    throw;
  }
  deflateEnd(&zs);
  // The source is left at its end, as if it had been read through.
  source.SetPosition(source.Size());
}

namespace {

// Inputs the PDF stream writer compressed lately, with their output. The same
// bytes at the same level compress to the same output, so a stream written
// again and again (a signer's seal mask, the same for every signature with
// one card) is compressed once. Inputs are compared byte for byte; only those
// of a size worth keeping are remembered, a few at a time.
class RecentCompressions {
 public:
  static constexpr std::size_t kMinInput = 16u << 10;
  static constexpr std::size_t kMaxInput = 256u << 10;
  static constexpr std::size_t kEntries = 4;

  static bool Worth(std::size_t size) { return size >= kMinInput && size <= kMaxInput; }

  // The output kept for this input and level, or nullptr.
  const std::vector<uint8_t>* Find(std::span<const uint8_t> input, int level) const {
    for (const Entry& e : entries_) {
      if (e.level == level && std::equal(input.begin(), input.end(), e.input.begin(), e.input.end())) {
        return &e.output;
      }
    }
    return nullptr;
  }

  void Keep(std::span<const uint8_t> input, int level, std::span<const uint8_t> output) {
    // Entries stay in insertion order, so the front is the oldest; a Find hit does not move an
    // entry.
    if (entries_.size() == kEntries) entries_.erase(entries_.begin());  // the oldest goes
    entries_.push_back({level, {input.begin(), input.end()}, {output.begin(), output.end()}});
  }

  // Find and Keep lock nothing themselves; callers hold this mutex around them, as
  // CompressPdfStream does.
  std::mutex& Lock() { return lock_; }

 private:
  struct Entry {
    int level;
    std::vector<uint8_t> input;
    std::vector<uint8_t> output;
  };
  std::mutex lock_;
  std::vector<Entry> entries_;
};

RecentCompressions& Recent() {
  // A function-local static is initialised once, thread-safely, and shared by all callers in the
  // process.
  static RecentCompressions recent;
  return recent;
}

}  // namespace

void CompressPdfStream(TMemoryStream& source, TMemoryStream& dest, int level) {
  const int64_t start = std::min(source.Position(), source.Size());
  const std::span<const uint8_t> input = source.Bytes().subspan(static_cast<std::size_t>(start));
  if (!RecentCompressions::Worth(input.size())) {
    ZCompressStream(source, dest, level);
    return;
  }
  RecentCompressions& recent = Recent();
  // The lock is held through the compression too, so concurrent mid-size compressions run one at a
  // time.
  const std::lock_guard<std::mutex> guard(recent.Lock());
  if (const std::vector<uint8_t>* output = recent.Find(input, level)) {
    dest.Write(output->data(), output->size());
    source.SetPosition(source.Size());
    return;
  }
  // The new output is the range from outputStart to dest's position afterwards; if ZCompressStream
  // throws, nothing is kept.
  const int64_t outputStart = dest.Position();
  ZCompressStream(source, dest, level);
  recent.Keep(input, level,
              dest.Bytes().subspan(static_cast<std::size_t>(outputStart),
                                   static_cast<std::size_t>(dest.Position() - outputStart)));
}

void ZDecompressStream(TMemoryStream& source, TMemoryStream& dest, int64_t maxOutput) {
  z_stream zs{};
  int rc = inflateInit2(&zs, 15);
  if (rc != Z_OK) throw EZlibError(ZMessage("inflate", zs, rc));
  const int64_t start = std::min(source.Position(), source.Size());
  const uint8_t* in = source.Memory() + start;
  std::size_t left = static_cast<std::size_t>(source.Size() - start);
  int64_t produced = 0;
  uint8_t out[kChunk];
  try {
    for (;;) {
      if (zs.avail_in == 0) {
        if (left == 0) break;  // out of input before the zlib trailer: keep what was decoded
        const auto take = static_cast<uInt>(std::min<std::size_t>(left, 1u << 30));
        zs.next_in = const_cast<Bytef*>(in);
        zs.avail_in = take;
        in += take;
        left -= take;
      }
      zs.next_out = out;
      zs.avail_out = kChunk;
      // Kept to detect a pass that neither consumed input nor produced output.
      const uInt availBefore = zs.avail_in;
      rc = inflate(&zs, Z_NO_FLUSH);
      const std::size_t got = kChunk - zs.avail_out;
      if (got > 0) {
        produced += static_cast<int64_t>(got);
        // With maxOutput 10000, the third 4096-byte piece makes produced 12288 and throws, leaving
        // 8192 bytes in dest.
        if (produced > maxOutput) throw EZlibError("inflated data exceeds the size limit");
        dest.Write(out, got);
      }
      if (rc == Z_STREAM_END) break;
      // Z_BUF_ERROR means only that this pass made no progress; the next check decides whether
      // that is final.
      if (rc != Z_OK && rc != Z_BUF_ERROR) throw EZlibError(ZMessage("inflate", zs, rc));
      if (got == 0 && zs.avail_in == availBefore && zs.avail_in != 0) {
        throw EZlibError(ZMessage("inflate", zs, rc));  // no progress possible
      }
    }
  } catch (...) {
    inflateEnd(&zs);
    throw;
  }
  in -= zs.avail_in;
  // Stepping back over the unconsumed input leaves the source just after the last byte inflate
  // used, so trailing bytes remain for the caller.
  source.SetPosition(static_cast<int64_t>(in - source.Memory()));
  inflateEnd(&zs);
}

}  // namespace pagrin
