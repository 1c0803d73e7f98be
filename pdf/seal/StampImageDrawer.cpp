#include "StampImageDrawer.h"

#include "VuZUVSigner.h"
#include "UStampImage.h"

namespace pagrin {

void InstallStampImageDrawer() {
  SetStampImageDrawer([](TStampSettings& stamp, std::string& error) {
    TStampImageBuilder builder;
    static_cast<TStampSettings&>(builder) = std::move(stamp);
    const int result = builder.PrepareStampImage();
    error = builder.ErrorMessage;
    // The normalised type fields and the drawn image go back to the signer.
    stamp = std::move(static_cast<TStampSettings&>(builder));
    return result;
  });
}

}  // namespace pagrin
