// Qt's own texts (the buttons and labels of Qt's dialogs, such as the folder
// picker) in the language of a locale, so that they match the program's
// Chinese texts.
#pragma once

#include <QLocale>

namespace pagrin {

// Loads Qt's translations ("qtbase") for `locale` from Qt's translations
// folder into the application (which must exist), in place of those an
// earlier call loaded. Returns whether a translation was found; without one
// Qt's texts stay English.
bool InstallQtTranslations(const QLocale& locale = QLocale::system());

}  // namespace pagrin
