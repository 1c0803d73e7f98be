// The folder browser of the system's file dialog (folders only).
#pragma once

#include <QString>

namespace pagrin {

// Lets the operator pick a folder, starting at InitialFolder when it is not
// empty; returns the folder's path, or an empty text when cancelled.
QString BrowseForFolder(const QString& Title, const QString& InitialFolder);

}  // namespace pagrin
