#include "pdf/seal/StampImageDrawer.h"

#include "pdf/VuZUVSigner.h"
#include "pdf/seal/UStampImage.h"

namespace pagrin {

void InstallStampImageDrawer() {
  SetStampImageDrawer([](TStampSettings& stamp, std::string& error) {
    TStampImageBuilder builder;
    builder.StampSource = stamp.StampSource;
    builder.StampType = stamp.StampType;
    builder.StampImageEmpty = stamp.StampImageEmpty;
    builder.StampImage = stamp.StampImage;
    builder.SignPageReslution = stamp.SignPageReslution;
    builder.SigType = stamp.SigType;
    builder.SigTypeCode = stamp.SigTypeCode;
    builder.SigTypeName = stamp.SigTypeName;
    builder.StampOwner = stamp.StampOwner;
    builder.StampUsage = stamp.StampUsage;
    const int result = builder.PrepareStampImage();
    error = builder.ErrorMessage;
    // The normalised type fields and the drawn image go back to the signer.
    stamp.SigType = builder.SigType;
    stamp.SigTypeCode = builder.SigTypeCode;
    stamp.SigTypeName = builder.SigTypeName;
    stamp.StampImage = std::move(builder.StampImage);
    return result;
  });
}

}  // namespace pagrin
