// The pictures of the workbench's widgets, drawn for this program and kept
// in the resource file widgets.qrc.
#pragma once

namespace pagrin {

// Selection frame of a thumbnail cell, 89 x 114.
inline constexpr char kIcoFramPicture[] = ":/widgets/IcoFram.png";
// Category header, normal and under the mouse, 25 x 27 (stretched over the header).
inline constexpr char kBarItemLeavePicture[] = ":/widgets/BarItemLeave.png";
inline constexpr char kBarItemMovePicture[] = ":/widgets/BarItemMove.png";

// Registers the resource file of the widgets (once; it lives in a static library).
void InitWidgetResources();

}  // namespace pagrin
