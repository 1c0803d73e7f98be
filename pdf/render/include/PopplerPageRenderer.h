// The page renderer on poppler: rendering and plain text through the Qt 6
// binding, text runs with their fonts through poppler-cpp (the Qt binding has
// no font data). The file is parsed on the first call that needs it.
#pragma once

#include <memory>

#include "VuZUVRenderer.h"

namespace pagrin {

std::unique_ptr<VuZUVPageRenderer> CreatePopplerPageRenderer();

// Makes documents created with QPLEnabled True from now on render with poppler.
void InstallPopplerPageRenderer();

}  // namespace pagrin
