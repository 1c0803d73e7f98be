// A one-page bilevel image PDF written by the toolkit with a fixed clock, for
// the tests that sign or load a file of our own, and the stamp image they sign
// with.
#pragma once

#include <ctime>
#include <string>

#include <gtest/gtest.h>

#include "Bitmap.h"
#include "VuZUV.h"

namespace pagrin::test {

inline std::string OneImagePagePdf() {
  Bitmap page(595, 842, PixelFormat::pf1bit);
  for (int i = 100; i < 400; ++i) page.SetBit(i, i, true);
  TVuZUVDocument doc;
  doc.SetClock([] { return std::time_t{1700000000}; });
  doc.Clear();
  doc.AddPageImage(page, 72);
  EXPECT_TRUE(doc.GenerateImagePDF(0));
  return doc.RawStream().ToString();
}

// A 60 x 60 bilevel square with a frame four pixels wide.
inline Bitmap StampBitmap() {
  Bitmap bmp(60, 60, PixelFormat::pf1bit);
  for (int i = 0; i < 60; ++i) {
    for (int j = 0; j < 4; ++j) {
      bmp.SetBit(i, j, true);
      bmp.SetBit(i, 59 - j, true);
      bmp.SetBit(j, i, true);
      bmp.SetBit(59 - j, i, true);
    }
  }
  return bmp;
}

}  // namespace pagrin::test
