// The screenshot check: a picture that was not written, is of another size
// than the widget or is one colour all over fails; a drawn widget passes.
#include "support/Screenshot.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QWidget>

#include "support/QtTestSupport.h"
#include "support/TestSupport.h"

namespace pagrin {
namespace {

PAGRIN_QT_TEST_APP(QApplication);

TEST(Screenshot, ADrawnWidgetIsSavedAndReadBack) {
  QLabel label(QStringLiteral("商业发票"));
  label.resize(160, 40);
  label.show();
  ASSERT_TRUE(test::SaveScreenshot(label, QStringLiteral("screenshot-check")));
  const QImage saved(QStringLiteral(PAGRIN_SCREENSHOTS "/screenshot-check.png"));
  EXPECT_EQ(saved.size(), QSize(160, 40) * label.devicePixelRatio());
}

TEST(Screenshot, BlankOrMissingPicturesFail) {
  test::TempDir dir;
  // A widget with nothing drawn on it, hidden or shown, grabs as one colour.
  const QString blank = QString::fromStdString((dir.path() / "blank.png").string());
  QWidget empty;
  empty.resize(120, 80);
  EXPECT_EQ(test::SaveScreenshotAs(empty, blank),
            blank + QStringLiteral(" is one colour all over"));
  empty.show();
  EXPECT_EQ(test::SaveScreenshotAs(empty, blank),
            blank + QStringLiteral(" is one colour all over"));
  EXPECT_TRUE(QFile::exists(blank));

  const QString file = QString::fromStdString((dir.path() / "drawn.png").string());
  QLabel label(QStringLiteral("合同"));
  label.resize(100, 30);
  EXPECT_EQ(test::SaveScreenshotAs(label, file), QString());
  const struct {
    QString file;
    QSize size;
    const char* problem;
  } cases[] = {
      {file, QSize(100, 31), "is 100 x 30 pixels, the widget 100 x 31"},
      {file + QStringLiteral(".gone"), QSize(100, 30), "no picture in"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.problem);
    EXPECT_TRUE(test::ScreenshotFault(c.file, c.size).contains(QLatin1String(c.problem)))
        << test::ScreenshotFault(c.file, c.size).toStdString();
  }
  const QString nowhere = QString::fromStdString((dir.path() / "no" / "x.png").string());
  EXPECT_TRUE(test::SaveScreenshotAs(label, nowhere).startsWith(QStringLiteral("cannot save")));
}

}  // namespace
}  // namespace pagrin
