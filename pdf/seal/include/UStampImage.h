// The visible image of a signature: the square 30 mm customs stamp or the round
// 45 mm seal, drawn for a document type and an owner at the signing resolution.
//
// The result is a 1-bit bitmap whose colour table is {0 white, 1 red}: drawn
// pixels are bit 1, the rest bit 0 (the same bit sense as the bilevel normal
// form, with red in place of black). Only sizes and positions are exact; the
// pixels inside a character cell depend on the glyphs of the song-style face.
//
// Text is drawn with QPainter (antialiasing off) into a grey image and then
// thresholded, so drawing needs a QGuiApplication in the process. The face is
// "AR PL UMing CN" (Debian package fonts-arphic-uming), found through the font
// database by family name, else loaded from the package's file.
#pragma once

#include <optional>

#include "StampSettings.h"
#include "UNativeString.h"
#include "Bitmap.h"

namespace pagrin {

// Integer geometry of the square stamp at one resolution (pixels).
struct SquareStampGeometry {
  int side = 0;           // W: bitmap width and height
  int pen = 0;            // P: frame pen width
  int half = 0;           // h = P div 2
  int rowHeight = 0;      // rh: font height of all three rows
  int headCharWidth = 0;  // c1: character width of rows 1 and 2 (a glyph is 2 * c1 wide)
  int nameCharWidth = 0;  // c3: character width of row 3

  // Top-left corner of character i (0-based) of row 1 or 2 (row 1 or 2).
  int HeadX(int i) const { return 2 * pen + i * (2 * headCharWidth + pen); }
  int RowY(int row) const { return (row + 1) * pen + (row - 1) * rowHeight; }  // rows 1..3
  // Row 3 with n characters: the space between characters, and character i's x.
  int NameGap(int n) const;
  int NameX(int i, int n) const { return i * (2 * nameCharWidth + NameGap(n)) + pen + NameGap(n); }
};

// Largest side of a stamp or seal bitmap (about 6900 dpi for the square stamp).
inline constexpr int kMaxStampSide = 8192;

// Rounds to the nearest integer, halves to the even neighbour (85 / 2 gives 42);
// beyond the int range the result saturates.
int NearestInt(double x);

SquareStampGeometry SquareStampGeometryFor(int resolution);
// Radius of the round seal: truncate(res * 45 / 25.4) div 2.
int RoundSealRadiusFor(int resolution);

// The square stamp with the type name `typeName` (GBK, two bytes a character)
// in row 3; `empty` gives the blank W x W bitmap with the colour table only.
// Throws EToolkitError when it cannot draw: no GUI application, no song-style
// face, or a bitmap side outside 1..kMaxStampSide pixels.
Bitmap DrawSquareStamp(int resolution, const NativeString& typeName, bool empty);

// The round seal of kind 0 or 1 with the owner text around the rim (GBK) and,
// for kind 1, the usage line and "专用章". An owner text of odd byte length gives
// no bitmap. Other kinds give the blank 2r x 2r bitmap with the colour table.
// Throws EToolkitError as DrawSquareStamp does.
std::optional<Bitmap> DrawRoundSeal(const NativeString& owner, const NativeString& usage, int kind,
                                    int radius);

// Reading a seal back from a decoded image: 24 bits per pixel, every pixel whose
// blue component is 0 becomes white, every other pixel red.
Bitmap RecolourStampImage(const Bitmap& decoded);

// The stamp properties of a signer and the preparation of its image. The signer
// keeps one of these and prepares the image once, before its first signature.
class StampImageBuilder : public StampSettings {
 public:
  // Marks the image prepared, normalises the type fields and draws the stamp or
  // seal into StampImage (StampSource 1 only). Returns 1; returns 0 with a
  // message in ErrorMessage when the image cannot be drawn here (see
  // DrawSquareStamp), so that signing fails with its stamp message instead of
  // signing with a stamp that has no text.
  int PrepareStampImage();
  bool StampImagePrepared() const { return prepared_; }

  // Prepares the image again and copies it into aSeal; False when it cannot be drawn.
  bool DoGetStampImage(Bitmap& aSeal);

  std::string ErrorMessage;  // UTF-8

 private:
  bool prepared_ = false;
};

}  // namespace pagrin
