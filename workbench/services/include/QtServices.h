// The process-wide services the workbench needs from Qt, installed in one
// place for the program and the library alike.
#pragma once

namespace pagrin {

// Installs every Qt service of the workbench's process: the event wait
// (WaitWithEvents runs the Qt event loop), the message boxes (the prompter),
// the scan-settings dialog of scanner controllers given none, the stamp
// drawer of the signer, the page renderer on poppler (documents made with
// QPLEnabled render and read their page text) and the certificate password
// dialog. Call once the QApplication exists; calling again changes nothing.
// Qt's own dialog texts are the caller's choice (InstallQtTranslations).
void InstallQtServices();

}  // namespace pagrin
