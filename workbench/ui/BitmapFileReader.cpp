/*
 * Forwards file loading to the free LoadBitmapFile and keeps one process-wide reader, built on
 * first use.
 */
#include "BitmapFileReader.h"

#include "TwainImageImport.h"

namespace pagrin {

Bitmap BitmapFileReader::LoadBitmapFile(const std::filesystem::path& file) {
  return ::pagrin::LoadBitmapFile(file);
}

BitmapFileReader& SharedBitmapFileReader() {
  static BitmapFileReader reader;
  return reader;
}

}  // namespace pagrin
