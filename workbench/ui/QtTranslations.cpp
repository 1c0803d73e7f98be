/*
 * Loads Qt's own "qtbase" translations for a locale from Qt's translations directory. It replaces
 * any translator this function installed before and reports whether the load succeeded.
 */
#include "QtTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QPointer>
#include <QTranslator>

namespace pagrin {

bool InstallQtTranslations(const QLocale& locale) {
  // One translator at a time, owned by the application.
  static QPointer<QTranslator> installed;
  // A QPointer clears itself if the translator was deleted elsewhere, so only a live translator is
  // removed and deleted.
  if (installed) {
    QCoreApplication::removeTranslator(installed);
    delete installed;
  }
  auto* translator = new QTranslator(QCoreApplication::instance());
  if (!translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    // On a failed load nothing stays installed: any earlier translator is already gone.
    delete translator;
    return false;
  }
  QCoreApplication::installTranslator(translator);
  installed = translator;
  return true;
}

}  // namespace pagrin
