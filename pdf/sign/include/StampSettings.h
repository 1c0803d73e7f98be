// The stamp properties of a signer: what the signer hands to the stamp drawer
// and what the drawer gives back (normalised type fields and the image).
#pragma once

#include "UNativeString.h"
#include "Bitmap.h"

namespace pagrin {

// The stamp properties of a signer (texts GBK).
struct StampSettings {
  int StampSource = 1;  // 1: drawn by the installed drawer; otherwise StampImage is supplied
  int StampType = 0;    // 3: square stamp; 0, 1: round seal kinds
  bool StampImageEmpty = false;  // square stamp without frame and text
  Bitmap StampImage;             // the image (empty until prepared or supplied)
  int SignPageReslution = 200;   // drawing resolution, dots per inch
  NativeString SigType;          // document type name
  NativeString SigTypeCode;      // its 8-digit code
  NativeString SigTypeName;      // the name printed on the square stamp
  NativeString StampOwner;       // text around the round seal's rim
  NativeString StampUsage;       // usage line of round seal kind 1
};

}  // namespace pagrin
