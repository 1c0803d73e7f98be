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

}  // namespace pagrin
