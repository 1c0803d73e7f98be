// The song-style face of the workbench's captions and page numbers ("宋体").
// Where that face is missing, the song-style face of the system
// (AR PL UMing, as on Debian) stands in, so that Chinese text and widths
// are the same on every machine that has it.
#pragma once

#include <QFont>

namespace pagrin {

QFont SongFont(int pointSize);

}  // namespace pagrin
