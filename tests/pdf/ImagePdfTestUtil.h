// A one-page bilevel image PDF written by the toolkit with a fixed clock, for
// the tests that sign or load a file of our own.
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

}  // namespace pagrin::test
