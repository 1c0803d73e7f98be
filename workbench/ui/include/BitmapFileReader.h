// The workbench's port for bitmap files on the scanner's image import
// (LoadBitmapFile).
#pragma once

#include "WorkbenchPorts.h"

namespace pagrin {

class BitmapFileReader : public workbench::IBitmapFiles {
 public:
  Bitmap LoadBitmapFile(const std::filesystem::path& file) override;
};

// The reader every window shares; it keeps no state.
BitmapFileReader& SharedBitmapFileReader();

}  // namespace pagrin
