// Colours given as Windows colour values ($00BBGGRR: red in the low byte) are
// turned into Qt colours here and nowhere else.
#pragma once

#include <QColor>
#include <cstdint>

namespace pagrin {

inline QColor ColorFromBgr(uint32_t bgr) {
  return QColor(static_cast<int>(bgr & 0xFFu), static_cast<int>((bgr >> 8) & 0xFFu),
                static_cast<int>((bgr >> 16) & 0xFFu));
}

}  // namespace pagrin
