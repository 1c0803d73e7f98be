/*
 * Builds a font of the given size that prefers 宋体, then falls back through SimSun and AR PL UMing
 * CN.
 */
#include "WidgetFonts.h"

#include <QStringList>

namespace pagrin {

QFont SongFont(int pointSize) {
  QFont font;
  font.setFamilies({QStringLiteral("宋体"), QStringLiteral("SimSun"),
                    QStringLiteral("AR PL UMing CN")});
  font.setPointSize(pointSize);
  return font;
}

}  // namespace pagrin
