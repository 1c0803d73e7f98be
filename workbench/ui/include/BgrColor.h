// Colours written as $00BBGGRR (red in the low byte, blue in the third) turned
// into Qt colours. Every such colour of the window layer goes through here.
#pragma once

#include <QColor>
#include <cstdint>

namespace pagrin {

inline QColor ColorFromBgr(uint32_t bgr) {
  return QColor(static_cast<int>(bgr & 0xFFu), static_cast<int>((bgr >> 8) & 0xFFu),
                static_cast<int>((bgr >> 16) & 0xFFu));
}

}  // namespace pagrin
