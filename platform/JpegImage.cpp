#include "JpegImage.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <string>

// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>
// After jpeglib.h: the error codes and ERREXIT macros.
#include <jerror.h>

namespace pagrin {

namespace {

// libjpeg reports fatal errors through error_exit, which must not return. We
// jump back to the setjmp of the libjpeg call sequence; the frames between the
// setjmp and the jump hold no C++ objects with destructors (all state lives in
// the job structures below, owned by the caller of the sequence).
struct ErrorMgr {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

// More scans than any sensible progressive JPEG has; hostile files with
// thousands of tiny scans would otherwise take a very long time to decode.
constexpr long kMaxScans = 1000;

void ErrorExit(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<ErrorMgr*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, err->message);
  std::longjmp(err->jump, 1);
}

void SilentMessage(j_common_ptr /*cinfo*/) {}

void ScanLimit(j_common_ptr cinfo) {
  if (!cinfo->is_decompressor) return;
  auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
  if (d->input_scan_number > kMaxScans) {
    auto* err = reinterpret_cast<ErrorMgr*>(cinfo->err);
    std::snprintf(err->message, sizeof err->message, "JPEG has too many scans");
    std::longjmp(err->jump, 1);
  }
}

void InitErrors(ErrorMgr& err) {
  jpeg_std_error(&err.pub);
  err.pub.error_exit = ErrorExit;
  err.pub.output_message = SilentMessage;
  err.message[0] = '\0';
}

// --- compression -------------------------------------------------------------

// Destination that writes into a vector owned by the caller, so that the coded
// bytes are freed the ordinary way whichever way compression ends (libjpeg's
// own memory destination leaves a freed pointer behind when it fails after
// growing its buffer).
struct VectorDest {
  jpeg_destination_mgr pub;  // first member: libjpeg hands back &pub
  std::vector<uint8_t>* out;
};

constexpr std::size_t kDestChunk = 16384;

// Grows the vector to `size` bytes; a failure becomes a libjpeg error, raised
// outside the catch block so that the jump leaves no exception behind.
void GrowDest(j_compress_ptr cinfo, std::size_t size) {
  auto* dest = reinterpret_cast<VectorDest*>(cinfo->dest);
  const std::size_t used = dest->out->size() - dest->pub.free_in_buffer;
  bool grown = true;
  try {
    dest->out->resize(size);
  } catch (...) {
    grown = false;
  }
  if (!grown) ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 10);
  dest->pub.next_output_byte = dest->out->data() + used;
  dest->pub.free_in_buffer = dest->out->size() - used;
}

void InitDest(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<VectorDest*>(cinfo->dest);
  dest->out->clear();
  dest->pub.free_in_buffer = 0;
  GrowDest(cinfo, kDestChunk);
}

boolean EmptyDest(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<VectorDest*>(cinfo->dest);
  dest->pub.free_in_buffer = 0;  // libjpeg calls this with the buffer full
  GrowDest(cinfo, dest->out->size() * 2);
  return TRUE;
}

void TermDest(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<VectorDest*>(cinfo->dest);
  dest->out->resize(dest->out->size() - dest->pub.free_in_buffer);
}

struct CompressJob {
  const Bitmap* bmp = nullptr;
  JpegOptions options;
  jpeg_compress_struct cinfo{};
  ErrorMgr err{};
  VectorDest dest{};
  std::vector<uint8_t>* row = nullptr;  // RGB row for palette bitmaps (sized by the caller)
  std::vector<PaletteEntry> const* palette = nullptr;
};

// One row of a palette bitmap expanded to RGB.
void ExpandRow(const Bitmap& bmp, const std::vector<PaletteEntry>& palette, int y, uint8_t* out) {
  const uint8_t* src = bmp.Row(y);
  const int w = bmp.Width();
  const std::size_t n = palette.size();
  for (int x = 0; x < w; ++x) {
    std::size_t index =
        bmp.Format() == PixelFormat::pf1bit ? ((src[x >> 3] >> (7 - (x & 7))) & 1) : src[x];
    const PaletteEntry c = index < n ? palette[index] : kBlack;
    out[0] = c.red;
    out[1] = c.green;
    out[2] = c.blue;
    out += 3;
  }
}

bool RunCompress(CompressJob& job) {
  jpeg_compress_struct& cinfo = job.cinfo;
  cinfo.err = &job.err.pub;
  InitErrors(job.err);
  if (setjmp(job.err.jump)) {
    jpeg_destroy_compress(&cinfo);
    return false;
  }
  jpeg_create_compress(&cinfo);
  job.dest.pub.init_destination = InitDest;
  job.dest.pub.empty_output_buffer = EmptyDest;
  job.dest.pub.term_destination = TermDest;
  cinfo.dest = &job.dest.pub;
  const Bitmap& bmp = *job.bmp;
  cinfo.image_width = static_cast<JDIMENSION>(bmp.Width());
  cinfo.image_height = static_cast<JDIMENSION>(bmp.Height());
  cinfo.input_components = 3;
  switch (bmp.Format()) {
    case PixelFormat::pf24bit:
      cinfo.in_color_space = JCS_EXT_BGR;
      break;
    case PixelFormat::pf32bit:
      cinfo.in_color_space = JCS_EXT_BGRX;
      cinfo.input_components = 4;
      break;
    default:
      cinfo.in_color_space = JCS_RGB;
      break;
  }
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, std::clamp(job.options.quality, 1, 100), TRUE);
  cinfo.write_JFIF_header = TRUE;
  if (job.options.progressive) jpeg_simple_progression(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  const bool direct = bmp.Format() == PixelFormat::pf24bit || bmp.Format() == PixelFormat::pf32bit;
  while (cinfo.next_scanline < cinfo.image_height) {
    const int y = static_cast<int>(cinfo.next_scanline);
    JSAMPROW row;
    if (direct) {
      // libjpeg only reads the row; its API is not const-correct.
      row = const_cast<JSAMPROW>(bmp.Row(y));
    } else {
      ExpandRow(bmp, *job.palette, y, job.row->data());
      row = job.row->data();
    }
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return true;
}

// --- decompression -------------------------------------------------------------

struct DecompressJob {
  std::span<const uint8_t> in;
  jpeg_decompress_struct cinfo{};
  ErrorMgr err{};
  jpeg_progress_mgr progress{};
  bool created = false;
  bool cmyk = false;
  Bitmap* out = nullptr;
  std::vector<uint8_t>* row = nullptr;  // CMYK row (sized by the caller)
};

bool RunHeader(DecompressJob& job, bool start) {
  jpeg_decompress_struct& cinfo = job.cinfo;
  if (setjmp(job.err.jump)) return false;
  if (!job.created) {
    cinfo.err = &job.err.pub;
    InitErrors(job.err);
    jpeg_create_decompress(&cinfo);
    job.created = true;
    // Without a limit a tiny progressive file that declares a large frame
    // makes libjpeg allocate coefficient buffers for the whole picture.
    cinfo.mem->max_memory_to_use = JpegImage::kMaxWorkMemory;
    job.progress.progress_monitor = ScanLimit;
    cinfo.progress = &job.progress;
  }
  jpeg_mem_src(&cinfo, job.in.data(), static_cast<unsigned long>(job.in.size()));
  jpeg_read_header(&cinfo, TRUE);
  if (!start) return true;
  if (cinfo.num_components == 1) {
    cinfo.out_color_space = JCS_GRAYSCALE;
  } else if (cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK) {
    cinfo.out_color_space = JCS_CMYK;
    job.cmyk = true;
  } else {
    cinfo.out_color_space = JCS_EXT_BGR;
  }
  const uint64_t pixels = uint64_t{cinfo.image_width} * cinfo.image_height;
  if (pixels == 0 || pixels > JpegImage::kMaxPixels ||
      cinfo.image_width > static_cast<JDIMENSION>(Bitmap::kMaxDimension) ||
      cinfo.image_height > static_cast<JDIMENSION>(Bitmap::kMaxDimension)) {
    std::snprintf(job.err.message, sizeof job.err.message, "JPEG picture too large (%ux%u)",
                  static_cast<unsigned>(cinfo.image_width),
                  static_cast<unsigned>(cinfo.image_height));
    return false;
  }
  jpeg_start_decompress(&cinfo);
  return true;
}

bool RunScanlines(DecompressJob& job) {
  jpeg_decompress_struct& cinfo = job.cinfo;
  if (setjmp(job.err.jump)) return false;
  Bitmap& bmp = *job.out;
  const bool adobeInverted = cinfo.saw_Adobe_marker != 0;
  while (cinfo.output_scanline < cinfo.output_height) {
    const int y = static_cast<int>(cinfo.output_scanline);
    JSAMPROW row = job.cmyk ? job.row->data() : bmp.Row(y);
    jpeg_read_scanlines(&cinfo, &row, 1);
    if (job.cmyk) {
      const uint8_t* s = job.row->data();
      uint8_t* d = bmp.Row(y);
      for (int x = 0; x < bmp.Width(); ++x, s += 4, d += 3) {
        int c = s[0], m = s[1], ye = s[2], k = s[3];
        if (!adobeInverted) {
          c = 255 - c;
          m = 255 - m;
          ye = 255 - ye;
          k = 255 - k;
        }
        d[0] = static_cast<uint8_t>(ye * k / 255);
        d[1] = static_cast<uint8_t>(m * k / 255);
        d[2] = static_cast<uint8_t>(c * k / 255);
      }
    }
  }
  jpeg_finish_decompress(&cinfo);
  return true;
}

class DecompressGuard {
 public:
  explicit DecompressGuard(DecompressJob& job) : job_(job) {}
  ~DecompressGuard() {
    if (job_.created) jpeg_destroy_decompress(&job_.cinfo);
  }
  DecompressGuard(const DecompressGuard&) = delete;
  DecompressGuard& operator=(const DecompressGuard&) = delete;

 private:
  DecompressJob& job_;
};

[[noreturn]] void Fail(const char* what, const char* message) {
  throw JpegError(std::string(what) + ": " + message);
}

}  // namespace

std::vector<uint8_t> JpegImage::Compress(const Bitmap& bitmap, const JpegOptions& options) {
  if (bitmap.Empty()) throw JpegError("JPEG compression: empty bitmap");
  if (bitmap.Width() > 65500 || bitmap.Height() > 65500) {
    throw JpegError("JPEG compression: bitmap too large for JPEG");
  }
  CompressJob job;
  job.bmp = &bitmap;
  job.options = options;
  std::vector<uint8_t> row;
  std::vector<PaletteEntry> palette;
  if (bitmap.Format() == PixelFormat::pf1bit || bitmap.Format() == PixelFormat::pf8bit) {
    row.resize(static_cast<std::size_t>(bitmap.Width()) * 3);
    palette = bitmap.Palette();
    if (palette.empty()) {
      palette = bitmap.Format() == PixelFormat::pf1bit ? BilevelPalette() : GreyRampPalette();
    }
  }
  job.row = &row;
  job.palette = &palette;
  std::vector<uint8_t> result;
  job.dest.out = &result;
  if (!RunCompress(job)) Fail("JPEG compression", job.err.message);
  return result;
}

Bitmap JpegImage::Decompress(std::span<const uint8_t> jpeg) {
  DecompressJob job;
  job.in = jpeg;
  DecompressGuard guard(job);
  if (jpeg.empty()) throw JpegError("JPEG decoding: no data");
  if (!RunHeader(job, true)) Fail("JPEG decoding", job.err.message);
  const bool grey = job.cinfo.out_color_space == JCS_GRAYSCALE;
  Bitmap bmp(static_cast<int>(job.cinfo.output_width), static_cast<int>(job.cinfo.output_height),
             grey ? PixelFormat::pf8bit : PixelFormat::pf24bit);
  std::vector<uint8_t> row;
  if (job.cmyk) row.resize(static_cast<std::size_t>(job.cinfo.output_width) * 4);
  job.out = &bmp;
  job.row = &row;
  if (!RunScanlines(job)) Fail("JPEG decoding", job.err.message);
  if (job.cinfo.saw_JFIF_marker && job.cinfo.density_unit == 1) {
    bmp.SetDpi(job.cinfo.X_density, job.cinfo.Y_density);
  } else if (job.cinfo.saw_JFIF_marker && job.cinfo.density_unit == 2) {
    bmp.SetPixelsPerMetre(job.cinfo.X_density * 100, job.cinfo.Y_density * 100);
  }
  return bmp;
}

JpegInfo JpegImage::ReadInfo(std::span<const uint8_t> jpeg) {
  DecompressJob job;
  job.in = jpeg;
  DecompressGuard guard(job);
  if (jpeg.empty()) throw JpegError("JPEG decoding: no data");
  if (!RunHeader(job, false)) Fail("JPEG decoding", job.err.message);
  return {static_cast<int>(job.cinfo.image_width), static_cast<int>(job.cinfo.image_height),
          job.cinfo.num_components};
}

}  // namespace pagrin
