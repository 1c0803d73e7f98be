#include "StampImageDrawer.h"

#include "VuZUVSigner.h"
#include "UStampImage.h"

namespace pagrin {

void InstallStampImageDrawer() {
  SetStampImageDrawer([](StampSettings& stamp, std::string& error) {
    StampImageBuilder builder;
    static_cast<StampSettings&>(builder) = std::move(stamp);
    const int result = builder.PrepareStampImage();
    error = builder.ErrorMessage;
    // The normalised type fields and the drawn image go back to the signer.
    stamp = std::move(static_cast<StampSettings&>(builder));
    return result;
  });
}

}  // namespace pagrin
