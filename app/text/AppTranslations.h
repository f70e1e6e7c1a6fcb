#pragma once

#include <QLocale>

// The application's texts for the user's language, built into the library. The English table is
// always there: it holds the plural forms of texts with a count.
namespace AppTranslations {

// Installs the table for `locale` on the running QCoreApplication, English when there is none for
// it. Gives false when no table could be loaded.
bool install(const QLocale &locale = QLocale());

} // namespace AppTranslations
