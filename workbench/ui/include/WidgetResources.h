// The pictures of the workbench's widgets, drawn for this program and kept
// in the resource file widgets.qrc.
#pragma once

namespace pagrin {

// Selection frame of a thumbnail cell, 89 x 114.
inline constexpr char kIcoFramPicture[] = ":/widgets/IcoFram.png";
// Category header, normal and under the mouse, 25 x 27 (stretched over the header).
inline constexpr char kBarItemLeavePicture[] = ":/widgets/BarItemLeave.png";
inline constexpr char kBarItemMovePicture[] = ":/widgets/BarItemMove.png";

// The workbench window's button pictures: one strip per image list, the
// pictures side by side, three per button (normal, under the mouse, pressed).
// 1: scan, save (sign and save), close, 48 x 47; 2: system menu, minimise,
// maximise, close window, 29 x 20; 3: fit page, fit width, one-to-one, turn
// left, turn right, delete, restore, 53 x 54; 4: first, previous, next,
// last, 20 x 22.
inline constexpr char kImageList1Picture[] = ":/widgets/ImageList1.png";
inline constexpr char kImageList2Picture[] = ":/widgets/ImageList2.png";
inline constexpr char kImageList3Picture[] = ":/widgets/ImageList3.png";
inline constexpr char kImageList4Picture[] = ":/widgets/ImageList4.png";

// Foot of the window's tool column, 64 x 120, drawn on the column's light grey.
inline constexpr char kToolColumnFootPicture[] = ":/widgets/ToolColumnFoot.png";

// Registers the resource file of the widgets (once; it lives in a static library).
void InitWidgetResources();

}  // namespace pagrin
