// Connects the signer (Qt-free core) to the stamp drawing of this target.
#pragma once

namespace pagrin {

// Installs the drawer the signer calls to prepare a drawn stamp (StampSource 1):
// StampImageBuilder with the signer's stamp settings. Needs a QGuiApplication
// when a stamp is drawn.
void InstallStampImageDrawer();

}  // namespace pagrin
