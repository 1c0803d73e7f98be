// Screenshots of widgets for a person to look at. Each picture is grabbed,
// saved as PNG and read back from its file, and must be a picture of the
// whole widget that is not one colour all over: a widget that was never laid
// out or painted gives such a blank picture.
#pragma once

#include <QDir>
#include <QImage>
#include <QPixmap>
#include <QSize>
#include <QString>
#include <QWidget>

#ifdef PAGRIN_SCREENSHOTS
#include <gtest/gtest.h>
#endif

namespace pagrin::test {

// What is wrong with the picture in `file` as a grab of `size` device pixels;
// empty when nothing is.
inline QString ScreenshotFault(const QString& file, const QSize& size) {
  const QImage read(file);
  if (read.isNull()) return QStringLiteral("no picture in %1").arg(file);
  if (read.size() != size) {
    return QStringLiteral("%1 is %2 x %3 pixels, the widget %4 x %5")
        .arg(file)
        .arg(read.width())
        .arg(read.height())
        .arg(size.width())
        .arg(size.height());
  }
  const QImage image = read.convertToFormat(QImage::Format_RGB32);
  const QRgb first = image.pixel(0, 0);
  for (int y = 0; y < image.height(); ++y) {
    const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      if (row[x] != first) return {};
    }
  }
  return QStringLiteral("%1 is one colour all over").arg(file);
}

// Grabs the whole of `widget` into `file` (PNG) and checks the file; what is
// wrong, empty when nothing is.
inline QString SaveScreenshotAs(QWidget& widget, const QString& file) {
  const QSize size = (QSizeF(widget.size()) * widget.devicePixelRatio()).toSize();
  if (!widget.grab().save(file, "PNG"))
    return QStringLiteral("cannot save a picture as %1").arg(file);
  return ScreenshotFault(file, size);
}

#ifdef PAGRIN_SCREENSHOTS
// Saves the screenshot `name`.png of `widget` in the test program's screenshot
// folder; fails when the file is missing, of another size or blank.
inline ::testing::AssertionResult SaveScreenshot(QWidget& widget, const QString& name) {
  const QString folder = QStringLiteral(PAGRIN_SCREENSHOTS);
  QDir().mkpath(folder);
  const QString fault =
      SaveScreenshotAs(widget, folder + QLatin1Char('/') + name + QStringLiteral(".png"));
  if (fault.isEmpty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << fault.toStdString();
}
#endif

}  // namespace pagrin::test
