// Draws the widgets' pictures into the folder given as the only argument:
//   draw_widget_pictures workbench/ui/resources
// The PNG files it writes are the ones kept in widgets.qrc; run it again only
// to change their look.
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <cstdio>
#include <cstdlib>

namespace {

// Selection frame of a thumbnail cell: 89 x 114, opaque, a soft orange
// rounded border around a pale warm field the thumbnail sits on.
QImage SelectionFrame() {
  QImage image(89, 114, QImage::Format_RGB888);
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath outer;
  outer.addRoundedRect(QRectF(0.5, 0.5, 88, 113), 6, 6);
  QLinearGradient field(0, 0, 0, 114);
  field.setColorAt(0, QColor(255, 247, 232));
  field.setColorAt(1, QColor(255, 232, 196));
  painter.fillPath(outer, field);
  painter.setPen(QPen(QColor(255, 154, 0), 2));
  painter.drawPath(outer);
  painter.setPen(QPen(QColor(255, 210, 150), 1));
  painter.drawRoundedRect(QRectF(3.5, 3.5, 82, 107), 4, 4);
  return image;
}

// Category header, 25 x 27, stretched sideways over the header: a vertical
// gradient with a light top edge and a darker bottom line.
QImage Header(QColor top, QColor bottom, QColor line) {
  QImage image(25, 27, QImage::Format_RGB888);
  QPainter painter(&image);
  QLinearGradient fill(0, 0, 0, 27);
  fill.setColorAt(0, top);
  fill.setColorAt(1, bottom);
  painter.fillRect(image.rect(), fill);
  painter.setPen(QColor(255, 255, 255));
  painter.drawLine(0, 0, 24, 0);
  painter.setPen(line);
  painter.drawLine(0, 26, 24, 26);
  return image;
}

}  // namespace

int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);  // no display needed
  QGuiApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: draw_widget_pictures <folder>\n");
    return 2;
  }
  const QString folder = QString::fromLocal8Bit(argv[1]) + QLatin1Char('/');
  const bool ok =
      SelectionFrame().save(folder + QStringLiteral("IcoFram.png")) &&
      Header(QColor(246, 249, 253), QColor(214, 224, 238), QColor(180, 193, 212))
          .save(folder + QStringLiteral("BarItemLeave.png")) &&
      Header(QColor(255, 246, 226), QColor(255, 214, 140), QColor(224, 150, 40))
          .save(folder + QStringLiteral("BarItemMove.png"));
  return ok ? 0 : 1;
}
