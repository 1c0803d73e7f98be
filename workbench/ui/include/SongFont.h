// The song-style face in which the workbench writes its Chinese texts ("宋体"
// where the system has it, else "AR PL UMing CN" from fonts-arphic-uming), so
// that Latin and Chinese characters come from one face and keep their widths.
#pragma once

#include <QFont>
#include <QStringList>

namespace pagrin {

inline QFont SongFont(int pixelSize) {
  QFont font;
  font.setFamilies({QStringLiteral("宋体"), QStringLiteral("AR PL UMing CN")});
  font.setPixelSize(pixelSize);
  return font;
}

// The same face at a size in points as the forms give it: the pixel height a
// 96-dpi screen gives that size (points x 96 / 72, rounded).
inline QFont SongFontPt(int pointSize) { return SongFont((pointSize * 96 + 36) / 72); }

}  // namespace pagrin
